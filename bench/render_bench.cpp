// Render pass costs: a whole RenderWorld frame over a field of cubes, and the
// ordering of the render list on its own.
//
// Scenes: "cubes/N" is N unit cubes (one surface of 12 triangles each, so
// the client-array path) on a grid filling the view of one camera 100 units
// away, lit by one directional light; "opaque" draws them as they are,
// "blended" at alpha 0.5, so every cube is sorted by distance and drawn with
// blending. The window is small (320 x 240) so the picture costs the
// software rasteriser little; the figure that matters is the CPU time of the
// calling thread, which is where the engine and the driver's command
// processing run (llvmpipe rasterises on threads of its own).
//
// Each frame ends with glFinish, so frames do not pile up in the driver.
// "allocs/frame" counts operator new calls during the timed frames (the
// engine's and the driver's C++ parts alike); it must be 0.
//
// The split between the engine's own work (culling, the render list, the
// renderer's state logic) and the driver is taken by sampling the calling
// thread over the same run:
//   perf record -F 1000 ./render_bench --benchmark_filter=BM_RenderWorld/cubes:10000
//   perf report --comm render_bench --sort dso,sym
// counting kestrel:: symbols as the engine and everything else (Mesa, its
// JIT code, libc, the kernel) as the driver. BM_Order isolates the list ordering, the part of the engine's work
// that grows fastest with the number of meshes.
#include <benchmark/benchmark.h>

#include "platform/gl.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/alloc_counter.h"
#include "world/render_list.h"

namespace kestrel {
namespace {

constexpr int kWindowW = 320, kWindowH = 240;

void EnsureDisplay() {
  static bool open = false;
  if (open) return;
  Graphics3D(kWindowW, kWindowH, 0, 2, 60, -1);
  open = true;
}

struct Scene {
  Ref<TCamera> camera;
  Ref<TLight> light;
  std::vector<Ref<TMesh>> cubes;

  Scene(int n, bool blended) {
    EnsureDisplay();
    camera = CreateCamera();
    light = CreateLight(1);
    RotateEntity(light, 30, 20, 0);
    // A grid filling most of the view at distance 100: the view is 200 units
    // wide and 150 high there.
    const int columns = static_cast<int>(std::ceil(std::sqrt(n * 4.0 / 3.0)));
    const int rows = (n + columns - 1) / columns;
    const float step = std::min(180.0f / columns, 130.0f / rows);
    Ref<TMesh> proto = CreateCube();
    for (int i = 0; i < n; ++i) {
      const int c = i % columns, r = i / columns;
      Ref<TEntity> e = i == 0 ? Ref<TEntity>(proto) : CopyEntity(proto);
      TMesh* m = static_cast<TMesh*>(e.get());
      PositionEntity(m, (c - (columns - 1) / 2.0f) * step, (r - (rows - 1) / 2.0f) * step,
                     100 + (i % 7));
      ScaleEntity(m, step * 0.35f, step * 0.35f, step * 0.35f);
      TurnEntity(m, 20, 30, 0);
      EntityColor(m, 200, 150, 100);
      if (blended) EntityAlpha(m, 0.5f);
      cubes.push_back(Ref<TMesh>(m));
    }
  }
  ~Scene() {
    for (TMesh* m : cubes) FreeEntity(m);
    FreeEntity(light);
    FreeEntity(camera);
  }
};

void BM_RenderWorld(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool blended = state.range(1) != 0;
  Scene scene(n, blended);
  // Warm-up: buffers sized, driver state variants compiled.
  for (int i = 0; i < 3; ++i) {
    RenderWorld();
    glFinish();
  }
  const std::uint64_t allocs_before = bench::AllocationCount();
  for (auto _ : state) {
    RenderWorld();
    glFinish();
  }
  const std::uint64_t allocs = bench::AllocationCount() - allocs_before;
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
  // Wall time per mesh (the rates use the real time here).
  state.counters["s/mesh"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(blended ? "blended" : "opaque");
}
BENCHMARK(BM_RenderWorld)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"cubes", "blended"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Vertex colours under colour material, sent as bytes (every value one that
// goes as a byte) or as floats (values that cannot). "cubes" is 1,000 small
// cubes the pass gathers into few draws; "recoloured grid" one surface of
// 20,000 triangles, drawn from buffers, whose colours change every frame and
// go up again.
void BM_VertexColours(benchmark::State& state) {
  const bool grid = state.range(0) != 0;
  const bool bytes = state.range(1) != 0;
  static constexpr int kAsBytes[] = {0, 16, 64, 128, 150, 191, 255};
  static constexpr int kAsFloats[] = {3, 14, 60, 120, 200, 230, 254};
  const int* values = bytes ? kAsBytes : kAsFloats;
  const auto colour = [values](int i) { return values[i % 7]; };
  Scene scene(grid ? 1 : 1000, false);
  if (grid) HideEntity(scene.cubes[0]);
  std::vector<Ref<TMesh>> extra;
  TSurface* sheet = nullptr;
  if (grid) {
    Ref<TMesh> m = CreateMesh();
    sheet = m->CreateSurface();
    constexpr int kCells = 100;
    for (int y = 0; y <= kCells; ++y)
      for (int x = 0; x <= kCells; ++x) sheet->AddVertex(x - kCells / 2.0f, y - kCells / 2.0f, 0);
    for (int y = 0; y < kCells; ++y)
      for (int x = 0; x < kCells; ++x) {
        const int v = y * (kCells + 1) + x;
        sheet->AddTriangle(v, v + kCells + 1, v + 1);
        sheet->AddTriangle(v + 1, v + kCells + 1, v + kCells + 2);
      }
    PositionEntity(m, 0, 0, 100);
    extra.push_back(m);
  }
  std::vector<Ref<TMesh>>& meshes = grid ? extra : scene.cubes;
  int shift = 0;
  const auto paint = [&] {
    for (TMesh* m : meshes) {
      TSurface* s = m->GetSurface(1);
      for (int v = 0; v < s->CountVertices(); ++v)
        s->VertexColor(v, colour(v + shift), colour(2 * v + shift), colour(3 * v + 1));
    }
  };
  paint();
  for (TMesh* m : meshes) EntityFX(m, 2);
  for (int i = 0; i < 3; ++i) {
    RenderWorld();
    glFinish();
  }
  for (auto _ : state) {
    if (grid) {
      ++shift;
      paint();
    }
    RenderWorld();
    glFinish();
  }
  if (grid && sheet->ColourBufferBytes() != bytes) state.SkipWithError("colours not sent as intended");
  state.SetLabel(std::string(grid ? "recoloured grid" : "cubes") + (bytes ? ", bytes" : ", floats"));
  for (TMesh* m : extra) FreeEntity(m);
}
BENCHMARK(BM_VertexColours)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"grid", "bytes"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Ordering alone: n meshes with distinct distances (blended) or all opaque,
// added in entity order and read back in drawing order, as one camera pass
// does. No display is needed.
void BM_Order(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool blended = state.range(1) != 0;
  std::vector<Ref<TMesh>> meshes;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> distance(1.0f, 10000.0f);
  for (int i = 0; i < n; ++i) {
    Ref<TMesh> m = MakeRef<TMesh>();  // unregistered: only the list sees it
    m->alpha_order = blended ? distance(rng) : 0.0f;
    meshes.push_back(m);
  }
  TRenderList list;
  const std::uint64_t allocs_before = bench::AllocationCount();
  std::uint64_t warm_allocs = 0;
  bool warmed = false;
  for (auto _ : state) {
    list.Clear();
    for (TMesh* m : meshes) TGlobal::RenderListAdd(m, list);
    benchmark::DoNotOptimize(list.At(0));
    if (!warmed) {
      warm_allocs = bench::AllocationCount() - allocs_before;  // the list's first growth
      warmed = true;
    }
  }
  const std::uint64_t allocs = bench::AllocationCount() - allocs_before - warm_allocs;
  state.counters["allocs/pass"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(blended ? "blended" : "opaque");
}
BENCHMARK(BM_Order)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"meshes", "blended"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel
