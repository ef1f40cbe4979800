#include "bounds.h"

#include <cmath>

#include "mesh.h"
#include "surface.h"

namespace kestrel {

namespace {

struct BoxWalk {
  // Stored (right-handed) coordinates until the end; z flips once there.
  float lo[3] = {0, 0, 0};
  float hi[3] = {0, 0, 0};
  bool any = false;

  void AddMesh(TMesh* mesh) {
    // The pose the renderer draws: the skinning surface paired by position
    // with the shared one, when the mesh is animated and it has positions
    // for every vertex (the same test mesh_render.cpp makes).
    const bool posed = mesh->anim != 0 && mesh->anim_render != 0;
    const float(*m)[4] = mesh->mat.grid;
    TList<TSurface>::Link* anim_link = mesh->anim != 0 ? mesh->anim_surf_list.FirstLink() : nullptr;
    for (TList<TSurface>::Link* link = mesh->surf_list->FirstLink(); link; link = link->NextLink()) {
      const TSurface* s = link->Value();
      const TSurface* a = anim_link ? anim_link->Value() : nullptr;
      if (anim_link) anim_link = anim_link->NextLink();
      const bool use_anim = posed && a && a->no_verts >= s->no_verts &&
                            a->vert_coords.size() >= static_cast<std::size_t>(s->no_verts) * 3;
      const float* p = (use_anim ? a : s)->vert_coords.data();
      for (int i = 0; i < s->no_verts; ++i, p += 3) {
        // Points are row vectors: world = x * row0 + y * row1 + z * row2 + row3.
        float w[3];
        for (int c = 0; c < 3; ++c) w[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
        if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2])) continue;
        if (!any) {
          for (int c = 0; c < 3; ++c) lo[c] = hi[c] = w[c];
          any = true;
          continue;
        }
        for (int c = 0; c < 3; ++c) {
          lo[c] = w[c] < lo[c] ? w[c] : lo[c];
          hi[c] = w[c] > hi[c] ? w[c] : hi[c];
        }
      }
    }
  }

  void Add(TEntity* e) {
    if (auto* mesh = dynamic_cast<TMesh*>(e)) AddMesh(mesh);
  }
};

}  // namespace

Bounds HierarchyBounds(TEntity* entity) {
  Bounds b;
  if (!entity) return b;
  BoxWalk walk;
  walk.Add(entity);
  entity->ForEachBelow([&walk](TEntity* e) { walk.Add(e); });
  if (!walk.any) return b;
  b.min_x = walk.lo[0];
  b.max_x = walk.hi[0];
  b.min_y = walk.lo[1];
  b.max_y = walk.hi[1];
  // Stored z is the command set's z negated, so the extremes swap.
  b.min_z = -walk.hi[2];
  b.max_z = -walk.lo[2];
  return b;
}

}  // namespace kestrel
