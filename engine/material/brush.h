// TBrush: a material value shared by reference.
//
// Colour with alpha, shininess, blend mode, effect bits and up to eight texture
// layers that share one animation frame. Every entity and every surface owns
// one; the renderer combines the two. Textures are shared, never copied: a
// brush slot keeps its texture alive. Brushes given to entities and surfaces
// are copied on the way in, so a free-standing brush can change afterwards
// without touching what it painted.
#pragma once

#include <string>

#include "../world/object.h"

namespace kestrel {

class TTexture;

class TBrush : public TObject {
 public:
  static constexpr int kMaxTextures = 8;

  int no_texs = 0;  // one more than the highest slot ever assigned
  std::string name;
  float red = 1.0f, green = 1.0f, blue = 1.0f;
  float alpha = 1.0f;
  float shine = 0.0f;
  int blend = 0;  // 0 none chosen, 1 alpha, 2 multiply, 3 add
  int fx = 0;     // 1 full-bright, 2 vertex colours, 4 flat, 8 no fog, 16 no culling, 32 force blend
  int tex_frame = 0;
  Ref<TTexture> tex[kMaxTextures];

  TBrush();
  ~TBrush() override;

  // Every field, tex_frame included; the texture references are shared.
  Ref<TBrush> Copy() const;
  // The painting rule: every field but tex_frame, from `from` into this brush.
  void PaintFrom(const TBrush& from);
  // Does nothing: a brush goes when the last reference to it goes.
  int FreeBrush() { return 0; }
};

}  // namespace kestrel
