// The collision tree of a mesh, built on demand from the mesh's surfaces.
//
// The tree lives in the mesh's `col_tree`, shared with copies of the mesh. It
// is rebuilt after `reset_col_tree` is set, which the mesh-level geometry
// edits do (ScaleMesh, FitMesh, AddMesh, CreateSurface, ...), and after a
// surface-level edit of one of the mesh's surfaces (AddTriangle, VertexCoords,
// ClearSurface), which this call notices from the surfaces' shape stamps.
// Moving, turning or scaling the entity never needs a rebuild, because the
// tree lives in the mesh's own space.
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
