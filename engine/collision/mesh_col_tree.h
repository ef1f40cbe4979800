// The collision tree of a mesh, built on demand from the mesh's surfaces.
//
// The tree lives in the mesh's `col_tree`, shared with copies of the mesh. It
// is rebuilt only after `reset_col_tree` is set, which the mesh-level geometry
// edits do (ScaleMesh, FitMesh, AddMesh, CreateSurface, ...). Surface-level
// edits (AddVertex, AddTriangle, VertexCoords, ClearSurface) do not set it, so
// the tree does not see them until the next mesh-level edit. Moving, turning
// or scaling the entity never needs a rebuild, because the tree lives in the
// mesh's own space.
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
