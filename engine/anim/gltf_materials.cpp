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
#include "../platform/pixmap.h"
#include "gltf_loader.h"

namespace kestrel {

namespace gltf_detail {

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
  const auto factor = [&](std::size_t i) {
    const double v = i < f.size() ? f[i] : 1.0;
    return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 1.0f;
  };
  Ref<TBrush> b = TBrush::CreateBrush(factor(0) * 255, factor(1) * 255, factor(2) * 255);
  b->name = mat.name;
  b->alpha = factor(3);
  if (mat.doubleSided) b->fx |= 16;
  if (vertex_colours) b->fx |= 2;
  const int tex = mat.pbrMetallicRoughness.baseColorTexture.index;
  if (tex >= 0) {
    const int coords = mat.pbrMetallicRoughness.baseColorTexture.texCoord == 1 ? 1 : 0;
    if (Ref<TTexture> t = TextureFor(tex, coords, mat.alphaMode == "BLEND", where)) b->BrushTexture(t, 0, 0);
  }
  return b;
}

Ref<TTexture> Loader::TextureFor(int index, int coords, bool blend, const std::string& where) {
  const auto key = std::make_tuple(index, coords, blend);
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
    int flags = 1 | TTexture::kMipmapped | (blend ? TTexture::kAlpha : 0);
    if (tx.sampler >= 0 && static_cast<std::size_t>(tx.sampler) < m_.samplers.size()) {
      const tinygltf::Sampler& s = m_.samplers[static_cast<std::size_t>(tx.sampler)];
      if (s.minFilter == TINYGLTF_TEXTURE_FILTER_NEAREST || s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR)
        flags &= ~TTexture::kMipmapped;
      if (s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) flags |= TTexture::kClampU;
      if (s.wrapT == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) flags |= TTexture::kClampV;
    }
    result = LoadImage(static_cast<std::size_t>(tx.source), flags, coords);
  }
  textures_[key] = result;
  return result;
}

Ref<TTexture> Loader::LoadImage(std::size_t index, int flags, int coords) {
  const tinygltf::Image& img = m_.images[index];
  Ref<TTexture> t = MakeRef<TTexture>();
  t->coords = coords;
  Ref<TTexture> loaded;
  if (img.bufferView >= 0 || !img.image.empty()) {
    std::span<const std::uint8_t> bytes(img.image.data(), img.image.size());
    if (img.bufferView >= 0) bytes = ViewBytes(img.bufferView, "image " + std::to_string(index));
    const std::string label = name_ + "#" + (img.name.empty() ? "image" + std::to_string(index) : img.name);
    Ref<TPixmap> pixmap;
    try {
      pixmap = TPixmap::DecodePixmap(bytes, label);
    } catch (const std::exception& e) {
      // As for an external image: the model loads without the texture.
      LogError("ERROR: ", e.what());
      return nullptr;
    }
    loaded = TTexture::LoadTexturePixmap(pixmap, label, flags, t);
  } else if (!img.uri.empty()) {
    loaded = TTexture::LoadTexture(UriToPath(img.uri), flags, t);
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
