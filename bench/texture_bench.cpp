// Texture loading: reading, decoding and uploading 1024 x 1024 and
// 2048 x 2048 images.
//
// Scenes (items are pixels, so items_per_second is megapixels per second):
//   BM_Decode/png, /jpeg          file to RGBA pixmap, no OpenGL.
//   BM_Load/png, /jpeg            LoadTexture without mipmaps: file, decode,
//                                 upload, glFinish (targets: 40 MP/s PNG,
//                                 60 MP/s JPEG).
//   BM_Load/png_mipmapped, ...    the same with the mipmap chain (target: at
//                                 most half again the time without).
//   BM_Load2k/png, /jpeg, /bmp, /tga    LoadTexture of a 2048 x 2048 file,
//                                 no mipmaps, glFinish.
//   BM_Direct2k/png, ...          the same file read and decoded by its
//                                 library called directly (libpng's simple
//                                 API, libjpeg, stb_image for BMP and TGA) to
//                                 RGBA, then the same glTexImage2D and
//                                 glFinish (target: BM_Load2k within 1.1x).
// The image is photo-like (smooth shapes with fine noise), RGB: an 8-bit RGB
// PNG written by libpng at its default compression, a quality 90 JPEG with
// 2x2 chroma subsampling, the usual camera and editor output, and 24-bit
// uncompressed bottom-up BMP and TGA, as paint programs save them.
// Runs with a real display (SDL window, Mesa under Xvfb): xvfb-run ./texture_bench
#include <benchmark/benchmark.h>
#include <png.h>

#include "platform/gl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "material/texture.h"
#include "platform/display.h"
#include "platform/pixmap.h"

// The library the engine decodes BMP and TGA with, compiled here for the
// direct scenes.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {

using namespace kestrel;

constexpr int kSide = 1024;
constexpr int kBigSide = 2048;

std::vector<std::uint8_t> PhotoLikeRgb(int side) {
  std::vector<std::uint8_t> rgb(std::size_t(side) * side * 3);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float fx = x / 97.0f, fy = y / 131.0f;
      const float base[3] = {128 + 90 * std::sin(fx) * std::cos(fy * 0.7f),
                             128 + 80 * std::sin(fx * 0.5f + fy),
                             128 + 70 * std::cos(fx * 1.3f - fy * 0.4f)};
      for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(base[c]) + noise(rng);
        rgb[(std::size_t(y) * side + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  return rgb;
}

void WriteFile(const std::string& path, const unsigned char* data, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WritePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int side) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = side;
  img.height = side;
  img.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), side * 3, nullptr))
    throw std::runtime_error(std::string("png: ") + img.message);
}

void WriteJpeg(const std::string& path, const std::vector<std::uint8_t>& rgb, int side) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = side;
  cinfo.image_height = side;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + std::size_t(cinfo.next_scanline) * side * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  WriteFile(path, buffer, size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
}

void Put16(std::string& v, unsigned x) { v += char(x & 255), v += char(x >> 8); }
void Put32(std::string& v, std::uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }

// 24-bit rows bottom first, BGR: the common layout of both formats.
std::string BottomUpBgr(const std::vector<std::uint8_t>& rgb, int side, int align) {
  std::string rows;
  const int pad = (align - side * 3 % align) % align;
  for (int y = side - 1; y >= 0; --y) {
    const std::uint8_t* p = rgb.data() + std::size_t(y) * side * 3;
    for (int x = 0; x < side; ++x, p += 3) rows += char(p[2]), rows += char(p[1]), rows += char(p[0]);
    rows.append(std::size_t(pad), '\0');
  }
  return rows;
}

void WriteBmp(const std::string& path, const std::vector<std::uint8_t>& rgb, int side) {
  const std::string rows = BottomUpBgr(rgb, side, 4);
  std::string v = "BM";
  Put32(v, 54 + static_cast<std::uint32_t>(rows.size())), Put32(v, 0), Put32(v, 54);
  Put32(v, 40), Put32(v, side), Put32(v, side), Put16(v, 1), Put16(v, 24), Put32(v, 0);
  Put32(v, static_cast<std::uint32_t>(rows.size())), Put32(v, 2835), Put32(v, 2835), Put32(v, 0), Put32(v, 0);
  v += rows;
  WriteFile(path, reinterpret_cast<const unsigned char*>(v.data()), v.size());
}

void WriteTga(const std::string& path, const std::vector<std::uint8_t>& rgb, int side) {
  std::string v(18, '\0');
  v[2] = 2;  // uncompressed true colour
  v[12] = char(side & 255), v[13] = char(side >> 8), v[14] = char(side & 255), v[15] = char(side >> 8);
  v[16] = 24;
  v += BottomUpBgr(rgb, side, 1);
  WriteFile(path, reinterpret_cast<const unsigned char*>(v.data()), v.size());
}

// The files, written once into a temporary directory.
struct Files {
  std::filesystem::path dir;
  std::string png, jpeg;
  std::string big[4];  // 2048 x 2048: png, jpeg, bmp, tga
  Files() {
    dir = std::filesystem::temp_directory_path() / "kestrel-texture-bench";
    std::filesystem::create_directories(dir);
    png = (dir / "photo.png").string();
    jpeg = (dir / "photo.jpg").string();
    const std::vector<std::uint8_t> rgb = PhotoLikeRgb(kSide);
    WritePng(png, rgb, kSide);
    WriteJpeg(jpeg, rgb, kSide);
    const std::vector<std::uint8_t> big_rgb = PhotoLikeRgb(kBigSide);
    const char* names[4] = {"big.png", "big.jpg", "big.bmp", "big.tga"};
    for (int i = 0; i < 4; ++i) big[i] = (dir / names[i]).string();
    WritePng(big[0], big_rgb, kBigSide);
    WriteJpeg(big[1], big_rgb, kBigSide);
    WriteBmp(big[2], big_rgb, kBigSide);
    WriteTga(big[3], big_rgb, kBigSide);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  const std::string& Get(int which) const { return which == 0 ? png : jpeg; }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void EnsureDisplay() {
  if (!DisplayIsOpen()) OpenDisplay(320, 240, 0, 60, 2 + 8);
  TTexture::ClearTextureFilters();
}

void Label(benchmark::State& state, int which) {
  const std::string& f = TheFiles().Get(which);
  state.SetLabel((which == 0 ? "png " : "jpeg ") +
                 std::to_string(std::filesystem::file_size(f) / 1024) + " KiB");
  state.SetItemsProcessed(state.iterations() * std::int64_t{kSide} * kSide);
}

void BM_Decode(benchmark::State& state, int which) {
  const std::string& file = TheFiles().Get(which);
  for (auto _ : state) {
    Ref<TPixmap> p = TPixmap::LoadPixmap(file)->ConvertRGBA();
    benchmark::DoNotOptimize(p->Pixels());
  }
  Label(state, which);
}

void BM_Load(benchmark::State& state, int which, int flags) {
  const std::string& file = TheFiles().Get(which);
  EnsureDisplay();
  for (auto _ : state) {
    Ref<TTexture> t = TTexture::LoadTexture(file, flags);
    if (!t) {
      state.SkipWithError("load failed");
      break;
    }
    glFinish();
    state.PauseTiming();
    t->FreeTexture();
    state.ResumeTiming();
  }
  Label(state, which);
}

void Label2k(benchmark::State& state, int which) {
  static const char* kinds[4] = {"png ", "jpeg ", "bmp ", "tga "};
  state.SetLabel(kinds[which] + std::to_string(std::filesystem::file_size(TheFiles().big[which]) / 1024) + " KiB");
  state.SetItemsProcessed(state.iterations() * std::int64_t{kBigSide} * kBigSide);
}

void BM_Load2k(benchmark::State& state, int which) {
  const std::string& file = TheFiles().big[which];
  EnsureDisplay();
  for (auto _ : state) {
    Ref<TTexture> t = TTexture::LoadTexture(file, 0);
    if (!t) {
      state.SkipWithError("load failed");
      break;
    }
    glFinish();
    state.PauseTiming();
    t->FreeTexture();
    state.ResumeTiming();
  }
  Label2k(state, which);
}

// One read of the whole file, as the engine reads it.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// RGBA pixels of `file` by its library alone; width and height out.
std::uint8_t* DecodeDirect(int which, const std::vector<std::uint8_t>& bytes, int* w, int* h) {
  if (which == 0) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return nullptr;
    img.format = PNG_FORMAT_RGBA;
    auto* px = static_cast<std::uint8_t*>(std::malloc(PNG_IMAGE_SIZE(img)));
    if (!png_image_finish_read(&img, nullptr, px, 0, nullptr)) {
      std::free(px);
      return nullptr;
    }
    *w = static_cast<int>(img.width), *h = static_cast<int>(img.height);
    return px;
  }
  if (which == 1) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&c);
    *w = static_cast<int>(c.output_width), *h = static_cast<int>(c.output_height);
    auto* px = static_cast<std::uint8_t*>(std::malloc(std::size_t(*w) * *h * 4));
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = px + std::size_t(c.output_scanline) * *w * 4;
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return px;
  }
  int comp = 0;
  return stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), w, h, &comp, 4);
}

void BM_Direct2k(benchmark::State& state, int which) {
  const std::string& file = TheFiles().big[which];
  EnsureDisplay();
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = ReadAll(file);
    int w = 0, h = 0;
    std::uint8_t* px = DecodeDirect(which, bytes, &w, &h);
    if (!px) {
      state.SkipWithError("decode failed");
      break;
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    std::free(px);
    glFinish();
    state.PauseTiming();
    glDeleteTextures(1, &tex);
    state.ResumeTiming();
  }
  Label2k(state, which);
}

// Process CPU time, so work the GL driver does on its own threads counts too;
// on a shared machine wall time mostly measures the other processes.
#define TEXTURE_BENCH(...) \
  BENCHMARK_CAPTURE(__VA_ARGS__)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)
TEXTURE_BENCH(BM_Decode, png, 0);
TEXTURE_BENCH(BM_Decode, jpeg, 1);
TEXTURE_BENCH(BM_Load, png, 0, 0);
TEXTURE_BENCH(BM_Load, jpeg, 1, 0);
TEXTURE_BENCH(BM_Load, png_mipmapped, 0, TTexture::kMipmapped);
TEXTURE_BENCH(BM_Load, jpeg_mipmapped, 1, TTexture::kMipmapped);
// Engine and library side by side per format, so a filter such as
// --benchmark_filter=2k/png runs the pair in turn.
TEXTURE_BENCH(BM_Load2k, png, 0);
TEXTURE_BENCH(BM_Direct2k, png, 0);
TEXTURE_BENCH(BM_Load2k, jpeg, 1);
TEXTURE_BENCH(BM_Direct2k, jpeg, 1);
TEXTURE_BENCH(BM_Load2k, bmp, 2);
TEXTURE_BENCH(BM_Direct2k, bmp, 2);
TEXTURE_BENCH(BM_Load2k, tga, 3);
TEXTURE_BENCH(BM_Direct2k, tga, 3);

}  // namespace
