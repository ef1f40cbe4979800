// TCamera: the entity through which the world is seen.
//
// Does: keeps a viewport rectangle, how it is cleared, a perspective or
// orthographic projection (zoom, near and far range, sub-pixel jitter for
// anti-aliasing) and linear fog. Update, run once per camera render, sets all
// of that in OpenGL, loads the view matrix and records the modelview and
// projection matrices, the viewport and the six frustum planes; the frustum
// tests and CameraProject read those records. Does not: draw anything, walk
// the world (the render pass does), or pick (there is no picking yet).
//
// Ownership: `cam_list` holds every live camera, in `order` order (largest
// first), the order the render pass walks; FreeEntity takes the camera out of
// it. The entity's `link` stays its entity_list link; the cam_list link is
// kept in `cam_link`.
//
// State: Update owns the viewport, scissor box, clear colour, depth mask (set
// on before a depth clear), fog, projection and modelview matrices, and leaves
// the matrix mode at GL_MODELVIEW. Until a camera has rendered once its
// records are zeros, so frustum tests and projections answer nothing useful.
//
// Failure: nothing is reported. An empty viewport (a camera made before
// Graphics3D) renders nothing and keeps its projection finite.
//
// Cost: Update is a fixed handful of OpenGL calls plus three state reads;
// the frustum test is six dot products. Nothing allocates.
#pragma once

#include "entity.h"

namespace kestrel {

class TCamera : public TEntity {
 public:
  // Every camera, largest `order` first; rendering walks it front to back.
  // Entries are TCamera objects.
  static TList<TEntity> cam_list;
  // Results of the last CameraProject, valid until the next one.
  static float projected_x, projected_y, projected_z;

  int vx = 0;  // left edge, window pixels
  int vy = 0;  // bottom edge, counted from the bottom of the window
  int vwidth = 0, vheight = 0;
  float cls_r = 0, cls_g = 0, cls_b = 0;  // clear colour, 0 to 1
  int cls_color = 1, cls_zbuffer = 1;
  float range_near = 1, range_far = 1000;
  float zoom = 1;  // 1: 90 degrees horizontally
  int proj_mode = 1;  // 1 perspective, 2 orthographic, other: identity
  int fog_mode = 0;   // 0 none, 1 or more linear
  float fog_r = 0, fog_g = 0, fog_b = 0;
  float fog_range_near = 1, fog_range_far = 1000;
  // Records of the last Update.
  double mod_mat[16] = {};
  double proj_mat[16] = {};
  int viewport[4] = {};
  // Planes (a, b, c, d), unit normals pointing inwards, in the engine's
  // internal frame (z negated): 0 right, 1 left, 2 bottom, 3 top, 4 far, 5 near.
  float frustum[6][4] = {};
  TList<TEntity>::Link* cam_link = nullptr;  // this camera's entry in cam_list

  TCamera();
  ~TCamera() override;

  // A camera covering the whole display opened by Graphics3D.
  static Ref<TCamera> CreateCamera(TEntity* parent = nullptr);

  Ref<TEntity> CopyEntity(TEntity* new_parent = nullptr) override;
  // Per-render OpenGL set-up; needs the context.
  int Update() override;
  int FreeEntity() override;
  // Sets `order` and moves the camera to its new place in cam_list at once.
  int EntityOrder(int order) override;

  // y is counted from the top of the display. A negative size, or corners
  // whose sums leave the int range, are refused with a LogError (the camera
  // keeps its viewport).
  int CameraViewport(int x, int y, int width, int height);
  int CameraClsColor(float red, float green, float blue);  // 0 to 255
  int CameraClsMode(int color, int zbuffer);
  int CameraRange(float near_dist, float far_dist);
  int CameraZoom(float zoom);
  int CameraProjMode(int mode);
  int CameraFogMode(int mode);
  int CameraFogColor(float red, float green, float blue);  // 0 to 255
  int CameraFogRange(float near_dist, float far_dist);

  // Projects a world point (command-set frame) with the matrices of the last
  // render into projected_x/y (pixels from the viewport's top-left, y down)
  // and projected_z (depth 0 near to 1 far). A point in the camera's own
  // plane cannot be projected and gives 0, 0, 0.
  int CameraProject(float x, float y, float z);
  static float ProjectedX() { return projected_x; }
  static float ProjectedY() { return projected_y; }
  static float ProjectedZ() { return projected_z; }

  // Against the frustum of the last render: 0 when the entity's bounding
  // sphere lies wholly outside a plane, else its distance from the near
  // plane plus the radius. The sphere is centred on the entity, or for a mesh
  // on the middle of its bounding box, with radius |cull_radius| (times the
  // mesh's largest global scale). EntityInFrustum uses the mesh's cached
  // bounds; EntityInView refreshes them first.
  float EntityInView(TEntity* ent);
  float EntityInFrustum(TEntity* ent);
  // Recomputes `frustum` from the current OpenGL projection and modelview.
  int ExtractFrustum();

  // Jittered projection: pixdx/pixdy shift the image by that fraction of a
  // pixel; eyedx/eyedy and focus move the eye for depth-of-field passes.
  int accPerspective(float fovy, float aspect, float near_dist, float far_dist, float pixdx,
                     float pixdy, float eyedx, float eyedy, float focus);
  // Loads the projection (by proj_mode) and resets the modelview.
  int accFrustum(float left, float right, float bottom, float top, float near_dist,
                 float far_dist, float pixdx, float pixdy, float eyedx, float eyedy, float focus);

 private:
  // Inserts into cam_list by `order` and records the entry in cam_link.
  void JoinCamList();
};

}  // namespace kestrel
