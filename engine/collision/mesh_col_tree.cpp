#include "mesh_col_tree.h"

#include <vector>

#include "../geometry/mesh.h"
#include "kernel/col_tree.h"

namespace kestrel {

const ColTreeData* MeshColTree(TMesh* mesh) {
  TColTree* tree = mesh->col_tree;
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
