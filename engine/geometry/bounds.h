// Bounds: the world-space box around an entity and everything below it.
//
// Does: walks the entity and its descendants and takes every mesh's vertices
// through the mesh's world matrix: as posed (a skinned mesh's current
// animated positions, the ones it is drawn with), with every node's scale,
// rotation and position, in the command set's left-handed coordinates.
// Pivots, cameras, lights and bones add nothing of their own; their meshes
// below them do. Hidden entities count: the box is of the geometry, not of
// what the last frame showed. Sprites count with their quad as it stands in
// the entity's own frame (the camera's turn of it is not applied).
// Does not: change the mesh's own cached box (MeshWidth and the others keep
// their meaning: the mesh's own vertices, in its own space).
//
// Failure: a null entity, or one with no vertex anywhere below it, gives the
// empty box (all fields 0, IsEmpty() true). A vertex whose world position is
// not finite is left out.
//
// Cost: one pass over every vertex of the subtree; allocates nothing.
#pragma once

namespace kestrel {

class TEntity;

// An axis-aligned box, left-handed world coordinates (z into the screen).
struct Bounds {
  float min_x = 0, min_y = 0, min_z = 0;
  float max_x = 0, max_y = 0, max_z = 0;
  // True for the empty box (all six 0) and for a box whose minimum passes
  // its maximum on some axis. Geometry that is only a point at the world
  // origin reads as empty too: it has nothing to frame.
  bool IsEmpty() const {
    const bool all_zero = min_x == 0 && min_y == 0 && min_z == 0 && max_x == 0 && max_y == 0 && max_z == 0;
    return all_zero || !(min_x <= max_x && min_y <= max_y && min_z <= max_z);
  }
};

// The box of the entity's own geometry and everything below it, posed and in
// world space; empty for null.
Bounds HierarchyBounds(TEntity* entity);

}  // namespace kestrel
