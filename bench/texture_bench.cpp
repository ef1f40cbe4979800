// Texture loading: reading, decoding and uploading 1024 x 1024 images.
//
// Scenes (items are pixels, so items_per_second is megapixels per second):
//   BM_Decode/png, /jpeg          file to RGBA pixmap, no OpenGL.
//   BM_Load/png, /jpeg            LoadTexture without mipmaps: file, decode,
//                                 upload, glFinish (targets: 40 MP/s PNG,
//                                 60 MP/s JPEG).
//   BM_Load/png_mipmapped, ...    the same with the mipmap chain (target: at
//                                 most half again the time without).
// The image is photo-like (smooth shapes with fine noise), RGB: an 8-bit RGB
// PNG written by libpng at its default compression, and a quality 90 JPEG
// with 2x2 chroma subsampling, the usual camera and editor output.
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

namespace {

using namespace kestrel;

constexpr int kSide = 1024;

std::vector<std::uint8_t> PhotoLikeRgb() {
  std::vector<std::uint8_t> rgb(std::size_t(kSide) * kSide * 3);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float fx = x / 97.0f, fy = y / 131.0f;
      const float base[3] = {128 + 90 * std::sin(fx) * std::cos(fy * 0.7f),
                             128 + 80 * std::sin(fx * 0.5f + fy),
                             128 + 70 * std::cos(fx * 1.3f - fy * 0.4f)};
      for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(base[c]) + noise(rng);
        rgb[(std::size_t(y) * kSide + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  return rgb;
}

void WriteFile(const std::string& path, const unsigned char* data, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WritePng(const std::string& path, const std::vector<std::uint8_t>& rgb) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = kSide;
  img.height = kSide;
  img.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), kSide * 3, nullptr))
    throw std::runtime_error(std::string("png: ") + img.message);
}

void WriteJpeg(const std::string& path, const std::vector<std::uint8_t>& rgb) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + std::size_t(cinfo.next_scanline) * kSide * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  WriteFile(path, buffer, size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
}

// The two files, written once into a temporary directory.
struct Files {
  std::filesystem::path dir;
  std::string png, jpeg;
  Files() {
    dir = std::filesystem::temp_directory_path() / "kestrel-texture-bench";
    std::filesystem::create_directories(dir);
    png = (dir / "photo.png").string();
    jpeg = (dir / "photo.jpg").string();
    const std::vector<std::uint8_t> rgb = PhotoLikeRgb();
    WritePng(png, rgb);
    WriteJpeg(jpeg, rgb);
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

}  // namespace
