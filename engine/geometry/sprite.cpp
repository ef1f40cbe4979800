/*
 * Builds the quad a sprite is drawn with and stores the settings that place it on screen.
 * LoadSprite starts from CreateSprite, then adds a texture and, for some flags, a blend mode.
 * CopyEntity puts a new sprite on the same surface list. The roll, scale, handle and view-mode
 * setters only store values, so a change shows once `mat_sp` is next built.
 */
#include "sprite.h"

#include "../core/debug_log.h"
#include "../material/texture.h"

namespace kestrel {

TSprite::TSprite() : TMesh("Sprite") { LogDebug("New TSprite"); }
TSprite::~TSprite() { LogDebug("Del TSprite"); }

Ref<TSprite> TSprite::CreateSprite(TEntity* parent) {
  Ref<TSprite> s = MakeRef<TSprite>();
  s->AttachNew(parent);

  TSurface* surf = s->CreateSurface(nullptr);
  // Texture v runs downwards: it is 1 at y -1 and 0 at y +1. Bottom left, top left, top right is
  // clockwise seen from -z, the front.
  surf->AddVertex(-1, -1, 0, 0, 1);
  surf->AddVertex(-1, 1, 0, 0, 0);
  surf->AddVertex(1, 1, 0, 1, 0);
  surf->AddVertex(1, -1, 0, 1, 1);
  surf->AddTriangle(0, 1, 2);
  surf->AddTriangle(0, 2, 3);

  s->EntityFX(1);
  return s;
}

Ref<TSprite> TSprite::LoadSprite(const std::string& file, int flags, TEntity* parent) {
  Ref<TSprite> s = CreateSprite(parent);
  Ref<TTexture> tex = TTexture::LoadTexture(file, flags);
  s->EntityTexture(tex, 0, 0);
  if ((flags & (TTexture::kAlpha | TTexture::kMasked)) == 0) s->EntityBlend(3);
  return s;
}

Ref<TEntity> TSprite::CopyEntity(TEntity* new_parent) {
  // A fresh sprite has its own (empty) surface list and collision tree; the
  // quad is then shared, the tree stays the copy's own.
  Ref<TSprite> c = MakeRef<TSprite>();
  CopyBaseInto(c, new_parent, CopyScope::kAppearance);
  c->surf_list = surf_list;
  c->mat_sp.Overwrite(mat_sp);
  c->angle = angle;
  c->scale_x = scale_x;
  c->scale_y = scale_y;
  c->handle_x = handle_x;
  c->handle_y = handle_y;
  c->view_mode = view_mode;

  CopyChildren(c);
  return c;
}

int TSprite::RotateSprite(float new_angle) {
  angle = new_angle;
  return 0;
}

int TSprite::ScaleSprite(float x, float y) {
  scale_x = x;
  scale_y = y;
  return 0;
}

int TSprite::HandleSprite(float x, float y) {
  handle_x = x;
  handle_y = y;
  return 0;
}

int TSprite::SpriteViewMode(int mode) {
  view_mode = mode;
  return 0;
}

}  // namespace kestrel
