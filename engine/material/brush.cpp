#include "brush.h"

#include "../platform/debug_log.h"
#include "texture.h"

namespace kestrel {

TBrush::TBrush() { DebugLog("New TBrush"); }
TBrush::~TBrush() { DebugLog("Del TBrush"); }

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
  for (int i = 0; i < kMaxTextures; ++i) tex[i] = from.tex[i];
}

}  // namespace kestrel
