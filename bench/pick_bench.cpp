// Picks through the command set against a level: a 100,352-triangle
// height-field terrain mesh picked by its polygons (mode 2), with 100 sphere-
// mode pivots standing on it, so every pick also walks a realistic pick list.
//
// Scenes:
//   LinePickDown      a point ray from 10 units above the ground to 10 below,
//                     slanted by up to 5 units: a shot at the ground near a
//                     character. /1: a sphere of radius 0.5 swept instead.
//   LinePickAcross    a point ray from above one edge of the level to below
//                     the opposite edge, the worst case for the tree.
//   CameraPick        a random pixel of a 640 x 480 view looking down on the
//                     level at 45 degrees (needs a display: run under Xvfb),
//                     through the camera's matrices as recorded by RenderWorld.
//   EntityVisible     line of sight between two pivots 1.5 units above random
//                     points of the ground up to 40 units apart (about half of
//                     them blocked by the terrain).
// Each reports allocs/op, heap allocations per pick after the first pick
// built the terrain's tree; it must be 0.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./pick_bench
//       --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   (one line: a backslash ending a // comment would run it into the next)
//
// Figures (Release, 2-core VM at 2.1 GHz with a load average of 9 from other
// builds, so CPU time; medians of 3, picks per second of CPU time):
//   LinePickDown/0  521 k/s    LinePickAcross  403 k/s    CameraPick  479 k/s
//   LinePickDown/1  355 k/s    EntityVisible   676 k/s    allocs/op   0 for all
// The 100 sphere-mode props cost about 12 ns each, 60% of a short pick:
// with the level alone LinePickDown/0 runs 1.40 M/s, LinePickAcross 653 k/s.
// Beside Irrlicht 1.8 on the same rays: peers/pick_peer.cpp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "commands/commands.h"
#include "support/alloc_counter.h"

namespace kestrel {
namespace {

float Height(float x, float z) { return 2.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 0.5f * std::sin(x * 0.9f + z * 0.4f); }

constexpr int kCells = 224;  // 224 x 224 cells, two triangles each: 100,352

struct Level {
  Ref<TMesh> ground;
  std::vector<Ref<TPivot>> props;

  Level() {
    ground = CreateMesh();
    TSurface* s = CreateSurface(ground);
    for (int r = 0; r <= kCells; ++r)
      for (int c = 0; c <= kCells; ++c) AddVertex(s, float(c), Height(float(c), float(r)), float(r));
    auto at = [](int r, int c) { return r * (kCells + 1) + c; };
    for (int r = 0; r < kCells; ++r)
      for (int c = 0; c < kCells; ++c) {
        // Clockwise seen from above: the front faces up.
        AddTriangle(s, at(r, c), at(r + 1, c), at(r, c + 1));
        AddTriangle(s, at(r, c + 1), at(r + 1, c), at(r + 1, c + 1));
      }
    EntityPickMode(ground, 2);

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(2, kCells - 2.0f);
    for (int i = 0; i < 100; ++i) {
      Ref<TPivot> p = CreatePivot();
      const float x = pos(rng), z = pos(rng);
      PositionEntity(p, x, Height(x, z) + 1, z);
      EntityPickMode(p, 1);
      props.push_back(p);
    }
    // The first polygon pick builds the tree; the benchmarks time the picks after it.
    LinePick(kCells / 2.0f, 10, kCells / 2.0f, 0, -20, 0);
  }
};

Level& TheLevel() {
  static Level level;
  return level;
}

struct Ray {
  float x, y, z, dx, dy, dz;
};

std::vector<Ray> DownRays() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(5, kCells - 5.0f), slant(-5, 5);
  std::vector<Ray> rays(4096);
  for (Ray& r : rays) {
    const float x = pos(rng), z = pos(rng);
    r = {x, Height(x, z) + 10, z, slant(rng), -20, slant(rng)};
  }
  return rays;
}

std::vector<Ray> AcrossRays() {
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> across(0, float(kCells));
  std::vector<Ray> rays(4096);
  for (std::size_t i = 0; i < rays.size(); ++i) {
    float x0 = across(rng), x1 = across(rng), z0 = -5, z1 = kCells + 5.0f;
    if (i % 2) std::swap(z0, z1);
    rays[i] = {x0, 8, z0, x1 - x0, -14, z1 - z0};
  }
  return rays;
}

void RunLinePicks(benchmark::State& state, const std::vector<Ray>& rays, float radius) {
  TheLevel();
  std::size_t i = 0;
  std::int64_t hits = 0;
  bench::AllocsPerOp allocs;
  for (auto _ : state) {
    const Ray& r = rays[i++ & (rays.size() - 1)];
    hits += LinePick(r.x, r.y, r.z, r.dx, r.dy, r.dz, radius) != nullptr;
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void LinePickDown(benchmark::State& state) {
  static const std::vector<Ray> rays = DownRays();
  RunLinePicks(state, rays, state.range(0) == 0 ? 0.0f : 0.5f);
}
BENCHMARK(LinePickDown)->Arg(0)->Arg(1);

void LinePickAcross(benchmark::State& state) {
  static const std::vector<Ray> rays = AcrossRays();
  RunLinePicks(state, rays, 0.0f);
}
BENCHMARK(LinePickAcross);

void CameraPickBench(benchmark::State& state) {
  static Ref<TCamera> cam;
  if (!cam) {
    try {
      Graphics3D(640, 480, 0, 2, 60, -1);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    TheLevel();
    cam = CreateCamera();
    PositionEntity(cam, kCells / 2.0f, 60, -10);
    RotateEntity(cam, 45, 0, 0);
    CameraRange(cam, 0.5f, 1000);
    RenderWorld();  // records the matrices the picks go through
  }
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> px(0, 640), py(0, 480);
  std::vector<std::pair<float, float>> pixels(4096);
  for (auto& p : pixels) p = {px(rng), py(rng)};

  std::size_t i = 0;
  std::int64_t hits = 0;
  bench::AllocsPerOp allocs;
  for (auto _ : state) {
    const auto& p = pixels[i++ & (pixels.size() - 1)];
    hits += CameraPick(cam, p.first, p.second) != nullptr;
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(CameraPickBench)->Name("CameraPick");

void EntityVisibleBench(benchmark::State& state) {
  TheLevel();
  std::mt19937 rng(14);
  std::uniform_real_distribution<float> pos(20, kCells - 20.0f), offset(-40, 40);
  std::vector<std::pair<Ref<TPivot>, Ref<TPivot>>> pairs(256);
  for (auto& pr : pairs) {
    const float x0 = pos(rng), z0 = pos(rng), x1 = x0 + offset(rng), z1 = z0 + offset(rng);
    pr.first = CreatePivot();
    pr.second = CreatePivot();
    PositionEntity(pr.first, x0, Height(x0, z0) + 1.5f, z0);
    PositionEntity(pr.second, x1, Height(x1, z1) + 1.5f, z1);
  }
  std::size_t i = 0;
  std::int64_t visible = 0;
  bench::AllocsPerOp allocs;
  for (auto _ : state) {
    const auto& pr = pairs[i++ & (pairs.size() - 1)];
    visible += EntityVisible(pr.first, pr.second);
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations());
  state.counters["visible_share"] = static_cast<double>(visible) / static_cast<double>(state.iterations());
  for (auto& pr : pairs) {
    FreeEntity(pr.first);
    FreeEntity(pr.second);
  }
}
BENCHMARK(EntityVisibleBench)->Name("EntityVisible");

}  // namespace
}  // namespace kestrel
