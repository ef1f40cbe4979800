// Geometry costs: smoothing normals, refreshing bounds, building surfaces
// vertex by vertex, and copying a mesh (which shares its surfaces, so its
// cost must not depend on the mesh's size).
//
// Scenes: "terrain" is a bumpy height field split into 50,000-vertex
// surfaces (16-bit indices reach 65,536), every vertex at its own position
// except along the seams between surfaces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "entity/entity.h"
#include "geometry/mesh.h"
#include "geometry/surface.h"
#include "support/alloc_counter.h"

namespace kestrel {
namespace {

constexpr int kSurfaceVerts = 50000;

// A height field of `verts` vertices in strips of 250 columns.
Ref<TMesh> Terrain(int verts) {
  Ref<TMesh> m = MakeRef<TMesh>();  // unregistered: nothing else sees it
  constexpr int kColumns = 250;
  int row0 = 0;
  for (int left = verts; left > 0; left -= kSurfaceVerts) {
    const int n = left < kSurfaceVerts ? left : kSurfaceVerts;
    const int rows = n / kColumns;
    TSurface* s = m->CreateSurface();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const float x = static_cast<float>(c), z = static_cast<float>(row0 + r);
        s->AddVertex(x, std::sin(x * 0.3f) * std::cos(z * 0.2f) * 4.0f, z);
      }
    }
    for (int r = 0; r + 1 < rows; ++r) {
      for (int c = 0; c + 1 < kColumns; ++c) {
        const int a = r * kColumns + c, b = a + kColumns;
        s->AddTriangle(a, b, b + 1);
        s->AddTriangle(a, b + 1, a + 1);
      }
    }
    row0 += rows - 1;  // the next strip repeats this strip's last row
  }
  return m;
}

void BM_UpdateNormals(benchmark::State& state) {
  Ref<TMesh> m = Terrain(static_cast<int>(state.range(0)));
  const int verts = m->CountVertices();
  for (auto _ : state) {
    m->UpdateNormals();
    benchmark::DoNotOptimize(m->GetSurface(1)->vert_norm.data());
  }
  state.SetItemsProcessed(state.iterations() * verts);
}
BENCHMARK(BM_UpdateNormals)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GetBounds(benchmark::State& state) {
  Ref<TMesh> m = Terrain(static_cast<int>(state.range(0)));
  const int verts = m->CountVertices();
  const std::uint64_t allocs = bench::AllocationCount();
  for (auto _ : state) {
    m->reset_bounds = 1;
    m->GetBounds();
    benchmark::DoNotOptimize(m->max_y);
  }
  state.counters["allocs/call"] =
      static_cast<double>(bench::AllocationCount() - allocs) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * verts);
}
BENCHMARK(BM_GetBounds)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A fresh surface filled with n vertices: growth included, as when a model loads.
void BM_AddVertex(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    Ref<TSurface> s = MakeRef<TSurface>();
    const std::uint64_t before = bench::AllocationCount();
    for (int i = 0; i < n; ++i) s->AddVertex(static_cast<float>(i), 1.0f, 2.0f, 0.5f, 0.5f);
    allocs += bench::AllocationCount() - before;
    benchmark::DoNotOptimize(s->vert_coords.data());
  }
  state.counters["allocs/vertex"] =
      static_cast<double>(allocs) / (static_cast<double>(state.iterations()) * n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddVertex)->Arg(1000)->Arg(60000);

// The same appends into a surface whose arrays already have the room (the
// capacity survives ClearSurface): the cost of AddVertex itself, without the
// first touch of fresh pages that dominates the case above.
void BM_AddVertexReused(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Ref<TSurface> s = MakeRef<TSurface>();
  for (int i = 0; i < n; ++i) s->AddVertex(0, 0, 0);
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    s->ClearSurface(1, 0);
    const std::uint64_t before = bench::AllocationCount();
    for (int i = 0; i < n; ++i) s->AddVertex(static_cast<float>(i), 1.0f, 2.0f, 0.5f, 0.5f);
    allocs += bench::AllocationCount() - before;
    benchmark::DoNotOptimize(s->vert_coords.data());
  }
  state.counters["allocs/vertex"] =
      static_cast<double>(allocs) / (static_cast<double>(state.iterations()) * n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddVertexReused)->Arg(60000);

void BM_AddTriangle(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Ref<TSurface> s = MakeRef<TSurface>();
  for (int i = 0; i < 3; ++i) s->AddVertex(0, 0, 0);
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    s->ClearSurface(0, 1);
    const std::uint64_t before = bench::AllocationCount();
    for (int i = 0; i < n; ++i) s->AddTriangle(0, 1, 2);
    allocs += bench::AllocationCount() - before;
    benchmark::DoNotOptimize(s->tris.data());
  }
  state.counters["allocs/triangle"] =
      static_cast<double>(allocs) / (static_cast<double>(state.iterations()) * n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddTriangle)->Arg(1000)->Arg(60000);

// Copies of meshes of growing size: the time must stay flat, because a copy
// shares the surface list instead of copying vertices. Copies are freed in
// batches outside the timed part.
void BM_CopyEntity(benchmark::State& state) {
  Ref<TMesh> m = Terrain(static_cast<int>(state.range(0)));
  std::vector<Ref<TEntity>> copies;
  copies.reserve(1024);
  auto free_copies = [&] {
    for (TEntity* c : copies) c->FreeEntity();
    copies.clear();
  };
  for (auto _ : state) {
    copies.push_back(m->CopyEntity());
    if (copies.size() == 1024) {
      state.PauseTiming();
      free_copies();
      state.ResumeTiming();
    }
  }
  free_copies();
  state.counters["mesh verts"] = static_cast<double>(m->CountVertices());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyEntity)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace kestrel
