// Text overlay and inspector costs on the llvmpipe context.
//
// BM_Text: one 60-character line per call, every glyph already in the atlas
// (the first call, before timing, renders them). "finish" 1 ends each call
// with glFinish, so the time includes the driver drawing the quads; "finish"
// 0 times only the engine's work and the command submission (the queue is
// drained after the loop). BM_InspectorFrame: one frame of the inspector as
// an application runs it after RenderWorld: BeginFlat2D, DebugEntity on a
// small tree with a mesh of 3 surfaces selected (markers on, page 1),
// DebugWorld, EndFlat2D, glFinish.
//
// "allocs/op" counts operator new calls per iteration during the timed loop
// (the engine's and the driver's C++ parts alike); for Text it must be 0.
#include <benchmark/benchmark.h>

#include "platform/gl.h"

#include <string>
#include <string_view>

#include "commands/commands.h"
#include "support/alloc_counter.h"

namespace kestrel {
namespace {

constexpr int kWindowW = 320, kWindowH = 240;
constexpr std::string_view kLine60 = "Frame 1234: 59.9 fps, 17 entities, camera at (12.5, 3, -40.)";
static_assert(kLine60.size() == 60);

void EnsureDisplay() {
  static bool open = false;
  if (open) return;
  Graphics3D(kWindowW, kWindowH, 0, 2, 60, -1);
  open = true;
}

void BM_Text(benchmark::State& state) {
  EnsureDisplay();
  const bool finish = state.range(0) != 0;
  Text(0, 0, kLine60);  // every glyph into the atlas
  glFinish();
  bench::AllocsPerOp allocs;
  for (auto _ : state) {
    Text(0, 100, kLine60);
    if (finish) glFinish();
  }
  allocs.Report(state);
  glFinish();
  state.SetItemsProcessed(state.iterations() * 60);  // characters
}
BENCHMARK(BM_Text)->ArgName("finish")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A square of cells x cells quads (two triangles each) as a new surface.
void AddGrid(TMesh* mesh, int cells) {
  TSurface* s = CreateSurface(mesh);
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) AddVertex(s, i * 0.1f, j * 0.1f, -1.5f);
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      const int a = j * (cells + 1) + i, b = a + cells + 1;
      AddTriangle(s, a, b, b + 1);
      AddTriangle(s, a, b + 1, a + 1);
    }
  }
}

void BM_InspectorFrame(benchmark::State& state) {
  EnsureDisplay();
  Ref<TCamera> camera = CreateCamera();
  PositionEntity(camera, 0, 0, -5);
  Ref<TLight> light = CreateLight(1);
  Ref<TPivot> root = CreatePivot();
  Ref<TMesh> mesh = CreateCube(root);  // surface 1: 12 triangles
  for (int k = 0; k < 2; ++k) AddGrid(mesh, 4 + 4 * k);  // surfaces 2 and 3: 32 and 128 triangles
  for (int i = 0; i < 5; ++i) CreatePivot(root);
  RenderWorld();  // the camera's matrices, for the X and O markers

  // Select the mesh (descendant 1) and its surface 3, then warm up. The
  // selection persists between runs of this function, so it starts over.
  TDebug::sel_child = 0;
  TDebug::sel_surf = 0;
  TDebug::info_mode = 1;
  TDebug::show_markers = 1;
  InjectKeyHit(TDebug::kKeyPlus);
  for (int i = 0; i < 3; ++i) {
    InjectKeyHit(TDebug::kKeyMultiply);  // one step a frame: surfaces 1, 2, 3
    BeginFlat2D();
    DebugEntity(root, camera);
    DebugWorld();
    EndFlat2D();
    glFinish();
  }
  bench::AllocsPerOp allocs;
  for (auto _ : state) {
    BeginFlat2D();
    benchmark::DoNotOptimize(DebugEntity(root, camera));
    DebugWorld();
    EndFlat2D();
    glFinish();
  }
  allocs.Report(state);
  state.SetLabel("entity " + std::to_string(TDebug::sel_child) + ", surface " + std::to_string(TDebug::sel_surf));
  HideDebugMarkers();
  FreeEntity(root);
  FreeEntity(light);
  FreeEntity(camera);
}
BENCHMARK(BM_InspectorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel
