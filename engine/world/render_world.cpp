// The render pass of TGlobal: RenderWorld, RenderWorldAA, RenderCamera,
// AutoFade, RenderListAdd and UpdateSprites (declared in global.h).
//
// One camera pass: the camera sets viewport, clear, fog, projection and view;
// the lights place themselves; every visible mesh is culled against the
// frustum, faded, given its blend sort key and put into the render list;
// sprites are turned; then the listed meshes draw in list order, inside one
// TRenderState pass begun after the camera and the lights have set theirs.
// Small surfaces drawn alike are gathered into shared draws on the way
// (TMesh::DrawBatch sends the last of them before the pass ends).
//
// The pass keeps one render list and reuses its storage, so once the world
// has reached its largest size a frame allocates nothing. Nothing is drawn
// without an open display.

#include "../platform/gl.h"

#include "../entity/camera.h"
#include "../entity/light.h"
#include "../geometry/mesh.h"
#include "../geometry/render_state.h"
#include "../geometry/sprite.h"
#include "../platform/display.h"
#include "global.h"
#include "render_list.h"

namespace kestrel {

namespace {

// The one list every camera pass fills and empties again.
TRenderList& PassList() {
  static TRenderList list;
  return list;
}

// Effect bit 16 (no back-face culling) exempts a mesh from the frustum test;
// every other mesh is tested.
constexpr int kCullExemptFx = 16;

void RenderVisibleCameras() {
  for (TEntity* e : TCamera::cam_list) {
    TCamera* cam = static_cast<TCamera*>(e);
    if (cam->Hidden() != 1) TGlobal::RenderCamera(cam);
  }
}

}  // namespace

int TGlobal::RenderWorld() {
  if (!DisplayIsOpen()) return 0;
  if (anti_alias == 1) return RenderWorldAA();
  RenderVisibleCameras();
  return 0;
}

int TGlobal::RenderWorldAA() {
  if (!DisplayIsOpen()) return 0;
  // Cameras leave the scissor box on their own viewport, and the
  // accumulation operations obey it: with the test on, only the last
  // camera's rectangle would be cleared, summed and returned. The whole
  // window takes part instead; the scissor test is back on for the cameras.
  glDisable(GL_SCISSOR_TEST);
  glClear(GL_ACCUM_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  for (aa_pass = 0; aa_pass < aa_samples; ++aa_pass) {
    RenderVisibleCameras();
    glDisable(GL_SCISSOR_TEST);
    glAccum(GL_ACCUM, 1.0f / static_cast<float>(aa_samples));
    glEnable(GL_SCISSOR_TEST);
  }
  aa_pass = 0;
  glDisable(GL_SCISSOR_TEST);
  glAccum(GL_RETURN, 1.0f);
  glEnable(GL_SCISSOR_TEST);
  glFlush();
  return 0;
}

int TGlobal::RenderCamera(TCamera* camera) {
  if (!camera || !DisplayIsOpen()) return 0;
  camera->Update();
  for (TLight* light : TLight::light_list) light->Update();

  TRenderList& list = PassList();
  list.Clear();
  for (TEntity* e : TEntity::entity_list) {
    // The kind is looked up once per entity, not per frame.
    TMesh* mesh = e->CollisionMesh();
    if (!mesh) continue;
    const TBrush* brush = mesh->brush;
    if (mesh->Hidden() == 1 || (brush && brush->alpha == 0.0f)) continue;
    mesh->GetBounds();
    const bool exempt = brush && (brush->fx & kCullExemptFx) != 0;
    if (!exempt && camera->EntityInFrustum(mesh) == 0.0f) continue;
    if (mesh->auto_fade == 1) AutoFade(camera, mesh);
    mesh->alpha_order = mesh->Alpha() != 0 ? camera->EntityDistanceSquared(mesh) : 0.0f;
    RenderListAdd(mesh, list);
  }

  UpdateSprites(camera, list);
  TRenderState::Begin();
  for (TMesh* mesh : list) mesh->Update();
  TMesh::DrawBatch();
  TRenderState::End();
  // The list holds references; it lets go of them until the next pass.
  list.Clear();
  return 0;
}

int TGlobal::AutoFade(TCamera* camera, TMesh* mesh) {
  if (!camera || !mesh) return 0;
  const float d = camera->EntityDistance(mesh);
  const float near_dist = mesh->fade_near, far_dist = mesh->fade_far;
  if (d > near_dist && d < far_dist) {
    mesh->fade_alpha = (d - near_dist) / (far_dist - near_dist);
  } else if (d == near_dist && near_dist < far_dist) {
    // Exactly at the start of a real fade range the mesh is still fully
    // there, continuous with the ramp that begins just beyond it.
    mesh->fade_alpha = 0.0f;
  } else {
    mesh->fade_alpha = d >= near_dist ? 1.0f : 0.0f;
  }
  return 0;
}

int TGlobal::RenderListAdd(TMesh* mesh, TRenderList& list) {
  list.Add(mesh);
  return 0;
}

// Sprites face the camera of this pass: mat_sp is rebuilt from the camera
// orientation before anything draws.
int TGlobal::UpdateSprites(TCamera* camera, TRenderList& list) {
  if (!camera) return 0;
  for (TMesh* m : list) {
    if (!m->is_sprite) continue;
    TSprite* s = static_cast<TSprite*>(m);
    const bool scaled = s->scale_x != 1.0f || s->scale_y != 1.0f;

    if (s->view_mode == 2) {
      s->mat_sp.Overwrite(s->mat);
      if (scaled) s->mat_sp.Scale(s->scale_x, s->scale_y, 1.0f);
      continue;
    }

    const float tx = s->mat.grid[3][0], ty = s->mat.grid[3][1], tz = s->mat.grid[3][2];
    s->mat.Overwrite(camera->mat);
    s->mat.grid[3][0] = tx;
    s->mat.grid[3][1] = ty;
    s->mat.grid[3][2] = tz;
    s->mat_sp.Overwrite(s->mat);
    if (s->angle != 0.0f) s->mat_sp.RotateRoll(s->angle);
    if (scaled) s->mat_sp.Scale(s->scale_x, s->scale_y, 1.0f);
    if (s->handle_x != 0.0f || s->handle_y != 0.0f) s->mat_sp.Translate(-s->handle_x, -s->handle_y, 0.0f);
  }
  return 0;
}

}  // namespace kestrel
