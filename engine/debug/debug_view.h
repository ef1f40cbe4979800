// TDebug: an on-screen inspector for the running scene, the debug views of
// the 2D overlay. (The file is not named debug.h: under the engine folder on
// the include path that name would hide the standard library's own
// <debug/debug.h>.)
//
// Does: DebugWorld prints how many entities of each kind the world holds.
// DebugEntity inspects one entity: keypad + and - step through its
// descendants (depth-first, 0 being the entity itself), keypad / and * through
// the surfaces of a selected mesh, keypad 0 shows or hides the markers, and
// keypad 1 to 5 choose the page (1 position, 2 surface, 3 brush, 4 and 5
// camera). The selection is marked in the 3D view by a translucent red sphere
// round its bounding box, a half-transparent red copy of the selected surface
// drawn over everything (order -99), an "X" at its bounding box centre and an
// "O" at its origin. Keys come from the platform's KeyHit, so the inspector
// consumes those hits; call DebugEntity once per frame.
//
// When to call: after RenderWorld, between BeginFlat2D and EndFlat2D (the
// pages and the X/O markers are Text; the sphere and surface markers are
// meshes that the next RenderWorld draws). The X and O are drawn only for
// points in front of the camera (projected depth 0..1). An entity that is not
// a mesh has no bounding box: its "X" sits on its origin, with the "O".
//
// Ownership: the two marker meshes are ordinary meshes in the world, made on
// first use and then reused; the inspector keeps a Ref to each. A marker that
// was freed since (FreeEntity, or a world reset) is made again on next use.
// HideMarkers hides both, for an application that stops calling DebugEntity.
// The selection, page and marker switch persist for the whole run.
//
// Failure: a null entity gives an error on the debug log and a null result;
// the other functions log and return 0 for a null entity. The camera may be
// null (no X/O markers, and the camera page says so).
//
// Cost: DebugWorld walks entity_list once. DebugEntity walks the inspected
// subtree twice and rebuilds the surface marker from the selected surface
// (linear in its triangles); the text lines are built in fixed buffers.
#pragma once

#include "../core/object.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"

namespace kestrel {

class TCamera;
class TEntity;

class TDebug {
 public:
  // Windows virtual-key codes of the keypad keys the inspector reads.
  static constexpr int kKeyPlus = 107, kKeyMinus = 109, kKeyDivide = 111, kKeyMultiply = 106;
  static constexpr int kKeyPad0 = 96, kKeyPad1 = 97;

  static int sel_child;     // selected descendant, 0 = the inspected entity
  static int sel_surf;      // selected surface from 1; 0 when the selection is not a mesh
  static int info_mode;     // page 1 to 5
  static int show_markers;  // 1 show the sphere and surface markers
  static Ref<TMesh> sphere_marker;
  static Ref<TMesh> surf_marker;
  static Ref<TSurface> surf_marker_surf;

  // Entity counts by kind, as Text lines at x 0, y 120 to 240. 0.
  static int DebugWorld();
  // One frame of the inspector (see above). Returns the selected entity,
  // or null when `entity` is null.
  static TEntity* DebugEntity(TEntity* entity, TCamera* camera);
  // Places the sphere marker round a mesh's bounding box (hidden otherwise).
  static int UpdateBoundingSphere(TEntity* entity);
  // Rebuilds the surface marker as a world-space copy of `surface` (hidden
  // when there is none).
  static int UpdateSurface(TEntity* entity, TSurface* surface);
  // Draws the X and O markers as the camera last saw them.
  static int UpdateMarker(TEntity* entity, TCamera* camera);
  // The pages: position, surface, brush, camera.
  static int EntityInfo1(TEntity* entity);
  static int EntityInfo2(TEntity* entity, TSurface* surface);
  static int EntityInfo3(TEntity* entity, TSurface* surface);
  static int EntityInfo4(TEntity* entity, TCamera* camera);
  // Hides both marker meshes (if made). 0.
  static int HideMarkers();
};

}  // namespace kestrel
