// The demo's dwarf (4,314 vertices, 6,546 triangles, 17 bones, frames 0 to
// 360) loaded and skinned from "dwarf1.b3d" and from "dwarf1.glb", the same
// model written twice by the generator, in one run so the figures compare.
//
// Load: LoadAnimMesh of the file, texture decode included (one 256 x 256
// PNG, the same file for both; no display, so nothing is uploaded); freeing
// the model and its texture is outside the timing. Skin: one pose a
// step (AnimateMesh at a fractional frame, 0.37 frames on each time).
//
// Figures (Release, 2-core AMD EPYC VM at 2.1 GHz shared with other work;
// medians of 5 repetitions, one run:
// build/h17-rel/bench/gltf_bench --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true):
//   LoadDwarf/b3d  2.3 ms   (664 allocations)
//   LoadDwarf/glb  3.2 ms   (2,520 allocations): 1.4x the B3D load; the
//                            parser's JSON tree and buffer copies are the
//                            difference, the PNG decode is common to both
//   SkinDwarf/b3d  14.3 us a pose, 0 allocations
//   SkinDwarf/glb  14.5 us a pose, 0 allocations (same bones, same keys)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/model.h"
#include "dwarf_model.h"
#include "geometry/mesh.h"
#include "gltf_writer/gltf_writer.h"
#include "material/texture.h"
#include "platform/png_writer.h"
#include "support/alloc_counter.h"

namespace kestrel {
namespace {

using bench::AllocsPerOp;

// Writes both files once, into a folder of their own.
const std::filesystem::path& Folder() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d = std::filesystem::temp_directory_path() / "kestrel_gltf_bench";
    std::filesystem::create_directories(d);
    const b3d::Model model = dwarf::BuildModel("dwarf1.png");
    const dwarf::Image image = dwarf::PaintTexture();
    SavePng((d / "dwarf1.png").string(), image.width, image.height, image.rgba.data());
    b3d::WriteFile((d / "dwarf1.b3d").string(), b3d::Write(model));
    gltf::WriteFile((d / "dwarf1.glb").string(), gltf::Glb(gltf::FromB3d(model)));
    return d;
  }();
  return dir;
}

std::string File(int glb) { return (Folder() / (glb ? "dwarf1.glb" : "dwarf1.b3d")).string(); }

void FreeTexturesFrom(int before) {
  std::vector<Ref<TTexture>> extra;
  int i = 0;
  for (TTexture* t : TTexture::tex_list)
    if (i++ >= before) extra.push_back(t);
  for (TTexture* t : extra) t->FreeTexture();
}

void BM_LoadDwarf(benchmark::State& state) {
  const std::string file = File(static_cast<int>(state.range(0)));
  state.SetLabel(state.range(0) ? "glb" : "b3d");
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(file));
  const int textures = TTexture::tex_list.Count();
  AllocsPerOp allocs;
  for (auto _ : state) {
    Ref<TMesh> m = TModel::LoadAnimMesh(file);
    benchmark::DoNotOptimize(m.get());
    state.PauseTiming();
    m->FreeEntity();
    m = nullptr;
    FreeTexturesFrom(textures);
    state.ResumeTiming();
  }
  allocs.Report(state);
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_SkinDwarf(benchmark::State& state) {
  state.SetLabel(state.range(0) ? "glb" : "b3d");
  Ref<TMesh> m = TModel::LoadAnimMesh(File(static_cast<int>(state.range(0))));
  const int last = m->anim_seqs_last[0];
  int vertices = 0;
  for (const TSurface* a : m->anim_surf_list) vertices += a->no_verts;
  float frame = 0;
  TAnimation::AnimateMesh(m, frame, 0, last);  // warm
  AllocsPerOp allocs;
  for (auto _ : state) {
    frame += 0.37f;
    if (frame > static_cast<float>(last)) frame -= static_cast<float>(last);
    TAnimation::AnimateMesh(m, frame, 0, last);
    benchmark::ClobberMemory();
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations() * vertices);
  m->FreeEntity();
}

BENCHMARK(BM_LoadDwarf)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinDwarf)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel
