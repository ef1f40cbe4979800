// The glTF loader's materials: brushes from materials, textures with
// their samplers, and images from files, data URIs or buffer views.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../math/matrix.h"
#include "../math/quaternion.h"
#include "animation_keys.h"
#include "bone.h"
#include "../platform/files.h"
#include "../platform/pixmap.h"
#include "gltf_loader.h"

namespace kestrel {

namespace gltf_detail {

// Picks the paint for a primitive. Null means leave the surface unpainted, which happens when
// there is neither a material nor vertex colours. With colours alone it returns a white brush, so
// that the colours come through untinted. An index past the material list fails the load.
Ref<TBrush> Loader::BrushFor(int material, bool vertex_colours, const std::string& where) {
  if (material < 0) {
    if (!vertex_colours) return nullptr;
    Ref<TBrush> b = TBrush::CreateBrush(255, 255, 255);
    b->fx = 2;
    return b;
  }
  if (static_cast<std::size_t>(material) >= m_.materials.size())
    Fail(where + " names material " + std::to_string(material) + ", which does not exist");
  const tinygltf::Material& mat = m_.materials[static_cast<std::size_t>(material)];
  const auto& f = mat.pbrMetallicRoughness.baseColorFactor;
  // Reads one base colour component. A missing or non-finite entry counts as 1, the rest is
  // clamped to 0..1, so 0.5 becomes 127.5 once scaled for CreateBrush.
  const auto factor = [&](std::size_t i) {
    const double v = i < f.size() ? f[i] : 1.0;
    return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 1.0f;
  };
  Ref<TBrush> b = TBrush::CreateBrush(factor(0) * 255, factor(1) * 255, factor(2) * 255);
  b->name = mat.name;
  // An opaque material ignores every alpha; a masked one is drawn opaque
  // where its alpha reaches the cutoff and not at all elsewhere.
  AlphaMode mode = AlphaMode::kOpaque;
  if (mat.alphaMode == "BLEND") mode = AlphaMode::kBlend;
  if (mat.alphaMode == "MASK") mode = AlphaMode::kMask;
  // A negative cutoff becomes 0 and a non-finite one becomes 0.5, so the comparisons and the
  // division below work on a usable number.
  const double cutoff = std::isfinite(mat.alphaCutoff) ? std::max(mat.alphaCutoff, 0.0) : 0.5;
  b->alpha = mode == AlphaMode::kBlend ? factor(3) : 1.0f;
  // Without a texture there are no texels to test, so the factor alone decides: alpha 0.3 against
  // cutoff 0.5 hides the whole surface. With a texture the factor is folded into the threshold
  // instead and the brush stays at 1.
  if (mode == AlphaMode::kMask && factor(3) < cutoff && mat.pbrMetallicRoughness.baseColorTexture.index < 0)
    b->alpha = 0.0f;
  if (mat.doubleSided) b->fx |= 16;
  if (vertex_colours) b->fx |= 2;
  if (mat.extensions.count("KHR_materials_unlit")) b->fx |= 1;
  const tinygltf::TextureInfo& info = mat.pbrMetallicRoughness.baseColorTexture;
  if (info.index >= 0) {
    int coords = info.texCoord == 1 ? 1 : 0;
    // The extension may name its own coordinate set, which then replaces the one in the texture
    // info. TransformFor repeats this choice, and the two must agree or the transform would be
    // applied to a set that the texture does not read.
    if (const auto it = info.extensions.find("KHR_texture_transform"); it != info.extensions.end()) {
      const tinygltf::Value& x = it->second;
      if (x.IsObject() && x.Has("texCoord") && x.Get("texCoord").IsNumber())
        coords = x.Get("texCoord").GetNumberAsDouble() == 1 ? 1 : 0;
    }
    // Texels below the cutoff over the factor's alpha fail the alpha test.
    const float threshold =
        mode == AlphaMode::kMask ? (factor(3) > 0 ? static_cast<float>(cutoff) / factor(3) : 2.0f) : 0.0f;
    // The threshold is the cutoff divided by the factor's alpha: 0.5 over 0.8 gives 0.625, since a
    // texel of 0.625 times 0.8 just reaches 0.5. With a factor of 0 it is 2, above the highest
    // texel alpha of 1, so every texel is cut. A null texture leaves the brush with its colour
    // alone.
    if (Ref<TTexture> t = TextureFor(info.index, coords, mode, threshold, where)) b->BrushTexture(t, 0, 0);
  }
  return b;
}

// Folds offset, rotation and scale into two rows of three, so that a coordinate needs one
// multiply-add per axis. A bad index, no base texture or no extension object returns the default
// transform, which ApplyTextureTransform checks through its identity flag.
TextureTransform Loader::TransformFor(int material) const {
  TextureTransform t;
  if (material < 0 || static_cast<std::size_t>(material) >= m_.materials.size()) return t;
  const tinygltf::TextureInfo& info = m_.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorTexture;
  const auto it = info.extensions.find("KHR_texture_transform");
  if (info.index < 0 || it == info.extensions.end() || !it->second.IsObject()) return t;
  const tinygltf::Value& x = it->second;
  const auto number = [](const tinygltf::Value& v, double fallback) {
    const double d = v.IsNumber() ? v.GetNumberAsDouble() : fallback;
    return std::isfinite(d) ? d : fallback;
  };
  // Both values fall back together when the key is absent, is not an array or has fewer than two
  // entries. Otherwise a bad entry falls back on its own and its neighbour is kept.
  const auto pair = [&](const char* key, double fallback, double out[2]) {
    out[0] = out[1] = fallback;
    if (!x.Has(key) || !x.Get(key).IsArray() || x.Get(key).ArrayLen() < 2) return;
    out[0] = number(x.Get(key).Get(0), fallback);
    out[1] = number(x.Get(key).Get(1), fallback);
  };
  double offset[2], scale[2];
  pair("offset", 0.0, offset);
  pair("scale", 1.0, scale);
  const double r = x.Has("rotation") ? number(x.Get("rotation"), 0.0) : 0.0;
  t.coords = info.texCoord == 1 ? 1 : 0;
  if (x.Has("texCoord") && x.Get("texCoord").IsNumber()) t.coords = x.Get("texCoord").GetNumberAsDouble() == 1 ? 1 : 0;
  // offset x rotation x scale, rotation turning +u towards -v.
  const double c = std::cos(r), s = std::sin(r);
  // Scale is applied first, then rotation, then offset. With scale 2, no rotation and offset (0.5,
  // 0), the coordinate (0.25, 0.25) becomes (1, 0.5). With a quarter turn alone, (1, 0) becomes
  // (0, -1).
  t.m = {c * scale[0], s * scale[1], offset[0], -s * scale[0], c * scale[1], offset[1]};
  t.identity = false;
  return t;
}

// Rewrites the surface's coordinates in place, so a second call on the same surface would
// transform them twice. Nothing is touched when the material has no transform.
void Loader::ApplyTextureTransform(TSurface* surf, int material) const {
  const TextureTransform t = TransformFor(material);
  if (t.identity) return;
  std::vector<float>& uv = t.coords == 1 ? surf->vert_tex_coords1 : surf->vert_tex_coords0;
  for (std::size_t i = 0; i + 1 < uv.size(); i += 2) {
    // Both inputs are read before either is written, because the second row still needs the
    // original u.
    const double u = uv[i], v = uv[i + 1];
    uv[i] = static_cast<float>(t.m[0] * u + t.m[1] * v + t.m[2]);
    uv[i + 1] = static_cast<float>(t.m[3] * u + t.m[4] * v + t.m[5]);
  }
}

// Mode, threshold and coordinate set are part of the key because they change the flags or the
// pixels: one glTF texture used at cutoffs 0.3 and 0.6 needs two different results.
Ref<TTexture> Loader::TextureFor(int index, int coords, AlphaMode mode, float threshold, const std::string& where) {
  const auto key = std::make_tuple(index, coords, static_cast<int>(mode), threshold);
  if (const auto it = textures_.find(key); it != textures_.end()) return it->second;
  if (static_cast<std::size_t>(index) >= m_.textures.size())
    Fail(where + " names texture " + std::to_string(index) + ", which does not exist");
  const tinygltf::Texture& tx = m_.textures[static_cast<std::size_t>(index)];
  Ref<TTexture> result;
  if (tx.source >= 0) {
    if (static_cast<std::size_t>(tx.source) >= m_.images.size())
      Fail("texture " + std::to_string(index) + " names image " + std::to_string(tx.source) + ", which does not exist");
    // Mipmapped unless the sampler asks for a filter without mipmaps (glTF
    // leaves the choice to the viewer when it names none).
    int flags = 1 | TTexture::kMipmapped | (mode == AlphaMode::kBlend ? TTexture::kAlpha : 0);
    if (tx.sampler >= 0 && static_cast<std::size_t>(tx.sampler) < m_.samplers.size()) {
      const tinygltf::Sampler& s = m_.samplers[static_cast<std::size_t>(tx.sampler)];
      if (s.minFilter == TINYGLTF_TEXTURE_FILTER_NEAREST || s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR)
        flags &= ~TTexture::kMipmapped;
      if (s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) flags |= TTexture::kClampU;
      if (s.wrapT == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) flags |= TTexture::kClampV;
    }
    result = LoadImage(static_cast<std::size_t>(tx.source), flags, coords, mode, threshold);
  }
  // A null result is stored as well, so an image that could not be loaded is neither tried nor
  // logged again for the same key.
  textures_[key] = result;
  return result;
}

Ref<TTexture> Loader::LoadImage(std::size_t index, int flags, int coords, AlphaMode mode, float threshold) {
  // A threshold of -1 stands for no masking. Zero cannot serve for that, because a mask with
  // cutoff 0 is valid and keeps all texels.
  const float mask_threshold = mode == AlphaMode::kMask ? threshold : -1.0f;
  const tinygltf::Image& img = m_.images[index];
  Ref<TTexture> t = MakeRef<TTexture>();
  t->coords = coords;
  const std::string label = img.bufferView >= 0 || !img.image.empty()
                                ? name_ + "#" + (img.name.empty() ? "image" + std::to_string(index) : img.name)
                                : UriToPath(img.uri);
  if (img.bufferView < 0 && img.image.empty()) {
    if (img.uri.empty()) return nullptr;
    // A directory or device would be read as an endless file.
    const int type = FileType(label);
    if (type != FILETYPE_FILE && type != FILETYPE_NONE)
      Fail("image " + std::to_string(index) + ": URI '" + img.uri + "' does not name a regular file");
  }
  Ref<TTexture> loaded;
  // A plain opaque file can go straight to the texture loader. The other cases either have their
  // bytes in memory or need the pixels inspected or changed before upload, so they pass through a
  // pixmap.
  if (mode == AlphaMode::kOpaque && img.bufferView < 0 && img.image.empty()) {
    loaded = TTexture::LoadTexture(label, flags, t);
  } else {
    Ref<TPixmap> pixmap;
    try {
      // ViewBytes is called inside the try block, so a buffer view that fails its checks costs the
      // model this texture and not the whole load.
      if (img.bufferView >= 0) {
        pixmap = TPixmap::DecodePixmap(ViewBytes(img.bufferView, "image " + std::to_string(index)), label);
      } else if (!img.image.empty()) {
        pixmap = TPixmap::DecodePixmap(std::span<const std::uint8_t>(img.image.data(), img.image.size()), label);
      } else {
        if (FileType(label) == FILETYPE_NONE) {
          LogError("ERROR: Cannot load texture: ", label);
          return nullptr;
        }
        pixmap = TPixmap::LoadPixmap(label);
      }
    } catch (const std::exception& e) {
      // As for an external image: the model loads without the texture.
      LogError("ERROR: ", e.what());
      return nullptr;
    }
    // An image without alpha is opaque when blended, not given alpha from
    // its brightness.
    if (mode == AlphaMode::kBlend && pixmap && !pixmap->HasAlpha()) flags &= ~TTexture::kAlpha;
    if (mask_threshold >= 0) {
      // The alpha test keeps texels of alpha 0.5 and above: each texel's
      // alpha becomes all or nothing by the material's own cutoff. The
      // masked flag is set after loading, since at load it would also make
      // black texels transparent.
      pixmap = pixmap ? pixmap->ConvertRGBA() : nullptr;
      if (!pixmap) return nullptr;
      for (int y = 0; y < pixmap->Height(); ++y) {
        std::uint8_t* row = pixmap->Row(y);
        // Byte 3 of four is alpha, which is why the conversion to RGBA comes first. At a threshold
        // of 0.5, alpha 127 (0.498) becomes 0 and 128 (0.502) becomes 255.
        for (int x = 0; x < pixmap->Width(); ++x) row[x * 4 + 3] = row[x * 4 + 3] / 255.0f >= mask_threshold ? 255 : 0;
      }
    }
    loaded = TTexture::LoadTexturePixmap(pixmap, label, flags, t);
    if (loaded && mask_threshold >= 0) loaded->flags |= TTexture::kMasked;
  }
  if (loaded) loaded_textures_.push_back(loaded);
  return loaded;
}

// Percent escapes decoded; the rest of a relative URI is a path.
std::string Loader::UriToPath(const std::string& uri) {
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both digits must exist and be hexadecimal, otherwise the percent sign is copied as it
    // stands. "%20" gives 2 * 16 + 0 = 32, a space. Decoded output is not scanned again, so
    // "%2520" ends as "%20".
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

}  // namespace gltf_detail
}  // namespace kestrel
