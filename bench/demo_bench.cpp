// The demo viewer's scene, frame by frame, without the frame timer: the
// dwarf (a skinned mesh of 4,314 vertices and 6,546 triangles on 17 bones)
// playing its loop, the floor, one turning light and the circling camera, in
// the viewer's 800 x 600 window.
//
//   BM_DemoUpdateWorld  the loop's update half: the animation check, the two
//                       turns and UpdateWorld (advance, pose, skin)
//   BM_DemoRenderWorld  RenderWorld, then glFinish so the driver's drawing is
//                       inside the frame
//   BM_DemoFrame        both halves and the buffer flip (no vertical sync),
//                       as the viewer runs with --no-wait
//
// "CPU" is the calling thread's processor time: the engine plus the driver's
// command processing. llvmpipe rasterises on threads of its own, so for the
// render figures the wall time ("Time") is the one a frame really takes.
// "allocs/frame" counts operator new calls in the timed frames.
//
// Run under a display: xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" demo_bench
// The model is the one the build generates next to the viewer.
#include <benchmark/benchmark.h>

#include "platform/gl.h"

#include <filesystem>
#include <string>

#include "commands/commands.h"
#include "platform/display.h"
#include "support/alloc_counter.h"

#ifndef KESTREL_DEMO_DIR
#define KESTREL_DEMO_DIR ""
#endif

namespace kestrel {
namespace {

// The viewer's start-up, less the timer.
struct DemoScene {
  Ref<TMesh> model, floor;
  Ref<TLight> light;
  Ref<TPivot> pivot;
  Ref<TCamera> camera;
  int frame = 0;

  static std::string ModelPath() { return (std::filesystem::path(KESTREL_DEMO_DIR) / "dwarf1.b3d").string(); }

  DemoScene() {
    static bool graphics = false;
    if (!graphics) {
      Graphics3D(800, 600, 32, 2, 60, -1);
      ClearTextureFilters();
      graphics = true;
    }
    model = LoadAnimMesh(ModelPath());
    ScaleEntity(model, 0.0625f, 0.0625f, 0.0625f, 0);
    RotateEntity(model, 0, 180, 0, 0);
    ExtractAnimSeq(model, 2, 360, 0);
    floor = CreateCube();
    ScaleEntity(floor, 1024, 0.1f, 1024, 0);
    EntityColor(floor, 128, 192, 64);
    light = CreateLight(1);
    LightColor(light, 255, 192, 128);
    RotateEntity(light, 0, 0, 0, 0);
    AmbientLight(128, 128, 128);
    pivot = CreatePivot();
    camera = CreateCamera(pivot);
    CameraClsColor(camera, 50, 100, 150);
    PositionEntity(camera, 0, 2, -5, 0);
  }
  ~DemoScene() {
    for (TEntity* e : {static_cast<TEntity*>(model), static_cast<TEntity*>(floor),
                       static_cast<TEntity*>(light), static_cast<TEntity*>(pivot)}) {
      FreeEntity(e);
    }
  }

  void Update() {
    ++frame;
    if (!Animating(model)) Animate(model, 1, 0.2f, 1, 1);
    RotateEntity(light, 0, static_cast<float>(frame), 0, 0);
    RotateEntity(pivot, 0, static_cast<float>(-frame), 0, 0);
    UpdateWorld(1);
  }
  static void Render() {
    RenderWorld();
    glFinish();
  }
};

bool ModelMissing(benchmark::State& state) {
  if (std::filesystem::is_regular_file(DemoScene::ModelPath())) return false;
  state.SkipWithError(("no model at " + DemoScene::ModelPath() + ": build kestrel_demo_model").c_str());
  return true;
}

// Runs a few frames first so buffers are sized and the driver's state
// variants compiled, then times body per frame and reports allocations.
template <class Body>
void TimeFrames(benchmark::State& state, DemoScene& scene, Body body) {
  for (int i = 0; i < 20; ++i) {
    scene.Update();
    DemoScene::Render();
  }
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) body();
  const std::uint64_t allocs = bench::AllocationCount() - before;
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_DemoUpdateWorld(benchmark::State& state) {
  if (ModelMissing(state)) return;
  DemoScene scene;
  TimeFrames(state, scene, [&] { scene.Update(); });
}
BENCHMARK(BM_DemoUpdateWorld)->Unit(benchmark::kMicrosecond);

void BM_DemoRenderWorld(benchmark::State& state) {
  if (ModelMissing(state)) return;
  DemoScene scene;
  // Each frame renders a new pose, as in the viewer: the update runs untimed.
  TimeFrames(state, scene, [&] {
    state.PauseTiming();
    scene.Update();
    state.ResumeTiming();
    DemoScene::Render();
  });
}
BENCHMARK(BM_DemoRenderWorld)->Unit(benchmark::kMillisecond);

void BM_DemoFrame(benchmark::State& state) {
  if (ModelMissing(state)) return;
  DemoScene scene;
  TimeFrames(state, scene, [&] {
    scene.Update();
    DemoScene::Render();
    Flip(0);
  });
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel
