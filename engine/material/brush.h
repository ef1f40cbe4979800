// TBrush: a material value shared by reference.
//
// Does: colour with alpha, shininess, blend mode, effect bits and up to eight
// texture layers that share one animation frame; creating, loading, setting,
// copying, painting and comparing brushes. Every entity and every surface owns
// one; the renderer combines the two. Does not: draw, or own textures
// exclusively.
//
// Ownership: textures are shared, never copied: a brush slot keeps its texture
// alive. Brushes given to entities and surfaces are copied on the way in, so a
// free-standing brush can change afterwards without touching what it painted.
// GetEntityBrush and GetSurfaceBrush hand out copies, never the owner's brush.
//
// Failure: nothing throws. Slot indices outside 0 to 7 are ignored; a null
// entity or surface gives a null brush. LoadBrush of a missing or bad image
// gives a brush with an empty slot 0 (and the texture loader's log line).
//
// Cost: every operation is a few stores; Copy and the Get functions allocate
// one brush.
#pragma once

#include <string>

#include "../core/object.h"

namespace kestrel {

class TTexture;
class TEntity;
class TSurface;

class TBrush : public TObject {
 public:
  static constexpr int kMaxTextures = 8;

  int no_texs = 0;  // one more than the highest slot ever assigned
  std::string name;
  float red = 1.0f, green = 1.0f, blue = 1.0f;  // 0 to 1
  float alpha = 1.0f;
  float shine = 0.0f;
  int blend = 0;  // 0 none chosen, 1 alpha, 2 multiply, 3 add
  int fx = 0;     // 1 full-bright, 2 vertex colours, 4 flat, 8 no fog, 16 no culling, 32 force blend
  int tex_frame = 0;
  Ref<TTexture> tex[kMaxTextures];

  TBrush();
  ~TBrush() override;

  // A new brush of colour red, green, blue (0 to 255); everything else default.
  static Ref<TBrush> CreateBrush(float red = 255, float green = 255, float blue = 255);
  // A new brush with LoadTexture(file, flags) in slot 0 and no_texs 1. The two
  // scale arguments are accepted and not used.
  static Ref<TBrush> LoadBrush(const std::string& file, int flags = 1, float u_scale = 1,
                               float v_scale = 1);
  // Copies of the entity's or surface's own brush (a surface without one
  // gives a default brush); null for a null argument.
  static Ref<TBrush> GetEntityBrush(TEntity* ent);
  static Ref<TBrush> GetSurfaceBrush(TSurface* surf);
  // 1 when two surfaces with these brushes may be drawn as one: colour, alpha,
  // shine, blend, fx and no_texs equal, and each slot empty in both or holding
  // the same texture. Name and tex_frame do not count. Two nulls compare
  // equal, one null does not.
  static int CompareBrushes(const TBrush* a, const TBrush* b);

  // Setters; colours 0 to 255, alpha and shine 0 to 1. All return 0.
  int BrushColor(float r, float g, float b);
  int BrushAlpha(float a);
  int BrushShininess(float s);
  // Puts the texture in slot `index` (0 to 7; others are ignored), raises
  // no_texs to index + 1 if below, and sets the brush's one frame, clamped to
  // the texture's frames (a null texture empties the slot and only keeps the
  // frame from going below 0).
  int BrushTexture(TTexture* texture, int frame = 0, int index = 0);
  int BrushBlend(int b);
  int BrushFX(int f);

  // Every field, tex_frame included; the texture references are shared.
  Ref<TBrush> Copy() const;
  // The painting rule: every field but tex_frame, from `from` into this brush.
  void PaintFrom(const TBrush& from);
  // Does nothing: a brush goes when the last reference to it goes.
  int FreeBrush() { return 0; }
};

}  // namespace kestrel
