#include "collision_pass.h"

#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "collision_pair.h"
#include "kernel/col_tree.h"
#include "kernel/sweep.h"
#include "mesh_col_tree.h"

namespace kestrel {

namespace {

Float3 GlobalPosition(const TEntity* e) { return {e->EntityX(1), e->EntityY(1), e->EntityZ(1)}; }

// One entity's motion since the last pass, swept against the destinations of
// every rule for its type.
void SweepEntity(TEntity* e, int type) {
  e->no_collisions = 0;
  e->collision.clear();  // keeps its capacity: a steady pass does not allocate
  if (e->Hidden()) return;

  const Float3 dest = GlobalPosition(e);
  const Float3 src{e->old_x, e->old_y, e->old_z};
  // Exact comparison, as the old position was read back the same way. NaN
  // never compares equal, so a NaN position is swept; it meets nothing (every
  // contact test rejects NaN times) and the 10-contact limit bounds the loop.
  const bool moved = !(dest.x == src.x && dest.y == src.y && dest.z == src.z);
  // The y scale of the ellipsoid space is radius_x / radius_y: a zero (or
  // negative, or NaN) width would make it 0 and the reported positions
  // infinite, so such a mover is swept as a point; a bad height alone is
  // taken as a sphere of the width.
  float rx = e->radius_x, ry = e->radius_y;
  if (!(rx > 0)) rx = ry = 0;
  else if (!(ry > 0)) ry = rx;
  SweepState state = SweepBegin(dest, src, {rx, ry, rx});

  while (moved) {
    SweepHit hit;
    TEntity* best = nullptr;
    int response = 0;
    bool best_from_tree = false;
    for (TCollisionPair* rule : TCollisionPair::pair_list) {
      if (rule->src_type != type) continue;
      TList<TEntity>* targets = TCollisionPair::type_lists[rule->des_type].get();
      if (!targets) continue;
      const int method = rule->col_method;
      for (TEntity* g : *targets) {
        if (g == e || g->Hidden()) continue;
        const RowTransform transform = TransformForKernel(g->mat);
        if (method != kMethodPolygon)
          SweepSetTarget(state, g->radius_x, {g->box_x, g->box_y, g->box_z},
                         {g->box_x + g->box_w, g->box_y + g->box_h, g->box_z + g->box_d});
        const ColTreeData* tree = nullptr;
        if (TMesh* mesh = g->CollisionMesh(); mesh && mesh->col_tree) tree = MeshColTree(mesh);
        if (SweepTest(state, hit, transform, tree, method)) {
          best = g;
          response = rule->response;
          best_from_tree = method == kMethodPolygon;
        }
      }
    }
    if (!best) break;

    const bool again = SweepRespond(state, hit, response);
    const SweepResult& r = state.result;
    TCollisionImpact& impact = e->collision.emplace_back();
    ++e->no_collisions;
    impact.x = r.impact.x, impact.y = r.impact.y, impact.z = r.impact.z;
    impact.nx = r.normal.x, impact.ny = r.normal.y, impact.nz = r.normal.z;
    impact.time = r.time;  // the hit time within this step's segment
    impact.ent = best;
    // Only a contact with one of the destination's own triangles names a
    // surface: the hit's surface number may be left over from another mesh
    // tested earlier in the step, or from a sphere or box test of this one.
    if (best_from_tree) {
      impact.surf = static_cast<TMesh*>(best)->GetSurface(r.surface_number);
      impact.tri = r.triangle_index;
    }
    if (!again) break;
  }

  if (SweepFinish(state)) {
    const Float3 f = state.result.final_position;
    e->PositionEntity(f.x, f.y, f.z, 1);
  }
  e->old_x = e->EntityX(1);
  e->old_y = e->EntityY(1);
  e->old_z = e->EntityZ(1);
}

}  // namespace

int UpdateCollisions() {
  for (int type = 0; type < TCollisionPair::kTypeCount; ++type) {
    TList<TEntity>* list = TCollisionPair::type_lists[type].get();
    if (!list) continue;
    for (TEntity* e : *list) SweepEntity(e, type);
  }
  return 0;
}

}  // namespace kestrel
