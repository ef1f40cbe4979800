// TTexture: an image uploaded to OpenGL, with its per-texture drawing settings.
//
// Does: creates blank textures and loads PNG, JPEG, BMP, TGA and GIF (first
// frame) files, in the forms platform/pixmap.h lists (frame
// sheets, alpha from brightness, black masking, power-of-two sizing, mipmap
// chains), finds files by name and then by bare name in the working
// directory, keeps every texture in the cache `tex_list`, and stores the
// drawing settings (blend, coordinate set, scale, offset, rotation) that the
// renderer turns into state when it binds the texture. Also carries the
// file-name filter rules that add flags at load time. Does not: set texture
// parameters (filters, wrap modes: the renderer does at every bind), or share
// 2D textures between loads (loading a file twice makes two textures). Loading
// leaves the OpenGL state as it found it: the bindings and the unpack settings
// are put back.
//
// Cube maps (cube_map.cpp): flag 128 makes a cube-map texture, whichever way
// the flag arrives (given to CreateTexture or LoadTexture, or added by a
// file-name filter), so every texture that carries flag 128 holds one
// cube-map name in gltex[0] and every other texture holds 2D names. A cube
// map has one frame and level 0 only, whatever the mipmap bit says. Files are
// horizontal strips of six faces, face i being the i-th sixth from the left:
//   - a strip whose width is not a multiple of 6 has faces of width / 6
//     (rounded down); the columns left over at the right are ignored, with a
//     warning;
//   - OpenGL takes only square faces, so every face is scaled to a square
//     whose side is the power of two at or above the face's longer side
//     (768 x 128 gives six 128 x 128 faces; 600 x 64 gives six 128 x 128
//     faces, stretched vertically), with a warning when a face was not
//     square;
//   - a strip narrower than 6 pixels has no faces: null, with an error.
// CreateCubeMapTexture follows the same square rule. Loaded cube maps are
// shared: loading a file again with the same flags and settings returns the
// texture already in `tex_list`.
//
// Faces and directions. Strip faces 0 to 5 go to the OpenGL targets -x, +z,
// +x, -z, +y, -y; BackBufferToTex sends cube_face 0 to 3 to the same targets
// but 4 to -y and 5 to +y. The renderer looks a cube map up with the world
// direction's y negated (its texture matrix flips y and z and turns eye
// space back to the world, whose z the engine keeps negated), so in the
// world's own terms (x right, y up, z forward):
//   strip face:  0 left (-x), 1 forward (+z), 2 right (+x), 3 back (-z),
//                4 down (-y), 5 up (+y);
//   cube_face:   0 left, 1 forward, 2 right, 3 back, 4 up, 5 down.
// The y flip is what makes copied frames upright: a copy puts the bottom row
// of the screen at the face's first row, and looking up through the flip
// reads faces from that row upward. Render a camera turned to each direction
// with the matching cube_face to fill a cube map from the scene.
//
// Ownership: textures are shared by reference. `tex_list` holds every texture
// created or loaded until FreeTexture; brushes hold the ones they use. The
// OpenGL names live until FreeTexture, not until the last reference goes: a
// texture dropped without FreeTexture keeps its names in the context. After
// FreeTexture the object stays valid for whoever still holds it (a brush, for
// one): its names read 0, which binds no texture.
//
// BackBufferToTex copies the top-left corner of the rendered frame (as big as
// the texture level) into a 2D frame or the cube face `cube_face`. A texture
// larger than the display receives only the part of the frame that exists:
// the copied rectangle is cut to the display, lands in the texture's top-left
// corner as it does on screen, and the texels outside it keep what they had.
//
// Failure: a file that cannot be found gives null and the debug-log line
// "ERROR: Cannot find texture: <name>"; a file that cannot be decoded
// (empty, truncated, corrupt, not an image) or a frame layout that does not
// fit the image gives null and an "ERROR: ..." line naming file and reason.
// Nothing of a failed load stays in `tex_list`. Without an open display the
// image is decoded and measured but nothing is uploaded (names stay 0).
//
// Size limit: each frame is uploaded at its power-of-two size, which must not
// exceed the GL context's GL_MAX_TEXTURE_SIZE on either side. A loaded image
// over it is scaled down to the limit (texture coordinates are fractions, so
// it draws the same picture, with less detail), with a warning naming both
// sizes; CreateTexture refuses such a size (null and an error line naming
// the size and the limit), since a blank texture is drawn into texel for
// texel. TextureWidth and TextureHeight report the size really uploaded.
//
// Cost: loading decodes the file once and uploads each frame straight from
// the decoded image (frame sheets through the unpack row length, no copy per
// frame); a mipmap chain adds a halving pass per level, about a third more
// pixels. The decoded image stays referenced by the texture (`pixmap`).
#pragma once

#include <string>
#include <vector>

#include "../core/list.h"
#include "../core/object.h"
#include "../platform/pixmap.h"
#include "texture_filter.h"

namespace kestrel {

class TBrush;

class TTexture : public TObject {
 public:
  // Flag bits.
  enum : int {
    kColor = 1,       // no effect of its own
    kAlpha = 2,       // alpha from brightness when the image has none; drawn blended
    kMasked = 4,      // black (0, 0, 0) becomes transparent; alpha test when drawn
    kMipmapped = 8,   // full mipmap chain; trilinear minification
    kClampU = 16,
    kClampV = 32,
    kSphereMap = 64,
    kCubeMap = 128,
  };

  // Every texture created or loaded, in creation order; the texture cache.
  static TList<TTexture> tex_list;

  std::string file;  // file name after the file search (may be the bare name)
  int flags = 0;     // the bits above, filters included
  int blend = 2;     // texture blend mode 0 to 5, 2 = modulate
  int coords = 0;    // 0: coordinate set 0; anything else: set 1
  float u_scale = 1.0f, v_scale = 1.0f;  // reciprocals of ScaleTexture's values
  float u_pos = 0.0f, v_pos = 0.0f;      // PositionTexture's values negated
  float angle = 0.0f;                    // degrees
  std::string file_abs;                  // absolute, '/'-separated; TextureName
  int width = 0, height = 0;             // frame 0 as uploaded (powers of two)
  Ref<TPixmap> pixmap;                   // the decoded RGBA image, kept after upload
  std::vector<unsigned> gltex = std::vector<unsigned>(1, 0u);  // one name per frame
  Ref<TPixmap> cube_pixmap[7];           // reserved for cube faces
  int no_frames = 1;
  int no_mipmaps = 0;  // index of the last uploaded mipmap level
  int cube_face = 0;
  int cube_mode = 1;

  TTexture();
  ~TTexture() override;

  // --- Creating, loading, freeing -------------------------------------------
  // Takes the texture out of `tex_list`, drops the pixmaps and deletes every
  // OpenGL name. The entries of `gltex` become 0 (the array keeps its length,
  // so a brush still drawing this texture binds nothing rather than reading
  // past the end). Returns 0.
  int FreeTexture();
  // A blank texture of `frames` frames of width x height, every texel 0
  // (transparent black) until drawn into. With `tex` the result goes into
  // that object (its old names are deleted first) and it is not listed again;
  // otherwise a new texture is appended to `tex_list`. Flags are used as given
  // (no filters). Null when a size or the frame count is below 1 or too large.
  static Ref<TTexture> CreateTexture(int width, int height, int flags = 1, int frames = 1,
                                     TTexture* tex = nullptr);
  // LoadAnimTexture(file, flags, 0, 0, 0, 1, tex). Reads PNG, JPEG, BMP, TGA
  // and GIF (first frame), whatever the extension; a form that does not load
  // (see platform/pixmap.h) gives null and an error line naming the file and
  // the reason.
  static Ref<TTexture> LoadTexture(const std::string& file, int flags = 1, TTexture* tex = nullptr);
  // Loads a sheet of frames: frame_width x frame_height cells (0 means the
  // image's width or height), `frame_count` of them from cell `first_frame`,
  // left to right then top to bottom. Frames past the last cell wrap round to
  // the first. Null (with a debug-log line) when the file is missing or bad,
  // a cell is larger than the image, first_frame is negative or frame_count
  // below 1.
  static Ref<TTexture> LoadAnimTexture(const std::string& file, int flags, int frame_width,
                                       int frame_height, int first_frame, int frame_count,
                                       TTexture* tex = nullptr);

  // --- Cube maps (cube_map.cpp) ----------------------------------------------
  // A blank cube map of six faces, each width x height made square as the
  // header comment says, every texel 0 (transparent black) until copied into.
  // With `tex` the result goes into that object (not listed again); otherwise
  // a new texture is appended to `tex_list`. Flags are used as given. Null,
  // with an error line, for a side below 1 or too large.
  static Ref<TTexture> CreateCubeMapTexture(int width, int height, int flags = 1 | kCubeMap,
                                            TTexture* tex = nullptr);
  // A cube map from a strip of six faces (see the header comment). Returns the
  // texture already in `tex_list` when one matches (TexInList) and is not
  // `tex`. Null, with a debug-log line, when the file is missing or bad.
  static Ref<TTexture> LoadCubeMapTexture(const std::string& file, int flags = 1 | kCubeMap,
                                          TTexture* tex = nullptr);
  // Store the face BackBufferToTex writes (0 to 5) and the coordinate
  // generation the renderer uses (1 reflection, 2 normal; another value
  // leaves the generation mode as the previous layer set it). Return 0.
  int SetCubeFace(int face);
  int SetCubeMode(int mode);
  // Copies the top-left of the back buffer into mipmap `level` of frame
  // `frame` (2D) or of face `cube_face` (cube map; `frame` is not used).
  // Copies nothing, with an error line, when there is no display, the texture
  // has no name (freed, or made without a display), the level is not one that
  // was uploaded, the frame does not exist or cube_face is outside 0 to 5.
  // Returns 0.
  int BackBufferToTex(int level = 0, int frame = 0);
  // Index of the last uploaded mipmap level.
  int CountMipmaps() const { return no_mipmaps; }
  // Size of an uploaded level (width or height halved `level` times, at least
  // 1); 0 for a level below 0 or above CountMipmaps.
  int MipmapWidth(int level) const;
  int MipmapHeight(int level) const;

  // An image already decoded (one embedded in a model file) as a one-frame
  // texture, with the flags and filters LoadTexture applies; `name` is kept
  // as the file name. Appended to `tex_list` like a loaded file. Null for a
  // null image.
  static Ref<TTexture> LoadTexturePixmap(TPixmap* image, const std::string& name, int flags = 1,
                                         TTexture* tex = nullptr);

  // --- Drawing settings (stored only; the renderer applies them) -------------
  int TextureBlend(int new_blend);
  int TextureCoords(int new_coords);
  // Stores 1/u and 1/v; a 0 leaves that axis as it was (it has no reciprocal).
  int ScaleTexture(float u, float v);
  int PositionTexture(float u, float v);
  int RotateTexture(float new_angle);
  int TextureWidth() const { return width; }
  int TextureHeight() const { return height; }
  std::string TextureName() const { return file_abs; }
  // The texture in that slot of the brush (the object itself); null for an
  // empty slot, a null brush or an index outside 0 to 7.
  static Ref<TTexture> GetBrushTexture(TBrush* brush, int index = 0);
  // OpenGL name of a frame; 0 when there is none.
  unsigned GLName(int frame = 0) const;

  // --- Filters ---------------------------------------------------------------
  // Appends a rule: files whose name contains `text` get `flags` added at load.
  static int TextureFilter(const std::string& text, int flags);
  // Removes every rule, the default one included.
  static int ClearTextureFilters();
  // ORs the flags of every rule whose text occurs in `file` into `flags`.
  int FilterFlags();
  // `flags` with the flags of every rule whose text occurs in `file` added.
  static int FilteredFlags(const std::string& file, int flags);

  // --- Helpers of the loaders ------------------------------------------------
  // 1 when `file` names a readable file, trying the bare name (the part after
  // the last '\' and then the last '/') in the working directory second; on
  // that second success `file` becomes the bare name. 0 otherwise, with the
  // line "ERROR: Cannot find texture: <bare name>" on the debug log.
  static int FileFind(std::string& file);
  // `file` joined to the working directory unless it is already absolute (it
  // contains ':' or starts with '/' or '\'); backslashes become '/'.
  static std::string FileAbs(const std::string& file);
  // First texture of `tex_list` with the same file, flags, blend, scale,
  // position and angle as this one (the coordinate set is not compared); null
  // when none. May be this texture itself.
  Ref<TTexture> TexInList();
  // The pixmap itself when both sides are powers of two, else a copy resized
  // up to the next powers of two.
  static Ref<TPixmap> AdjustPixmap(TPixmap* p);
  // The GL context's largest texture side (GL_MAX_TEXTURE_SIZE); 0 when no
  // display is open (nothing is uploaded then, so no limit applies).
  static int MaxTextureSize();
  // The size a w x h frame is uploaded at: each side rounded up to a power
  // of two, then, when that is over MaxTextureSize or has more than
  // TPixmap::kMaxPixels pixels, either scaled down to fit (may_shrink, with a
  // warning) or refused (false, with an error). Messages start with `command`
  // and name `name` when it is not empty, the size and the limit.
  static bool UploadSize(int w, int h, bool may_shrink, const std::string& command, const std::string& name,
                         int& out_w, int& out_h);
  // The RGBA pixels a loaded image is uploaded from, after the alpha and
  // mask flags; null when memory runs out.
  static Ref<TPixmap> PreparePixmap(TPixmap* image, int flags);
  // Smallest power of two >= n, at least 1.
  static int Pow2Size(int n);
  // A new RGBA pixmap with the colour copied and alpha = (r + g + b) / 3,
  // truncated.
  static Ref<TPixmap> ApplyAlpha(TPixmap* p);

 private:
  // Uploads one frame, resized to frame_w x frame_h (from UploadSize), and
  // its mipmaps into gltex[frame].
  void UploadFrame(TPixmap* frame_pixmap, int frame, int frame_w, int frame_h);
  // Deletes every OpenGL name this texture holds and zeroes the entries.
  void DeleteNames();
  // Makes this texture one cube map from the six face_w x face_h windows
  // along the top of `strip`, each scaled to a power-of-two square.
  void UploadCubeFaces(TPixmap* strip, int face_w, int face_h);
};

}  // namespace kestrel
