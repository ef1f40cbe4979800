// Entity core costs: refreshing the global matrices of a hierarchy after a
// transform change, carrying a point between two entity spaces, composing two
// matrices, and creating and freeing pivots.
//
// Scenes: "deep" is one chain of N pivots, each the child of the one before;
// "wide" is N pivots under one root. A turn of the root refreshes all N + 1
// matrices, so items/s is matrices refreshed per second. Every benchmark
// reports allocs/op, heap allocations per iteration; the refresh, TFormPoint
// and Multiply must stay at 0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "entity/entity.h"
#include "entity/pivot.h"
#include "math/matrix.h"
#include "support/alloc_counter.h"

namespace kestrel {
namespace {

using bench::AllocsPerOp;

Ref<TPivot> DeepChain(int n) {
  Ref<TPivot> root = TPivot::CreatePivot();
  TEntity* tip = root;
  for (int i = 0; i < n; ++i) {
    Ref<TPivot> next = TPivot::CreatePivot(tip);
    next->PositionEntity(0, 0, 0.01f);
    next->RotateEntity(0.1f, 0.2f, 0.3f);
    tip = next;
  }
  return root;
}

Ref<TPivot> WideFan(int n) {
  Ref<TPivot> root = TPivot::CreatePivot();
  for (int i = 0; i < n; ++i) {
    Ref<TPivot> c = TPivot::CreatePivot(root);
    c->PositionEntity(static_cast<float>(i % 100), 0, static_cast<float>(i / 100));
    c->RotateEntity(0, static_cast<float>(i), 0);
  }
  return root;
}

void RefreshBench(benchmark::State& state, Ref<TPivot> root) {
  const int n = static_cast<int>(state.range(0));
  AllocsPerOp allocs;
  for (auto _ : state) {
    root->TurnEntity(0, 0.5f, 0);  // rebuilds root and all n descendants
    benchmark::DoNotOptimize(root->mat.grid);
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations() * (n + 1));
  root->FreeEntity();
}

void BM_RefreshDeepChain(benchmark::State& state) { RefreshBench(state, DeepChain(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_RefreshDeepChain)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RefreshWide(benchmark::State& state) { RefreshBench(state, WideFan(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_RefreshWide)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A point from an entity eight levels down one chain into an entity eight
// levels down another: the destination's chain is inverted step by step.
void BM_TFormPoint(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Ref<TPivot> a = DeepChain(depth), b = DeepChain(depth);
  b->ScaleEntity(2, 3, 4);
  TEntity* src = a;
  TEntity* dest = b;
  while (src->CountChildren()) src = src->GetChild(1);
  while (dest->CountChildren()) dest = dest->GetChild(1);
  float x = 1, y = 2, z = 3;
  AllocsPerOp allocs;
  for (auto _ : state) {
    TEntity::TFormPoint(x, y, z, src, dest);
    benchmark::DoNotOptimize(TEntity::tformed_x);
    benchmark::DoNotOptimize(TEntity::tformed_z);
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations());
  a->FreeEntity();
  b->FreeEntity();
}
BENCHMARK(BM_TFormPoint)->Arg(0)->Arg(8);

void BM_MatrixMultiply(benchmark::State& state) {
  TMatrix a, b;
  a.LoadIdentity();
  a.Rotate(10, 20, 30);
  a.Translate(1, 2, 3);
  b.LoadIdentity();
  b.Rotate(-5, 15, 2);
  b.Scale(1.0001f, 0.9999f, 1);
  AllocsPerOp allocs;
  for (auto _ : state) {
    a.Multiply(b);
    benchmark::DoNotOptimize(a.grid);
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixMultiply);

// Create a pivot under a live parent and free it again.
void BM_CreateFreePivot(benchmark::State& state) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  AllocsPerOp allocs;
  for (auto _ : state) {
    Ref<TPivot> p = TPivot::CreatePivot(parent);
    p->FreeEntity();
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations());
  parent->FreeEntity();
}
BENCHMARK(BM_CreateFreePivot);

// Copy a tree of 1 + 2 * 8 pivots and free the copy: cost per pivot.
void BM_CopyFreeTree(benchmark::State& state) {
  Ref<TPivot> root = TPivot::CreatePivot();
  for (int i = 0; i < 8; ++i) TPivot::CreatePivot(TPivot::CreatePivot(root));
  const int size = 1 + TEntity::CountAllChildren(root, 0);
  AllocsPerOp allocs;
  for (auto _ : state) {
    Ref<TEntity> copy = root->CopyEntity();
    copy->FreeEntity();
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations() * size);
  root->FreeEntity();
}
BENCHMARK(BM_CopyFreeTree);

// Free a root with N direct children (setup untimed): cost per entity freed.
void BM_FreeWideFan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TPivot> root = WideFan(n);
    state.ResumeTiming();
    root->FreeEntity();
    state.PauseTiming();
    root = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (n + 1));
}
BENCHMARK(BM_FreeWideFan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel
