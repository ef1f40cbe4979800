// libFuzzer target for image decoding, through the path a texture load takes:
// any bytes either decode into a pixmap of a sane size, which the texture
// preparation (alpha from brightness, black masking, power-of-two sizing, the
// mipmap pass) then takes without trouble, or raise a runtime error. Anything
// else (a crash, an abort or exit inside a decoder, a sanitizer report, a
// size outside the limits, a texture left behind) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "material/texture.h"
#include "platform/pixmap.h"

using namespace kestrel;

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "image_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A budget well below the default keeps each input fast (a mutated header
  // may claim a large image that is all padding); the budget's own check is
  // on the path of every input either way.
  TPixmap::SetPixelBudget(std::int64_t{1} << 22);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int textures = TTexture::tex_list.Count();
  Ref<TPixmap> image;
  try {
    image = TPixmap::DecodePixmap(std::span<const std::uint8_t>(data, size), "fuzz");
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (!image) Finding("null pixmap without an error");
  const std::int64_t pixels = std::int64_t{image->Width()} * image->Height();
  if (image->Width() < 1 || image->Height() < 1 || pixels > TPixmap::PixelBudget())
    Finding("decoded size outside the limits");
  if (image->Pitch() < image->Width() * image->BytesPerPixel()) Finding("pitch shorter than a row");

  // The flags vary with the input, so each preparation step sees every kind
  // of image. No display is open: the texture is sized but not uploaded.
  const int flags = TTexture::kMipmapped | (size % 3 == 1 ? TTexture::kAlpha : 0) |
                    (size % 3 == 2 ? TTexture::kMasked : 0);
  Ref<TTexture> t = TTexture::LoadTexturePixmap(image, "fuzz", flags);
  if (!t) Finding("a decoded image made no texture");
  if (t->TextureWidth() < image->Width() || t->TextureHeight() < image->Height())
    Finding("texture smaller than its image with no size limit");
  // The mipmap pass of the upload, which runs only with a display.
  for (Ref<TPixmap> level = t->pixmap; level && (level->Width() > 1 || level->Height() > 1);)
    level = level->Resize(level->Width() > 1 ? level->Width() / 2 : 1, level->Height() > 1 ? level->Height() / 2 : 1);
  t->FreeTexture();
  if (TTexture::tex_list.Count() != textures) Finding("texture left in the list");
  return 0;
}
