#include "mesh_col_tree.h"

#include <vector>

#include "../geometry/mesh.h"
#include "kernel/col_tree.h"

namespace kestrel {

namespace {

// Surface edits (AddTriangle, VertexCoords, ClearSurface) cannot mark the tree
// themselves: a surface does not know the mesh it belongs to. They stamp the
// surface from one clock instead; while the clock stands still (the common
// case, nothing edited since the last look) this costs one comparison.
void NoticeSurfaceEdits(TMesh* mesh, TColTree* tree) {
  if (tree->checked_at == TSurface::shape_clock) return;
  if (!tree->NeedsBuild()) {
    for (TSurface* s : *mesh->surf_list) {
      if (s->shape_serial > tree->checked_at) {
        tree->reset_col_tree = 1;
        break;
      }
    }
  }
  tree->checked_at = TSurface::shape_clock;
}

}  // namespace

const ColTreeData* MeshColTree(TMesh* mesh) {
  TColTree* tree = mesh->col_tree;
  NoticeSurfaceEdits(mesh, tree);
  if (tree->NeedsBuild()) {
    static std::vector<ColTreeSurface> scratch;
    scratch.clear();
    for (TSurface* s : *mesh->surf_list) {
      scratch.push_back({std::span<const float>(s->vert_coords.data(), std::size_t(s->no_verts) * 3),
                         std::span<const std::uint16_t>(s->tris.data(), std::size_t(s->no_tris) * 3)});
    }
    tree->TreeCheck(scratch);
  }
  return tree->Tree();
}

}  // namespace kestrel
