// TPick: ray picks against the pickable entities, and their results.
//
// Does: keeps `pick_list`, every entity whose pick mode is not 0, in the
// order they became pickable; casts a pick along a line from a screen point
// (CameraPick), forward from an entity (EntityPick), along any line with a
// thickness (LinePick) or between two entities (EntityVisible), and keeps the
// nearest contact in the picked_* results. Every pick goes through Pick,
// which sweeps a sphere of the pick radius (a point for radius 0) along the
// line through the collision kernel: sphere mode tests the sphere of radius
// `radius_x` around the entity, polygon mode the front side of a mesh's
// triangles through its collision tree, box mode the entity's box. Of equal
// contact times the entity later in `pick_list` wins. Hidden entities (or
// children of hidden ones), polygon mode on an entity that is not a mesh, and
// modes outside 1..3 are passed over. Does not: read `obscurer` (it is
// stored and copied with the entity, and every pickable entity blocks
// EntityVisible), scale the pick sphere (no ellipsoid), or look at entities
// outside `pick_list`.
//
// Results: the picked_* fields hold the last successful pick and stay until
// the next pick or ClearWorld. A pick that hits nothing sets `picked_ent` to
// null and `picked_time` to 1 and leaves the others as they were.
// EntityVisible puts back all ten results afterwards. `picked_surf` and
// `picked_tri` are set only by a polygon-mode hit; a sphere or box hit leaves
// them null and 0, even on a mesh.
//
// Ownership: `pick_list`, `picked_ent` and `picked_surf` hold Refs. Freeing
// the picked entity (FreeEntity, also as part of a freed subtree) clears
// `picked_ent`, and freeing the mesh whose surface was picked clears
// `picked_surf`, so a result never names a retired entity and never keeps one
// alive. CopyEntity and FreeEntity keep `pick_list` in step with the entities
// that have a pick mode.
//
// Failure: a null camera or entity is logged as an error naming the command,
// leaves the results alone and gives null (EntityVisible: 0). CameraPick with
// a camera that has never been rendered (its recorded matrices cannot be
// inverted) is logged the same way and counts as a pick that hit nothing.
//
// Cost: only `pick_list` is visited; polygon picks use the mesh's collision
// tree, built on the first polygon pick after a geometry change. After that a
// pick allocates nothing.
#pragma once

#include "../core/list.h"
#include "../core/object.h"

namespace kestrel {

class TCamera;
class TEntity;
class TSurface;

class TPick {
 public:
  static constexpr float EPSILON = 0.0001f;

  static TList<TEntity> pick_list;

  // Contact point (command-set world coordinates), contact normal and the
  // fraction of the line (0 start, 1 end) of the last successful pick.
  static float picked_x, picked_y, picked_z;
  static float picked_nx, picked_ny, picked_nz;
  static float picked_time;
  static Ref<TEntity> picked_ent;    // null after a pick that hit nothing
  static Ref<TSurface> picked_surf;  // the mesh surface of a polygon-mode hit
  static int picked_tri;             // triangle index within picked_surf

  // x, y: pixels, y counted down from the top of the display. Uses the
  // matrices and viewport the camera recorded at its last render.
  static TEntity* CameraPick(TCamera* camera, float x, float y);
  // From the entity's position along its own z axis, `range` units of its
  // local space (so its scale applies).
  static TEntity* EntityPick(TEntity* entity, float range);
  // From (x, y, z) to (x + dx, y + dy, z + dz), a sphere of `radius` swept.
  static TEntity* LinePick(float x, float y, float z, float dx, float dy, float dz, float radius = 0);
  // 1 when nothing pickable lies between the two entities' global positions
  // (dest itself may be hit); the pick results are left as they were.
  static int EntityVisible(TEntity* src, TEntity* dest);
  // The common pick along (x0, y0, z0) -> (x1, y1, z1).
  static TEntity* Pick(float x0, float y0, float z0, float x1, float y1, float z1, float radius);

  static float PickedX() { return picked_x; }
  static float PickedY() { return picked_y; }
  static float PickedZ() { return picked_z; }
  static float PickedNX() { return picked_nx; }
  static float PickedNY() { return picked_ny; }
  static float PickedNZ() { return picked_nz; }
  static float PickedTime() { return picked_time; }
  static TEntity* PickedEntity() { return picked_ent; }
  static TSurface* PickedSurface() { return picked_surf; }
  static int PickedTriangle() { return picked_tri; }

  // Window point (x, y from the bottom, depth 0 near to 1 far) back to the
  // space the modelview matrix maps from, as gluUnProject does it: the same
  // product, inverse and divide in double precision. False (and `out`
  // untouched) when the matrices cannot be inverted, the viewport is empty or
  // the point lies at infinity.
  static bool UnProject(double win_x, double win_y, double win_z, const double model[16],
                        const double proj[16], const int viewport[4], double out[3]);

  // Called by FreeEntity: drops the results that refer to the entity.
  static void ForgetEntity(TEntity* entity);
  // Empties pick_list and drops the picked entity and surface (ClearWorld).
  static void ClearPicks();

 private:
  // The mesh whose surface `picked_surf` is; cleared with it.
  static Ref<TEntity> surf_owner_;
};

}  // namespace kestrel
