// TTexture: an image uploaded to OpenGL, with its per-texture drawing settings.
//
// This header carries the texture record, the texture cache `tex_list` and the
// file-name filter rules that add flags at load time. Textures are shared by
// reference: brushes hold them, and `tex_list` holds every texture created or
// loaded until FreeTexture.
#pragma once

#include <string>
#include <vector>

#include "../world/list.h"
#include "../world/object.h"
#include "texture_filter.h"

namespace kestrel {

class TTexture : public TObject {
 public:
  // Every texture created or loaded, in creation order; the texture cache.
  static TList<TTexture> tex_list;

  std::string file;  // file name after the file search
  int flags = 0;     // 1 colour, 2 alpha, 4 masked, 8 mipmapped, 16 clamp u, 32 clamp v, 64 sphere, 128 cube
  int blend = 2;     // texture blend mode, 2 = modulate
  int coords = 0;
  float u_scale = 1.0f, v_scale = 1.0f;
  float u_pos = 0.0f, v_pos = 0.0f;
  float angle = 0.0f;
  std::string file_abs;
  int width = 0, height = 0;
  std::vector<unsigned> gltex = std::vector<unsigned>(1, 0u);
  int no_frames = 1;
  int no_mipmaps = 0;
  int cube_face = 0;
  int cube_mode = 1;

  TTexture();
  ~TTexture() override;

  // Appends a rule: files whose name contains `text` get `flags` added at load.
  static int TextureFilter(const std::string& text, int flags);
  // Removes every rule, the default one included.
  static int ClearTextureFilters();
  // ORs the flags of every rule whose text occurs in `file` into `flags`.
  int FilterFlags();
};

}  // namespace kestrel
