#include "pixmap.h"

#include "gl.h"
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../core/debug_log.h"
#include "../math/lanes.h"

// The SSE2 loop follows the build's lane variant.
#if KESTREL_LANES_SSE2
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared first; jerror.h needs jpeglib.h.
#include <jpeglib.h>
#include <jerror.h>

// stb_image, compiled here for the three formats it reads for the engine and
// kept private to this file. Its own cap on a side matches the engine's.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 32768
#include <stb/stb_image.h>

namespace kestrel {

int PixelFormatBytes(int format) {
  switch (format) {
    case PF_A8:
    case PF_I8: return 1;
    case PF_RGB888:
    case PF_BGR888: return 3;
    case PF_RGBX8888:
    case PF_RGBA8888:
    case PF_BGRA8888: return 4;
    default: return 0;
  }
}

bool PixelFormatHasAlpha(int format) {
  return format == PF_A8 || format == PF_RGBA8888 || format == PF_BGRA8888;
}

namespace {

[[noreturn]] void Fail(std::string_view name, std::string_view reason) {
  std::string msg = "Cannot decode image '";
  msg.append(name).append("': ").append(reason);
  throw std::runtime_error(msg);
}

bool SizeAllowed(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && w <= TPixmap::kMaxSide && h <= TPixmap::kMaxSide &&
         w * h <= TPixmap::kMaxPixels;
}

// Relaxed: a budget change needs no ordering with anything else, and a
// decode that races with one may use either value.
std::atomic<std::int64_t> pixel_budget{TPixmap::kDefaultPixelBudget};

// The size check every decoder makes from the header, before it allocates:
// writes the reason into `why` and returns true when a w x h image may not be
// decoded. Plain C style, since the PNG and JPEG decoders cannot throw.
bool RefuseDecodeSize(std::int64_t w, std::int64_t h, char* why, std::size_t n) {
  if (!SizeAllowed(w, h)) {
    std::snprintf(why, n, "image size %" PRId64 " x %" PRId64 " out of range", w, h);
    return true;
  }
  const std::int64_t budget = pixel_budget.load(std::memory_order_relaxed);
  if (w * h > budget) {
    std::snprintf(why, n, "%" PRId64 " x %" PRId64 " is over the pixel budget of %" PRId64 " pixels",
                  w, h, budget);
    return true;
  }
  return false;
}

// What a decoder hands back. Plain data only: the decoders below leave by
// longjmp on error, which must not skip any destructor, so every allocation
// they make is parked here and freed by the C++ caller in every case.
struct RawImage {
  std::uint8_t* pixels = nullptr;  // malloc'd, width * height * 4 bytes
  void* scratch = nullptr;         // malloc'd helper block (row pointers)
  int width = 0, height = 0;
  int format = PF_NONE;
  char error[JMSG_LENGTH_MAX + 64] = {};
};

// Frees whatever a decoder left in a RawImage unless ownership was taken.
struct RawImageGuard {
  RawImage& raw;
  ~RawImageGuard() {
    std::free(raw.pixels);
    std::free(raw.scratch);
  }
};

// --- PNG ---------------------------------------------------------------------

struct PngJob {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  RawImage* out;
  png_structp png;
  png_infop info;
};

void PngError(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->out->error, sizeof job->out->error, "%s", msg);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep dst, std::size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->size - job->pos) png_error(png, "file ends before the image does");
  std::memcpy(dst, job->data + job->pos, n);
  job->pos += n;
}

// C style on purpose: libpng leaves through longjmp from inside its calls, so
// this function holds no object with a destructor and keeps its state in
// `job` (not in locals that change after setjmp).
bool DecodePngRaw(PngJob* job) {
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, PngError, PngWarning);
  if (!job->png) {
    std::snprintf(job->out->error, sizeof job->out->error, "out of memory");
    return false;
  }
  job->info = png_create_info_struct(job->png);
  if (!job->info) {
    png_destroy_read_struct(&job->png, nullptr, nullptr);
    std::snprintf(job->out->error, sizeof job->out->error, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(job->png))) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  png_set_read_fn(job->png, job, PngRead);
  {
    // Each side alone may not pass the budget (nor the largest side), so a
    // header for 1 x 100000000 stops inside png_read_info.
    const std::int64_t side = std::min<std::int64_t>(TPixmap::kMaxSide, pixel_budget.load(std::memory_order_relaxed));
    png_set_user_limits(job->png, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side));
  }
  // No chunk in a file can be longer than the file: a length field that claims
  // more (a 57-byte file whose tEXt says 2 GB) is refused when its header is
  // read, instead of libpng first allocating what it claims. IDAT streams and
  // is not bound by this.
  png_set_chunk_malloc_max(job->png, std::max<std::size_t>(job->size, 4096));
  // Text, sPLT and unknown chunks are the ones libpng keeps a list of; a
  // file of nothing but tiny ones would otherwise grow that list without end.
  png_set_chunk_cache_max(job->png, 64);
  // Only the header, palette, transparency and image data make a texture; the
  // rest is stepped over without being decompressed or stored, so a huge or
  // broken ancillary chunk costs only the reading of its bytes.
  static constexpr png_byte kUnused[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, kUnused, static_cast<int>(sizeof kUnused / 5));
  png_read_info(job->png, job->info);

  const png_uint_32 w = png_get_image_width(job->png, job->info);
  const png_uint_32 h = png_get_image_height(job->png, job->info);
  const int depth = png_get_bit_depth(job->png, job->info);
  const int type = png_get_color_type(job->png, job->info);
  const int channels = png_get_channels(job->png, job->info);
  if (RefuseDecodeSize(w, h, job->out->error, sizeof job->out->error)) png_longjmp(job->png, 1);
  // Deflate cannot shrink data by more than about 1032:1, so a header that
  // claims more pixels than the file could hold is corrupt; refusing it here
  // avoids a huge allocation for a few bytes of garbage.
  const std::uint64_t raw_bytes =
      std::uint64_t{h} * ((std::uint64_t{w} * channels * depth + 7) / 8 + 1);
  if (raw_bytes / 1032 > job->size) png_error(job->png, "file too short for its image size");

  const bool has_trns = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns;
  if (depth == 16) png_set_scale_16(job->png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
  if (has_trns) png_set_tRNS_to_alpha(job->png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job->png);
  if (!alpha) png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  if (png_get_rowbytes(job->png, job->info) != std::size_t{w} * 4)
    png_error(job->png, "unexpected row layout");

  const std::size_t pitch = std::size_t{w} * 4;
  job->out->pixels = static_cast<std::uint8_t*>(std::malloc(pitch * h));
  job->out->scratch = std::malloc(sizeof(png_bytep) * h);
  if (!job->out->pixels || !job->out->scratch) png_error(job->png, "out of memory");
  auto** rows = static_cast<png_bytep*>(job->out->scratch);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = job->out->pixels + pitch * y;
  png_read_image(job->png, rows);
  png_read_end(job->png, nullptr);
  png_destroy_read_struct(&job->png, &job->info, nullptr);

  job->out->width = static_cast<int>(w);
  job->out->height = static_cast<int>(h);
  job->out->format = alpha ? PF_RGBA8888 : PF_RGBX8888;
  return true;
}

// --- JPEG --------------------------------------------------------------------

struct JpegJob {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  const std::uint8_t* data;
  std::size_t size;
  RawImage* out;
  bool created;
};

JpegJob* JobOf(j_common_ptr c) {
  // err is the first member after cinfo; recover the job from the manager.
  return reinterpret_cast<JpegJob*>(reinterpret_cast<char*>(c->err) - offsetof(JpegJob, err));
}

void JpegErrorExit(j_common_ptr c) {
  JpegJob* job = JobOf(c);
  char text[JMSG_LENGTH_MAX];
  (*c->err->format_message)(c, text);
  std::snprintf(job->out->error, sizeof job->out->error, "%s", text);
  std::longjmp(job->jump, 1);
}

// libjpeg only warns when the data stops early (the file ends, a marker
// comes where entropy-coded data should go on, a restart marker is missing)
// and fills the rest with grey; a texture made of half an image is worse than
// none, so those are fatal. Other warnings (stray bytes before a marker and
// the like) are recoverable.
void JpegEmitMessage(j_common_ptr c, int level) {
  if (level < 0) {
    const int code = c->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC) JpegErrorExit(c);
    ++c->err->num_warnings;
  }
}

// A progressive file may hold any number of scans, and each scan costs a pass
// over every block of its components however few bytes it has: a 10 kB file
// of 5000 tiny scans keeps libjpeg busy for minutes. Encoders write 10 scans
// for colour (libjpeg's default script) and rarely more than a few dozen
// when they search for the smallest file, so 100 leaves ample room.
constexpr int kMaxJpegScans = 100;

// libjpeg calls this between passes and, while a progressive file's scans
// are read in, once per scan row; input_scan_number counts the scans so far.
void JpegProgress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > kMaxJpegScans) {
    JpegJob* job = JobOf(c);
    std::snprintf(job->out->error, sizeof job->out->error, "more than %d progressive scans",
                  kMaxJpegScans);
    std::longjmp(job->jump, 1);
  }
}

// Huffman coding spends at least one bit on every 8 x 8 block of a component
// (its DC code), so a file has at least blocks / 8 bytes for its largest
// component; half that is the floor, for margin. Arithmetic coding has no
// such floor and is left to the pixel budget.
bool JpegTooShort(const jpeg_decompress_struct& c, std::size_t size) {
  if (c.arith_code) return false;
  std::uint64_t blocks = 0;
  for (int i = 0; i < c.num_components; ++i)
    blocks = std::max<std::uint64_t>(
        blocks, std::uint64_t{c.comp_info[i].width_in_blocks} * c.comp_info[i].height_in_blocks);
  return blocks / 16 > size;
}

void JpegOutputMessage(j_common_ptr) {}

// C style for the same reason as DecodePngRaw.
bool DecodeJpegRaw(JpegJob* job) {
  std::memset(&job->cinfo, 0, sizeof job->cinfo);
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = JpegErrorExit;
  job->err.emit_message = JpegEmitMessage;
  job->err.output_message = JpegOutputMessage;
  job->created = false;
  if (setjmp(job->jump)) {
    if (job->created) jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  job->progress.progress_monitor = JpegProgress;  // after the create, which clears cinfo
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, job->data, static_cast<unsigned long>(job->size));
  jpeg_read_header(&job->cinfo, TRUE);
  const bool cmyk = job->cinfo.jpeg_color_space == JCS_CMYK || job->cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg-turbo writes RGBA with alpha 255 directly, so no second pass.
  job->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(&job->cinfo);
  if (RefuseDecodeSize(job->cinfo.output_width, job->cinfo.output_height, job->out->error,
                       sizeof job->out->error)) {
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  if (JpegTooShort(job->cinfo, job->size)) {
    std::snprintf(job->out->error, sizeof job->out->error, "file too short for its image size");
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  jpeg_start_decompress(&job->cinfo);
  if (job->cinfo.output_components != 4) {
    std::snprintf(job->out->error, sizeof job->out->error, "unexpected colour layout");
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  const std::size_t w = job->cinfo.output_width, h = job->cinfo.output_height;
  const std::size_t pitch = w * 4;
  job->out->pixels = static_cast<std::uint8_t*>(std::malloc(pitch * h));
  if (!job->out->pixels) {
    std::snprintf(job->out->error, sizeof job->out->error, "out of memory");
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  JSAMPROW rows[16];
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    const JDIMENSION first = job->cinfo.output_scanline;
    JDIMENSION n = std::min<JDIMENSION>(16, job->cinfo.output_height - first);
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = job->out->pixels + pitch * (first + i);
    if (jpeg_read_scanlines(&job->cinfo, rows, n) == 0) {
      // Only a suspending source returns no rows; the memory source never
      // does, but a loop that cannot advance must not spin.
      std::snprintf(job->out->error, sizeof job->out->error, "decoder stopped before the last row");
      jpeg_destroy_decompress(&job->cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&job->cinfo);
  const bool adobe = job->cinfo.saw_Adobe_marker != 0;
  jpeg_destroy_decompress(&job->cinfo);

  if (cmyk) {
    // Adobe writes CMYK inverted (255 = no ink); others write it plain.
    std::uint8_t* p = job->out->pixels;
    for (std::size_t i = 0; i < w * h; ++i, p += 4) {
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = static_cast<std::uint8_t>(c * k / 255);
      p[1] = static_cast<std::uint8_t>(m * k / 255);
      p[2] = static_cast<std::uint8_t>(y * k / 255);
      p[3] = 255;
    }
  }
  job->out->width = static_cast<int>(w);
  job->out->height = static_cast<int>(h);
  job->out->format = PF_RGBX8888;
  return true;
}

// --- BMP ---------------------------------------------------------------------

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// SDL's reader checks its reads but trusts the header's size, so a corrupt
// header could ask for gigabytes; the size is checked here first.
void CheckBmpHeader(std::span<const std::uint8_t> b, std::string_view name) {
  if (b.size() < 18) Fail(name, "truncated BMP header");
  const std::uint32_t header = Le32(b.data() + 14);
  // The fields read below: sizes and bit count (and compression in the
  // Windows headers of 40 bytes and more).
  if (b.size() < (header == 12 ? 26u : 34u)) Fail(name, "truncated BMP header");
  std::int64_t w, h;
  if (header == 12) {
    w = b[18] | b[19] << 8;
    h = b[20] | b[21] << 8;
  } else {
    w = static_cast<std::int32_t>(Le32(b.data() + 18));
    h = static_cast<std::int32_t>(Le32(b.data() + 22));
  }
  if (h < 0) h = -h;  // top-down rows
  char why[128];
  if (RefuseDecodeSize(w, h, why, sizeof why)) Fail(name, why);
  // Uncompressed rows have a known size; SDL would accept a file that stops
  // inside the last row's padding, so the whole pixel block is required here.
  const std::uint32_t bits = header == 12 ? (b[24] | b[25] << 8) : (b[28] | b[29] << 8);
  const std::uint32_t compression = header == 12 ? 0 : Le32(b.data() + 30);
  if (compression == 0 || compression == 3) {
    const std::int64_t row = (w * bits + 31) / 32 * 4;
    if (static_cast<std::int64_t>(b.size()) < std::int64_t{Le32(b.data() + 10)} + row * h)
      Fail(name, "truncated BMP pixel data");
  }
}

Ref<TPixmap> DecodeStb(std::span<const std::uint8_t> bytes, std::string_view name, bool mirror);

// 24-bit uncompressed, the form paint programs save by default, converted
// in one pass: stb_image reads it a byte at a time and then swaps the rows of
// a bottom-up file byte by byte, which took 1.5x the time of stb_image called
// from a file of its own (texture_bench, 2048 x 2048). The caller has checked
// the size and that the file holds every row.
Ref<TPixmap> DecodeBmp24(std::span<const std::uint8_t> b, std::string_view name) {
  const std::int64_t w = static_cast<std::int32_t>(Le32(b.data() + 18));
  const std::int64_t raw_h = static_cast<std::int32_t>(Le32(b.data() + 22));
  const std::int64_t h = raw_h < 0 ? -raw_h : raw_h;
  Ref<TPixmap> p = TPixmap::Allocate(static_cast<int>(w), static_cast<int>(h), PF_RGBX8888, false);
  if (!p) Fail(name, "out of memory");
  const std::size_t row = static_cast<std::size_t>(w * 3 + 3) & ~std::size_t{3};
  const std::uint8_t* base = b.data() + Le32(b.data() + 10);
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* s = base + row * static_cast<std::size_t>(raw_h < 0 ? y : h - 1 - y);
    std::uint8_t* d = p->Row(static_cast<int>(y));
    for (std::int64_t x = 0; x < w; ++x, s += 3, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
  }
  return p;
}

// SDL reads the run-length forms, which stb_image does not, and the 12-byte
// OS/2 header, whose colour table stb_image takes for four entries shorter
// than it is; stb_image reads the rest (the BITFIELDS and V4/V5 forms SDL
// refuses among them).
Ref<TPixmap> DecodeBmp(std::span<const std::uint8_t> bytes, std::string_view name) {
  CheckBmpHeader(bytes, name);
  const std::uint32_t header = Le32(bytes.data() + 14);
  const std::uint32_t bits = header == 12 ? (bytes[24] | bytes[25] << 8) : (bytes[28] | bytes[29] << 8);
  const std::uint32_t compression = header == 12 ? 0 : Le32(bytes.data() + 30);
  if (compression == 4 || compression == 5) Fail(name, "BMP holding a JPEG or PNG stream is not supported");
  if (header != 12 && compression != 1 && compression != 2) {
    if (compression != 0 && compression != 3) Fail(name, "unknown BMP compression " + std::to_string(compression));
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
      Fail(name, std::to_string(bits) + "-bit BMP is not supported");
    if (bits == 24 && compression == 0) return DecodeBmp24(bytes, name);
    return DecodeStb(bytes, name, false);
  }
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) Fail(name, "file too large");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) Fail(name, SDL_GetError());
  SurfacePtr loaded(SDL_LoadBMP_RW(rw, 1));
  if (!loaded) Fail(name, SDL_GetError());
  const bool alpha = loaded->format->Amask != 0;
  SurfacePtr rgba(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
  if (!rgba) Fail(name, SDL_GetError());
  loaded.reset();
  Ref<TPixmap> p = TPixmap::Allocate(rgba->w, rgba->h, alpha ? PF_RGBA8888 : PF_RGBX8888, false);
  if (!p) Fail(name, "BMP size out of range");
  if (SDL_MUSTLOCK(rgba.get())) SDL_LockSurface(rgba.get());
  const auto* src = static_cast<const std::uint8_t*>(rgba->pixels);
  for (int y = 0; y < rgba->h; ++y) {
    std::uint8_t* dst = p->Row(y);
    std::memcpy(dst, src + static_cast<std::ptrdiff_t>(y) * rgba->pitch,
                static_cast<std::size_t>(rgba->w) * 4);
    if (!alpha)
      for (int x = 0; x < rgba->w; ++x) dst[x * 4 + 3] = 255;
  }
  if (SDL_MUSTLOCK(rgba.get())) SDL_UnlockSurface(rgba.get());
  return p;
}

// --- TGA and GIF (and BMP but its run-length forms), by stb_image --------

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// TGA has no signature, so a file is taken for one only when every header
// field holds a value the format allows for one of the forms read here; the
// function returns false for anything else (the caller then says "not an
// image"). For a TGA it checks the size against the budget and that the data
// holds every pixel: stb_image reads zeros past the end of its input, which
// would turn a cut file into an image with a black bottom.
bool CheckTga(std::span<const std::uint8_t> b, std::string_view name) {
  if (b.size() < 18) return false;
  const unsigned id_len = b[0], map_type = b[1], type = b[2];
  const std::uint32_t map_len = Le16(b.data() + 5), map_bits = b[7];
  const std::int64_t w = Le16(b.data() + 12), h = Le16(b.data() + 14);
  const unsigned bits = b[16], desc = b[17];
  const unsigned kind = type & 7;  // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length
  if ((type & ~8u) != kind || kind < 1 || kind > 3 || map_type > 1 || (desc & 0xC0) != 0) return false;
  if (kind == 1 && (map_type != 1 || bits != 8 || map_len == 0 ||
                    (map_bits != 8 && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32)))
    return false;
  if (kind == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  if (kind == 3 && bits != 8 && bits != 16) return false;
  if (w == 0 || h == 0) return false;
  // stb_image skips that many bytes rather than entries before the map.
  if (kind == 1 && Le16(b.data() + 3) != 0)
    Fail(name, "TGA colour map not starting at entry 0 is not supported");
  char why[128];
  if (RefuseDecodeSize(w, h, why, sizeof why)) Fail(name, why);
  const std::size_t bpp = (bits + 7) / 8;
  std::size_t pos = 18 + id_len + (map_type ? map_len * ((map_bits + 7) / 8) : 0);
  const std::uint64_t pixels = static_cast<std::uint64_t>(w * h);
  if (pos > b.size()) Fail(name, "truncated TGA header");
  if ((type & 8) == 0) {
    if ((b.size() - pos) / bpp < pixels) Fail(name, "truncated TGA pixel data");
    return true;
  }
  // Run-length packets: a count byte, then one pixel to repeat or that many
  // literal pixels. One step per packet, and every packet is at least two
  // bytes, so the walk is bounded by the file's size.
  for (std::uint64_t done = 0; done < pixels;) {
    if (pos >= b.size()) Fail(name, "truncated TGA pixel data");
    const unsigned head = b[pos++];
    const std::size_t count = (head & 127) + 1;
    const std::size_t need = (head & 128) ? bpp : count * bpp;
    if (b.size() - pos < need) Fail(name, "truncated TGA pixel data");
    pos += need;
    done += count;
  }
  return true;
}

// Walks a GIF's blocks up to the end of its first image's data. stb_image
// takes the end of the input for the end of the data and leaves the rest of
// the frame blank, so a cut file is refused here; the size check comes from
// the logical screen, which is what stb_image allocates (nine bytes a pixel).
void CheckGif(std::span<const std::uint8_t> b, std::string_view name) {
  if (b.size() < 13) Fail(name, "truncated GIF header");
  char why[128];
  if (RefuseDecodeSize(Le16(b.data() + 6), Le16(b.data() + 8), why, sizeof why)) Fail(name, why);
  std::size_t pos = 13;
  if (b[10] & 0x80) pos += 3u << ((b[10] & 7) + 1);
  // Data sub-blocks: a length byte, that many bytes, until a zero length.
  const auto skip_blocks = [&] {
    for (;;) {
      if (pos >= b.size()) Fail(name, "truncated GIF data");
      const std::size_t n = b[pos++];
      if (n == 0) return;
      if (b.size() - pos < n) Fail(name, "truncated GIF data");
      pos += n;
    }
  };
  for (;;) {
    if (pos >= b.size()) Fail(name, "truncated GIF data");
    const std::uint8_t tag = b[pos++];
    if (tag == 0x21) {  // extension: label, then sub-blocks
      if (pos >= b.size()) Fail(name, "truncated GIF data");
      ++pos;
      skip_blocks();
    } else if (tag == 0x2C) {  // image: descriptor, local table, code size, data
      if (b.size() - pos < 10) Fail(name, "truncated GIF data");
      const std::uint8_t flags = b[pos + 8];
      pos += 9;
      if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
      if (pos >= b.size()) Fail(name, "truncated GIF data");
      ++pos;  // LZW minimum code size
      skip_blocks();
      return;
    } else if (tag == 0x3B) {
      Fail(name, "GIF without an image");
    } else {
      Fail(name, "corrupt GIF block");
    }
  }
}

// Decodes with stb_image into a pixmap that adopts stb's block (malloc'd, as
// TPixmap frees it), so the engine adds no pass. Sizes were checked by the
// caller from the header; stb_image's info call reads the same header and
// its answer is checked again before the pixels are allocated. `mirror`
// flips each row, for the right-to-left TGA origins stb_image ignores.
Ref<TPixmap> DecodeStb(std::span<const std::uint8_t> bytes, std::string_view name, bool mirror) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) Fail(name, "file too large");
  const int n = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), n, &w, &h, &comp)) Fail(name, stbi_failure_reason());
  char why[128];
  // The info call gives a top-down BMP's height as the header has it, negative.
  if (RefuseDecodeSize(w, h < 0 ? -std::int64_t{h} : h, why, sizeof why)) Fail(name, why);
  std::unique_ptr<stbi_uc, StbFree> px(stbi_load_from_memory(bytes.data(), n, &w, &h, &comp, 4));
  if (!px) Fail(name, stbi_failure_reason());
  if (RefuseDecodeSize(w, h, why, sizeof why)) Fail(name, why);
  if (mirror) {
    auto* row = reinterpret_cast<std::uint32_t*>(px.get());
    for (int y = 0; y < h; ++y, row += w) std::reverse(row, row + w);
  }
  const int format = comp == 2 || comp == 4 ? PF_RGBA8888 : PF_RGBX8888;
  std::uint8_t* raw = px.release();
  return TPixmap::Adopt(w, h, format, raw);
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::vector<std::uint8_t> ReadWholeFile(std::string_view path) {
  const std::string file(path);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path, std::strerror(errno));
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(path, std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

// --- TPixmap -----------------------------------------------------------------

TPixmap::TPixmap(int width, int height, int pitch, int format, std::uint8_t* pixels,
                 std::uint8_t* owned, Ref<TPixmap> parent)
    : width_(width), height_(height), pitch_(pitch), format_(format), pixels_(pixels),
      owned_(owned), parent_(std::move(parent)) {}

TPixmap::~TPixmap() { std::free(owned_); }

Ref<TPixmap> TPixmap::Allocate(int width, int height, int format, bool zeroed) {
  const int bpp = PixelFormatBytes(format);
  if (bpp == 0 || !SizeAllowed(width, height)) return nullptr;
  const std::size_t pitch = static_cast<std::size_t>(width) * bpp;
  auto* px = static_cast<std::uint8_t*>(zeroed ? std::calloc(pitch * height, 1)
                                               : std::malloc(pitch * height));
  if (!px) return nullptr;
  return Ref<TPixmap>(new TPixmap(width, height, static_cast<int>(pitch), format, px, px, nullptr));
}

Ref<TPixmap> TPixmap::Adopt(int width, int height, int format, std::uint8_t* pixels) {
  const int bpp = PixelFormatBytes(format);
  return Ref<TPixmap>(new TPixmap(width, height, width * bpp, format, pixels, pixels, nullptr));
}

Ref<TPixmap> TPixmap::CreatePixmap(int width, int height, int format) {
  return Allocate(width, height, format, true);
}

std::int64_t TPixmap::SetPixelBudget(std::int64_t pixels) {
  if (pixels < 1) {
    LogError("SetImagePixelBudget: a budget below 1 pixel would refuse every image; kept ",
             std::to_string(PixelBudget()));
    return PixelBudget();
  }
  if (pixels > kMaxPixels) {
    LogWarning("SetImagePixelBudget: budget capped at the largest image size, ", std::to_string(kMaxPixels));
    pixels = kMaxPixels;
  }
  pixel_budget.store(pixels, std::memory_order_relaxed);
  return pixels;
}

std::int64_t TPixmap::PixelBudget() { return pixel_budget.load(std::memory_order_relaxed); }

Ref<TPixmap> TPixmap::LoadPixmap(std::string_view path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  return DecodePixmap(bytes, path);
}

Ref<TPixmap> TPixmap::DecodePixmap(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (bytes.empty()) Fail(name, "empty file");
  const auto starts_with = [&](const std::uint8_t* sig, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), sig, n) == 0;
  };
  static constexpr std::uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF};
  static constexpr std::uint8_t kBmp[2] = {'B', 'M'};
  static constexpr std::uint8_t kGif87[6] = {'G', 'I', 'F', '8', '7', 'a'};
  static constexpr std::uint8_t kGif89[6] = {'G', 'I', 'F', '8', '9', 'a'};

  RawImage raw;
  RawImageGuard guard{raw};
  bool ok;
  if (starts_with(kPngSignature, 8)) {
    PngJob job{bytes.data(), bytes.size(), 0, &raw, nullptr, nullptr};
    ok = DecodePngRaw(&job);
  } else if (starts_with(kJpeg, 3)) {
    auto job = std::make_unique<JpegJob>();
    job->data = bytes.data();
    job->size = bytes.size();
    job->out = &raw;
    ok = DecodeJpegRaw(job.get());
  } else if (starts_with(kBmp, 2)) {
    return DecodeBmp(bytes, name);
  } else if (starts_with(kGif87, 6) || starts_with(kGif89, 6)) {
    CheckGif(bytes, name);
    return DecodeStb(bytes, name, false);
  } else if (CheckTga(bytes, name)) {
    return DecodeStb(bytes, name, (bytes[17] & 0x10) != 0);
  } else {
    Fail(name, "not a PNG, JPEG, BMP, TGA or GIF image");
  }
  if (!ok) Fail(name, raw.error[0] ? raw.error : "decoder failed");
  std::uint8_t* px = std::exchange(raw.pixels, nullptr);
  return Ref<TPixmap>(new TPixmap(raw.width, raw.height, raw.width * 4, raw.format, px, px, nullptr));
}

Ref<TPixmap> TPixmap::ConvertRGBA() {
  if (format_ == PF_RGBA8888) return Ref<TPixmap>(this);
  if (format_ == PF_RGBX8888) {
    // The bytes already read as opaque RGBA: a view with the other label.
    Ref<TPixmap> owner = parent_ ? parent_ : Ref<TPixmap>(this);
    return Ref<TPixmap>(new TPixmap(width_, height_, pitch_, PF_RGBA8888, pixels_, nullptr, owner));
  }
  Ref<TPixmap> out = Allocate(width_, height_, PF_RGBA8888, false);
  if (!out) return nullptr;
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* s = Row(y);
    std::uint8_t* d = out->Row(y);
    for (int x = 0; x < width_; ++x, d += 4) {
      switch (format_) {
        case PF_A8: d[0] = d[1] = d[2] = 255, d[3] = s[0], s += 1; break;
        case PF_I8: d[0] = d[1] = d[2] = s[0], d[3] = 255, s += 1; break;
        case PF_RGB888: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255, s += 3; break;
        case PF_BGR888: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255, s += 3; break;
        case PF_BGRA8888: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3], s += 4; break;
        default: break;
      }
    }
  }
  return out;
}

Ref<TPixmap> TPixmap::Window(int x, int y, int w, int h) {
  if (w < 1 || h < 1 || x < 0 || y < 0 || x > width_ - w || y > height_ - h) return nullptr;
  Ref<TPixmap> owner = parent_ ? parent_ : Ref<TPixmap>(this);
  std::uint8_t* origin = pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_ +
                         static_cast<std::ptrdiff_t>(x) * BytesPerPixel();
  return Ref<TPixmap>(new TPixmap(w, h, pitch_, format_, origin, nullptr, owner));
}

namespace {

// Halving (or keeping) each side: the average of the 1, 2 or 4 source pixels,
// rounded. This is what bilinear sampling with aligned centres gives for an
// exact 2:1 step, written without the weights.
void HalveInto(const TPixmap& src, TPixmap& dst, int fx, int fy) {
  const int bpp = src.BytesPerPixel();
  const int n = fx * fy;
  for (int y = 0; y < dst.Height(); ++y) {
    const std::uint8_t* r0 = src.Row(y * fy);
    const std::uint8_t* r1 = src.Row(y * fy + fy - 1);
    std::uint8_t* d = dst.Row(y);
    if (n == 4 && bpp == 4) {
      // The mipmap case, which dominates the cost of a mipmapped upload.
      int x = 0;
#if KESTREL_LANES_SSE2
      // Four output pixels per step: each channel widened to 16 bits, the
      // two rows and then the two neighbours added, (sum + 2) / 4 packed back.
      const __m128i zero = _mm_setzero_si128();
      const __m128i two = _mm_set1_epi16(2);
      for (; x + 4 <= dst.Width(); x += 4, d += 16) {
        __m128i sum[2];
        for (int half = 0; half < 2; ++half) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + (x + 2 * half) * 8));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + (x + 2 * half) * 8));
          const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
          const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
          // lo holds source pixels 0 and 1, hi pixels 2 and 3; pair them up.
          const __m128i pairs = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
          sum[half] = _mm_srli_epi16(_mm_add_epi16(pairs, two), 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(sum[0], sum[1]));
      }
#endif
      // The rest, four bytes at a time with each channel in a 16-bit lane
      // (4 * 255 + 2 fits).
      constexpr std::uint32_t kLanes = 0x00FF00FFu;
      for (; x < dst.Width(); ++x, d += 4) {
        std::uint32_t p[4];
        std::memcpy(&p[0], r0 + x * 8, 8);
        std::memcpy(&p[2], r1 + x * 8, 8);
        const std::uint32_t lo =
            (p[0] & kLanes) + (p[1] & kLanes) + (p[2] & kLanes) + (p[3] & kLanes) + 0x00020002u;
        const std::uint32_t hi = ((p[0] >> 8) & kLanes) + ((p[1] >> 8) & kLanes) +
                                 ((p[2] >> 8) & kLanes) + ((p[3] >> 8) & kLanes) + 0x00020002u;
        const std::uint32_t out = ((lo >> 2) & kLanes) | (((hi >> 2) & kLanes) << 8);
        std::memcpy(d, &out, 4);
      }
    } else if (n == 4) {
      for (int x = 0; x < dst.Width(); ++x) {
        const std::uint8_t* a = r0 + x * 2 * bpp;
        const std::uint8_t* b = r1 + x * 2 * bpp;
        for (int c = 0; c < bpp; ++c)
          *d++ = static_cast<std::uint8_t>((a[c] + a[c + bpp] + b[c] + b[c + bpp] + 2) >> 2);
      }
    } else if (n == 2) {
      const int step = fx == 2 ? bpp : 0;
      for (int x = 0; x < dst.Width(); ++x) {
        const std::uint8_t* a = r0 + x * fx * bpp;
        const std::uint8_t* b = r1 + x * fx * bpp;
        for (int c = 0; c < bpp; ++c)
          *d++ = static_cast<std::uint8_t>((a[c] + (fy == 2 ? b[c] : a[c + step]) + 1) >> 1);
      }
    } else {
      std::memcpy(d, r0, static_cast<std::size_t>(dst.Width()) * bpp);
    }
  }
}

struct Tap {
  int i0, i1, w1;  // w1: weight of i1 out of 256
};

std::vector<Tap> MakeTaps(int src, int dst) {
  std::vector<Tap> taps(static_cast<std::size_t>(dst));
  for (int d = 0; d < dst; ++d) {
    double s = (d + 0.5) * src / dst - 0.5;
    if (s < 0) s = 0;
    int i0 = static_cast<int>(s);
    if (i0 > src - 1) i0 = src - 1;
    const int i1 = std::min(i0 + 1, src - 1);
    const int w1 = static_cast<int>((s - i0) * 256.0 + 0.5);
    taps[static_cast<std::size_t>(d)] = {i0, i1, std::clamp(w1, 0, 256)};
  }
  return taps;
}

}  // namespace

Ref<TPixmap> TPixmap::Resize(int w, int h) const {
  Ref<TPixmap> out = Allocate(w, h, format_, false);  // every byte is written below
  if (!out) return nullptr;
  const int fx = width_ == w ? 1 : (width_ == 2 * w ? 2 : 0);
  const int fy = height_ == h ? 1 : (height_ == 2 * h ? 2 : 0);
  if (fx && fy) {
    HalveInto(*this, *out, fx, fy);
    return out;
  }
  const int bpp = BytesPerPixel();
  const std::vector<Tap> xs = MakeTaps(width_, w);
  const std::vector<Tap> ys = MakeTaps(height_, h);
  for (int y = 0; y < h; ++y) {
    const Tap ty = ys[static_cast<std::size_t>(y)];
    const std::uint8_t* r0 = Row(ty.i0);
    const std::uint8_t* r1 = Row(ty.i1);
    std::uint8_t* d = out->Row(y);
    for (int x = 0; x < w; ++x) {
      const Tap tx = xs[static_cast<std::size_t>(x)];
      const std::uint8_t* a = r0 + tx.i0 * bpp;
      const std::uint8_t* b = r0 + tx.i1 * bpp;
      const std::uint8_t* c = r1 + tx.i0 * bpp;
      const std::uint8_t* e = r1 + tx.i1 * bpp;
      for (int k = 0; k < bpp; ++k) {
        const int top = a[k] * (256 - tx.w1) + b[k] * tx.w1;
        const int bottom = c[k] * (256 - tx.w1) + e[k] * tx.w1;
        *d++ = static_cast<std::uint8_t>((top * (256 - ty.w1) + bottom * ty.w1 + 32768) >> 16);
      }
    }
  }
  return out;
}

Ref<TPixmap> TPixmap::MaskColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Ref<TPixmap> src = ConvertRGBA();
  Ref<TPixmap> out = src ? Allocate(width_, height_, PF_RGBA8888, false) : nullptr;
  if (!out) return nullptr;
  const auto is_key = [&](const std::uint8_t* p) { return p[0] == r && p[1] == g && p[2] == b; };
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* s = src->Row(y);
    std::uint8_t* d = out->Row(y);
    for (int x = 0; x < width_; ++x, s += 4, d += 4) {
      if (!is_key(s)) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        continue;
      }
      // Give the transparent pixel its neighbours' colour, so bilinear
      // filtering and mipmaps do not bleed the key colour into the edges.
      int sum[3] = {0, 0, 0}, count = 0;
      for (int ny = std::max(0, y - 1); ny <= std::min(height_ - 1, y + 1); ++ny) {
        const std::uint8_t* row = src->Row(ny);
        for (int nx = std::max(0, x - 1); nx <= std::min(width_ - 1, x + 1); ++nx) {
          const std::uint8_t* n = row + nx * 4;
          if (is_key(n)) continue;
          sum[0] += n[0], sum[1] += n[1], sum[2] += n[2];
          ++count;
        }
      }
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(count ? sum[c] / count : 0);
      d[3] = 0;
    }
  }
  return out;
}

void TPixmap::Upload(unsigned target, int level) const {
  if (format_ != PF_RGBA8888 && format_ != PF_RGBX8888) {
    Ref<TPixmap> rgba = const_cast<TPixmap*>(this)->ConvertRGBA();
    if (rgba) rgba->Upload(target, level);
    return;
  }
  GLint old_row = 0, old_align = 4;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &old_row);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_align);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch_ / 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(static_cast<GLenum>(target), level, GL_RGBA8, width_, height_, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, pixels_);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, old_row);
  glPixelStorei(GL_UNPACK_ALIGNMENT, old_align);
}

}  // namespace kestrel
