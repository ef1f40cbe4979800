/*
 * Builds, fills, copies and compares material values without calling OpenGL itself. A new brush
 * starts from the member defaults in brush.h, and each setter overwrites its own fields. Copies
 * for entities and surfaces go through Copy, which leans on PaintFrom, so a field added to the
 * class must be added there too, and to CompareBrushes if it affects drawing.
 */
#include "brush.h"

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/surface.h"
#include "texture.h"

namespace kestrel {

TBrush::TBrush() { LogDebug("New TBrush"); }
TBrush::~TBrush() { LogDebug("Del TBrush"); }

Ref<TBrush> TBrush::CreateBrush(float r, float g, float b) {
  Ref<TBrush> brush = MakeRef<TBrush>();
  brush->BrushColor(r, g, b);
  return brush;
}

Ref<TBrush> TBrush::LoadBrush(const std::string& file, int flags, float, float) {
  Ref<TBrush> brush = MakeRef<TBrush>();
  // A failed load returns null, yet no_texs still becomes 1, so this brush compares unequal to a
  // default one, whose count is 0.
  brush->tex[0] = TTexture::LoadTexture(file, flags);
  brush->no_texs = 1;
  return brush;
}

Ref<TBrush> TBrush::GetEntityBrush(TEntity* ent) {
  if (!ent) return nullptr;
  return ent->brush ? ent->brush->Copy() : MakeRef<TBrush>();
}

Ref<TBrush> TBrush::GetSurfaceBrush(TSurface* surf) {
  if (!surf) return nullptr;
  return surf->brush ? surf->brush->Copy() : MakeRef<TBrush>();
}

int TBrush::CompareBrushes(const TBrush* a, const TBrush* b) {
  if (!a || !b) return a == b ? 1 : 0;
  // Floats are compared exactly, so even a rounding difference keeps two brushes apart.
  if (a->no_texs != b->no_texs || a->red != b->red || a->green != b->green ||
      a->blue != b->blue || a->alpha != b->alpha || a->shine != b->shine ||
      a->blend != b->blend || a->fx != b->fx)
    return 0;
  for (int i = 0; i < kMaxTextures; ++i) {
    const TTexture* ta = a->tex[i];
    const TTexture* tb = b->tex[i];
    if (!ta && !tb) continue;
    // Each texture has its own array of names, so "the same names" means the
    // same texture object. Comparing objects also keeps apart two textures
    // made without a display, whose names are all 0.
    if (ta != tb) return 0;
  }
  return 1;
}

int TBrush::BrushColor(float r, float g, float b) {
  red = r / 255.0f;
  green = g / 255.0f;
  blue = b / 255.0f;
  return 0;
}

int TBrush::BrushAlpha(float a) {
  alpha = a;
  return 0;
}

int TBrush::BrushShininess(float s) {
  shine = s;
  return 0;
}

int TBrush::BrushTexture(TTexture* texture, int frame, int index) {
  // Only slots 0 to 7 exist; anything else would write outside the brush.
  if (index < 0 || index >= kMaxTextures) return 0;
  tex[index] = texture;
  // The count never drops: filling slot 2 of a new brush gives 3, and emptying that slot later
  // leaves 3.
  if (no_texs < index + 1) no_texs = index + 1;
  // Frame 9 of a 4-frame texture becomes 3. The lower clamp comes second, so a frame count of 0
  // ends at 0, not -1.
  if (texture && frame > texture->no_frames - 1) frame = texture->no_frames - 1;
  if (frame < 0) frame = 0;
  tex_frame = frame;
  return 0;
}

int TBrush::BrushBlend(int b) {
  blend = b;
  return 0;
}

int TBrush::BrushFX(int f) {
  fx = f;
  return 0;
}

Ref<TBrush> TBrush::Copy() const {
  Ref<TBrush> b = MakeRef<TBrush>();
  b->PaintFrom(*this);
  b->tex_frame = tex_frame;
  return b;
}

void TBrush::PaintFrom(const TBrush& from) {
  no_texs = from.no_texs;
  name = from.name;
  red = from.red;
  green = from.green;
  blue = from.blue;
  alpha = from.alpha;
  shine = from.shine;
  blend = from.blend;
  fx = from.fx;
  // Empty slots are copied too, which clears layers the target had before.
  for (int i = 0; i < kMaxTextures; ++i) tex[i] = from.tex[i];
}

}  // namespace kestrel
