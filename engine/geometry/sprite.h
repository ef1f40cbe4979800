// TSprite: a mesh of one textured quad that turns to face the camera.
//
// Does: a mesh with a single surface, the quad -1..+1 in its own xy plane
// facing -z, full-bright by default, plus a roll angle, a 2D scale, a handle
// (the point of the quad that sits at the entity position) and a view mode.
// Before each camera pass draws, TGlobal::UpdateSprites builds `mat_sp`, the
// matrix the renderer draws a sprite with: the camera's orientation at the
// sprite's position, then roll, scale and handle (view mode 2 keeps the
// entity's own orientation and applies the scale only). Does not: draw (the
// mesh renderer does, with `mat_sp` instead of `mat`), or sort (sprites take
// their place in the render list like any mesh).
//
// State: in camera-facing modes UpdateSprites overwrites the sprite's `mat`
// with the camera's orientation (and scale) at the sprite's position on every
// pass; the stored angles (`rx`, `ry`, `rz`) are untouched, so the next
// transform command rebuilds `mat` from them. `mat_sp` is valid for the pass
// that last built it; a sprite culled or hidden keeps the one of an earlier
// pass.
//
// Ownership: as for meshes. A copy shares the quad (the surface list) and has
// its own brush, collision tree and sprite settings.
//
// Failure: LoadSprite of a missing or unreadable image still returns a sprite
// (layer 0 empty, the texture loader's debug-log line).
//
// Cost: UpdateSprites is a matrix copy and up to three in-place matrix
// operations per listed sprite; it allocates nothing.
#pragma once

#include <string>

#include "mesh.h"

namespace kestrel {

class TSprite : public TMesh {
 public:
  float angle = 0;              // roll in the view plane, degrees
  float scale_x = 1, scale_y = 1;    // the quad spans -1..+1, so 1 is two units
  float handle_x = 0, handle_y = 0;  // quad point placed at the entity position
  int view_mode = 1;            // 2: keeps the entity's orientation; else faces the camera

  TSprite();
  ~TSprite() override;

  // A new sprite under `parent` (null: the world), full-bright, untextured.
  static Ref<TSprite> CreateSprite(TEntity* parent = nullptr);
  // CreateSprite with LoadTexture(file, flags) on layer 0 of the entity
  // brush. Unless flags has 2 (alpha) or 4 (masked) the sprite is additive
  // (EntityBlend 3), so a plain image glows over what is behind it.
  static Ref<TSprite> LoadSprite(const std::string& file, int flags = 1, TEntity* parent = nullptr);

  // Shares the quad; copies the brush, fade and sprite settings and `mat_sp`.
  // No animation, bounding box or skinning data is copied.
  Ref<TEntity> CopyEntity(TEntity* new_parent = nullptr) override;

  int RotateSprite(float new_angle);
  int ScaleSprite(float x, float y);
  int HandleSprite(float x, float y);
  int SpriteViewMode(int mode);
};

}  // namespace kestrel
