#include "texture.h"

#include "../platform/debug_log.h"

namespace kestrel {

constinit TList<TTexture> TTexture::tex_list;

TTexture::TTexture() { DebugLog("New TTexture"); }
TTexture::~TTexture() { DebugLog("Del TTexture"); }

int TTexture::TextureFilter(const std::string& text, int flags) {
  Ref<TTextureFilter> f = MakeRef<TTextureFilter>();
  f->text = text;
  f->flags = flags;
  TTextureFilter::filter_list.AddLast(f);
  return 0;
}

int TTexture::ClearTextureFilters() {
  TTextureFilter::filter_list.Clear();
  return 0;
}

int TTexture::FilterFlags() {
  for (TTextureFilter* f : TTextureFilter::filter_list)
    if (file.find(f->text) != std::string::npos) flags |= f->flags;
  return 0;
}

}  // namespace kestrel
