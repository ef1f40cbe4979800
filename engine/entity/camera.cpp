#include "camera.h"

#include "../platform/gl.h"

#include <climits>
#include <cmath>
#include <string>

#include "../core/debug_log.h"
#include "../geometry/mesh.h"
#include "../math/degrees.h"
#include "../world/global.h"

namespace kestrel {

constinit TList<TEntity> TCamera::cam_list;
float TCamera::projected_x = 0;
float TCamera::projected_y = 0;
float TCamera::projected_z = 0;

TCamera::TCamera() : TEntity("Camera") { LogDebug("New TCamera"); }
TCamera::~TCamera() { LogDebug("Del TCamera"); }

Ref<TCamera> TCamera::CreateCamera(TEntity* parent) {
  Ref<TCamera> cam = MakeRef<TCamera>();
  cam->CameraViewport(0, 0, TGlobal::width, TGlobal::height);
  cam->AttachNew(parent);
  cam->JoinCamList();
  return cam;
}

void TCamera::JoinCamList() {
  // `link` stays this camera's entity_list entry, whatever EntityListAdd
  // records: the common free leaves entity_list through it. The cam_list
  // entry is looked up once here (a walk over the cameras only).
  TList<TEntity>::Link* entity_link = link;
  EntityListAdd(cam_list);
  cam_link = cam_list.FindLink(this);
  link = entity_link;
}

Ref<TEntity> TCamera::CopyEntity(TEntity* new_parent) {
  Ref<TCamera> copy = MakeRef<TCamera>();
  CopyBaseInto(copy, new_parent, CopyScope::kShape);
  copy->JoinCamList();

  copy->vx = vx;
  copy->vy = vy;
  copy->vwidth = vwidth;
  copy->vheight = vheight;
  copy->cls_r = cls_r;
  copy->cls_g = cls_g;
  copy->cls_b = cls_b;
  copy->cls_color = cls_color;
  copy->cls_zbuffer = cls_zbuffer;
  copy->range_near = range_near;
  copy->range_far = range_far;
  copy->zoom = zoom;
  copy->proj_mode = proj_mode;
  copy->fog_mode = fog_mode;
  copy->fog_r = fog_r;
  copy->fog_g = fog_g;
  copy->fog_b = fog_b;
  copy->fog_range_near = fog_range_near;
  copy->fog_range_far = fog_range_far;

  CopyChildren(copy);
  return copy;
}

int TCamera::FreeEntity() {
  Ref<TEntity> keep(this);  // cam_list may hold the last reference
  TEntity::FreeEntity();
  if (cam_link) {
    cam_list.RemoveLink(cam_link);
    cam_link = nullptr;
  }
  return 0;
}

int TCamera::EntityOrder(int new_order) {
  order = new_order;
  // A freed camera has left cam_list and must not come back through here.
  if (!cam_link) return 0;
  Ref<TEntity> keep(this);
  cam_list.RemoveLink(cam_link);
  JoinCamList();
  return 0;
}

// --- Settings ----------------------------------------------------------------

int TCamera::CameraViewport(int x, int y, int w, int h) {
  // GL counts rows from the bottom, so the stored y is height - h - y, and the
  // projection adds the size to the corner: all of them must stay ints.
  const long long gl_y = static_cast<long long>(TGlobal::height) - h - y;
  const auto fits = [](long long v) { return v >= INT_MIN && v <= INT_MAX; };
  if (w < 0 || h < 0 || !fits(gl_y) || !fits(static_cast<long long>(x) + w) || !fits(gl_y + h)) {
    LogError("CameraViewport: viewport ", std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) +
                                              " x " + std::to_string(h) +
                                              " has a negative size or lies outside the int range; the camera "
                                              "keeps its viewport");
    return 0;
  }
  vx = x;
  vy = static_cast<int>(gl_y);
  vwidth = w;
  vheight = h;
  return 0;
}

int TCamera::CameraClsColor(float red, float green, float blue) {
  cls_r = red / 255.0f;
  cls_g = green / 255.0f;
  cls_b = blue / 255.0f;
  return 0;
}

int TCamera::CameraClsMode(int color, int zbuffer) {
  cls_color = color;
  cls_zbuffer = zbuffer;
  return 0;
}

int TCamera::CameraRange(float near_dist, float far_dist) {
  range_near = near_dist;
  range_far = far_dist;
  return 0;
}

int TCamera::CameraZoom(float z) {
  zoom = z;
  return 0;
}

int TCamera::CameraProjMode(int m) {
  proj_mode = m;
  return 0;
}

int TCamera::CameraFogMode(int m) {
  fog_mode = m;
  return 0;
}

int TCamera::CameraFogColor(float red, float green, float blue) {
  fog_r = red / 255.0f;
  fog_g = green / 255.0f;
  fog_b = blue / 255.0f;
  return 0;
}

int TCamera::CameraFogRange(float near_dist, float far_dist) {
  fog_range_near = near_dist;
  fog_range_far = far_dist;
  return 0;
}

// --- Per-render set-up -------------------------------------------------------

int TCamera::Update() {
  glViewport(vx, vy, vwidth, vheight);
  glScissor(vx, vy, vwidth, vheight);
  glClearColor(cls_r, cls_g, cls_b, 1.0f);

  // Blended surfaces leave depth writes off, and a depth clear obeys the mask.
  if (cls_color == 1 && cls_zbuffer == 1) {
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else if (cls_color == 1) {
    glClear(GL_COLOR_BUFFER_BIT);
  } else if (cls_zbuffer == 1) {
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
  }

  if (fog_mode < 1) {
    glDisable(GL_FOG);
  } else {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, fog_range_near);
    glFogf(GL_FOG_END, fog_range_far);
    const GLfloat color[4] = {fog_r, fog_g, fog_b, 1.0f};
    glFogfv(GL_FOG_COLOR, color);
  }

  float pixdx = 0, pixdy = 0;
  const int pass = TGlobal::aa_pass;
  if (TGlobal::anti_alias == 1 && pass >= 0 && pass < 16) {
    pixdx = TGlobal::jitter[pass][0];
    pixdy = TGlobal::jitter[pass][1];
  }

  // An empty viewport draws nothing; aspect 1 keeps its projection finite
  // instead of filling the records and the frustum with NaN.
  const float aspect = (vwidth > 0 && vheight > 0)
                           ? static_cast<float>(vwidth) / static_cast<float>(vheight)
                           : 1.0f;
  const float fovy = 2.0f * ATanDeg(1.0 / (static_cast<double>(aspect) * zoom));
  accPerspective(fovy, aspect, range_near, range_far, pixdx, pixdy, 0, 0, 1.0f);

  // The view matrix is the rigid inverse of the camera's global matrix.
  const TMatrix view = mat.Inverse();
  glLoadMatrixf(view.Data());

  glGetDoublev(GL_MODELVIEW_MATRIX, mod_mat);
  glGetDoublev(GL_PROJECTION_MATRIX, proj_mat);
  glGetIntegerv(GL_VIEWPORT, viewport);
  ExtractFrustum();
  return 0;
}

int TCamera::accPerspective(float fovy, float aspect, float near_dist, float far_dist, float pixdx,
                            float pixdy, float eyedx, float eyedy, float focus) {
  const double half = fovy / 2.0;
  const float top = near_dist / (CosDeg(half) / SinDeg(half));
  const float bottom = -top;
  const float right = top * aspect;
  const float left = -right;
  return accFrustum(left, right, bottom, top, near_dist, far_dist, pixdx, pixdy, eyedx, eyedy,
                    focus);
}

int TCamera::accFrustum(float left, float right, float bottom, float top, float near_dist,
                        float far_dist, float pixdx, float pixdy, float eyedx, float eyedy,
                        float focus) {
  const float vw = static_cast<float>(vwidth);
  const float vh = static_cast<float>(vheight);
  // A pixel has no size in an empty viewport; without the guard 0 / 0 would
  // poison the projection even with no jitter.
  const float jx = vw > 0 ? pixdx * (right - left) / vw : 0.0f;
  const float jy = vh > 0 ? pixdy * (top - bottom) / vh : 0.0f;
  const float dx = -(jx + eyedx * near_dist / focus);
  const float dy = -(jy + eyedy * near_dist / focus);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (proj_mode == 1) {
    glFrustum(left + dx, right + dx, bottom + dy, top + dy, near_dist, far_dist);
  } else if (proj_mode == 2) {
    glOrtho(left + dx, right + dx, bottom + dy, top + dy, near_dist, far_dist);
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(-eyedx, -eyedy, 0.0f);
  return 0;
}

int TCamera::ExtractFrustum() {
  float proj[16];
  float modl[16];
  float clip[16];
  glGetFloatv(GL_PROJECTION_MATRIX, proj);
  glGetFloatv(GL_MODELVIEW_MATRIX, modl);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += modl[i * 4 + k] * proj[k * 4 + j];
      clip[i * 4 + j] = s;
    }
  }

  // Row r of the clip matrix (as OpenGL multiplies) sits in column r here:
  // each plane is w plus or minus one of x, y, z.
  auto plane = [&](int p, int axis, float sign) {
    frustum[p][0] = clip[3] + sign * clip[axis];
    frustum[p][1] = clip[7] + sign * clip[4 + axis];
    frustum[p][2] = clip[11] + sign * clip[8 + axis];
    frustum[p][3] = clip[15] + sign * clip[12 + axis];
    const float len = std::sqrt(frustum[p][0] * frustum[p][0] + frustum[p][1] * frustum[p][1] +
                                frustum[p][2] * frustum[p][2]);
    if (len > 0) {
      for (float& v : frustum[p]) v /= len;
    }
  };
  plane(0, 0, -1.0f);  // right
  plane(1, 0, 1.0f);   // left
  plane(2, 1, 1.0f);   // bottom
  plane(3, 1, -1.0f);  // top
  plane(4, 2, -1.0f);  // far
  plane(5, 2, 1.0f);   // near
  return 0;
}

// --- Queries -------------------------------------------------------------------

float TCamera::EntityInFrustum(TEntity* ent) {
  float x = ent->EntityX(1);
  float y = ent->EntityY(1);
  float z = ent->EntityZ(1);
  float radius = std::fabs(ent->cull_radius);

  if (const TMesh* mesh = dynamic_cast<const TMesh*>(ent)) {
    // The sphere sits on the middle of the cached bounding box (command-set
    // frame), carried to the world by the mesh's matrix. Done inline rather
    // than through TFormPoint, which would overwrite the application's
    // TFormedX/Y/Z on every culled mesh.
    const float cx = mesh->min_x + (mesh->max_x - mesh->min_x) / 2.0f;
    const float cy = mesh->min_y + (mesh->max_y - mesh->min_y) / 2.0f;
    const float cz = -(mesh->min_z + (mesh->max_z - mesh->min_z) / 2.0f);  // internal z
    const auto& g = mesh->mat.grid;
    x = cx * g[0][0] + cy * g[1][0] + cz * g[2][0] + g[3][0];
    y = cx * g[0][1] + cy * g[1][1] + cz * g[2][1] + g[3][1];
    z = -(cx * g[0][2] + cy * g[1][2] + cz * g[2][2] + g[3][2]);
    // The largest scale magnitude: a mirrored axis (negative scale) is as
    // long as a plain one.
    const float r = radius;
    radius = std::fabs(r * mesh->EntityScaleX(1));
    const float ry = std::fabs(r * mesh->EntityScaleY(1));
    const float rz = std::fabs(r * mesh->EntityScaleZ(1));
    if (ry > radius) radius = ry;
    if (rz > radius) radius = rz;
  }

  float d = 0;
  for (const float* p : frustum) {
    d = p[0] * x + p[1] * y + p[2] * -z + p[3];
    if (d <= -radius) return 0;
  }
  return d + radius;
}

float TCamera::EntityInView(TEntity* ent) {
  if (TMesh* mesh = dynamic_cast<TMesh*>(ent)) mesh->GetBounds();
  return EntityInFrustum(ent);
}

int TCamera::CameraProject(float x, float y, float z) {
  GLdouble wx = 0, wy = 0, wz = 0;
  // gluProject refuses a point in the eye plane (w = 0) and leaves the outputs
  // unwritten; the result is then 0, 0, 0 rather than stale numbers.
  if (gluProject(x, y, -z, mod_mat, proj_mat, viewport, &wx, &wy, &wz) != GL_TRUE) {
    projected_x = projected_y = projected_z = 0;
    return 0;
  }
  projected_x = static_cast<float>(wx - vx);
  projected_y = static_cast<float>((vy + vheight) - wy);
  projected_z = static_cast<float>(wz);
  return 0;
}

}  // namespace kestrel
