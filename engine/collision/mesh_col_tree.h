// The collision tree of a mesh, built on demand from the mesh's surfaces.
//
// The tree lives in the mesh's `col_tree`, shared with copies of the mesh. It
// is rebuilt only after an operation that changes geometry set
// `reset_col_tree` (ScaleMesh, AddTriangle, ...): moving, turning or scaling
// the entity never does, because the tree lives in the mesh's own space.
// Gathering the surfaces reuses one scratch array, so a query on an
// up-to-date tree allocates nothing.
#pragma once

namespace kestrel {

class TMesh;
class ColTreeData;

// The mesh's tree, built first if missing or stale. Valid until the next
// rebuild of that tree.
const ColTreeData* MeshColTree(TMesh* mesh);

}  // namespace kestrel
