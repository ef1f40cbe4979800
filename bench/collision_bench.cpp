// Collision trees and queries on a height-field terrain.
//
// Scenes:
//   TreeBuild/N      building the tree over a terrain of about N triangles
//                    (target: 2 million triangles per second).
//   ShortSweep       a sphere of radius 1 moving 0.25 units just above a
//                    100,000-triangle terrain, through the tree (target: 1
//                    million sweeps per second) and by testing every triangle.
//   TriangleEdgeTest  one exact triangle test with all three edges tried.
//   ShortSweepWalk    the same sweeps one after another along a walk, as a
//                    moving character makes them (warm caches).
//   SweepLength/L    the short sweeps stretched to L units.
//   LongPick         a point (radius 0) along a line across the whole terrain,
//                    through the tree (target: 200,000 picks per second) and
//                    by testing every triangle.
// Each query benchmark reports allocs_per_query, which must be 0.
//
// The collision pass, through the commands (TranslateEntity per mover, then
// UpdateWorld), items = entities x frames, allocs/op = allocations per frame
// after ten warm-up frames (must be 0):
//   PassWalkersOnLevel           100 ellipsoids (0.5 wide, 1 high) walking
//                                with gravity over a 100,000-triangle level,
//                                polygon rule, response 3.
//   PassSpheresAgainstEachOther  1,000 spheres of radius 0.5 wandering over a
//                                100 by 100 square, every one against every
//                                other (method 1, response 2).
// Figures (same machine, processor time, load average ~9 from other builds):
//   PassWalkersOnLevel           ~780,000 entity-frames/s (1.28 us each);
//                                86% of it in the kernel (HitTree 50%, the
//                                triangle edge stage 28%, responses 2%).
//   PassSpheresAgainstEachOther  ~81,000 entity-frames/s (12.3 ms a frame,
//                                1 million pair tests, 12 ns each); 80% in the
//                                kernel (HitSphere 51%, SweepTest 13%,
//                                TransformForKernel 10%), the pass's own walk
//                                of rules and lists 12%.
// The kernel share comes from `perf record` over the benchmark
// (perf report --no-children --sort symbol).
//
// Figures (Release, 2-core AMD EPYC VM at 2.1 GHz shared with other builds;
// best of four alternating runs, since the host's load moves single runs by
// up to a third):
//   TreeBuild/10000     8.4 M triangles/s    TriangleEdgeTest  62 ns
//   TreeBuild/100000    7.6 M triangles/s    ShortSweep        1.17 M/s
//   TreeBuild/1000000   3.8 M triangles/s    ShortSweepWalk    1.47 M/s
//                                            LongPick          1.63 M/s
// Instructions (callgrind): a short sweep 7,200 through the tree, a long pick
// 8,000, one edge test 560.
// What bounds them: a short sweep reaches ~4 leaves, box-tests ~47 triangles
// and tests ~12 exactly, ~7 of them through the edge stage, whose chain of
// dependent square roots and divides (edge planes, cylinder, contact normal)
// is ~100 cycles long; about a third of a sweep's time waits on those, a
// tenth on ~50 cache lines of nodes and triangles.
// The TreeBuild figures above are from the build that sorted every level;
// the build now selects each node's middle instead and reuses the previous
// build's blocks. Both side by side in one session (one vCPU, load average
// ~16 from other builds, best of two alternating runs): TreeBuild/10000
// 2.15 -> 1.02 ms, /100000 22.6 -> 11.7 ms, /1000000 523 -> 400 ms (its
// ~180 MB of tree and scratch pass the 128 MiB that large arrays keep for
// reuse, so part of it is faulted in fresh each time); the queries within
// the noise or faster. bench/peers/tree_peer times the build beside
// Irrlicht's octree selector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "collision/kernel/col_tree.h"
#include "collision/kernel/sweep.h"
#include "commands/commands.h"
#include "support/alloc_counter.h"
#include "support/level_scene.h"

namespace {

using namespace kestrel;

float Height(float x, float z) { return 2.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 0.5f * std::sin(x * 0.9f + z * 0.4f); }

// An n by n grid of unit cells, two triangles each, facing up. Stored as
// surfaces store geometry (z negated, corners reversed), split into row bands
// so no surface passes 65,536 vertices.
struct Terrain {
  int n = 0;
  std::vector<std::vector<float>> verts;
  std::vector<std::vector<std::uint16_t>> tris;
  std::vector<ColTreeSurface> surfaces;
  std::vector<Float3> flat;  // every triangle's corners, command-level, for brute force
  std::size_t triangles = 0;

  explicit Terrain(std::size_t target_triangles) {
    n = static_cast<int>(std::lround(std::sqrt(target_triangles / 2.0)));
    const int rows_per_band = 65536 / (n + 1) - 1;
    for (int r0 = 0; r0 < n; r0 += rows_per_band) {
      const int r1 = std::min(n, r0 + rows_per_band);
      std::vector<float> v;
      std::vector<std::uint16_t> t;
      for (int r = r0; r <= r1; ++r)
        for (int c = 0; c <= n; ++c) {
          const float x = float(c), z = float(r);
          v.insert(v.end(), {x, Height(x, z), -z});
        }
      auto at = [&](int r, int c) { return static_cast<std::uint16_t>((r - r0) * (n + 1) + c); };
      auto add = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        // Creation order (a, b, c) faces up; stored reversed.
        t.insert(t.end(), {c, b, a});
        for (std::uint16_t i : {a, b, c}) flat.push_back({v[3 * i], v[3 * i + 1], -v[3 * i + 2]});
      };
      for (int r = r0; r < r1; ++r)
        for (int c = 0; c < n; ++c) {
          add(at(r, c), at(r + 1, c), at(r, c + 1));
          add(at(r, c + 1), at(r + 1, c), at(r + 1, c + 1));
        }
      triangles += t.size() / 3;
      verts.push_back(std::move(v));
      tris.push_back(std::move(t));
    }
    for (std::size_t s = 0; s < verts.size(); ++s) surfaces.push_back({verts[s], tris[s]});
  }
};

const Terrain& Terrain100k() {
  static const Terrain t(100000);
  return t;
}

const ColTreeData& Tree100k() {
  static const auto tree = ColTreeData::Build(Terrain100k().surfaces);
  return *tree;
}

// The terrain entity stands slightly off the origin, so queries go through a
// real transform.
RowTransform TerrainTransform() {
  RowTransform tf;
  tf.v = {0.5f, 0, -0.25f};
  return tf;
}

struct Query {
  Segment seg;
  float radius;
};

std::vector<Query> ShortSweeps() {
  const Terrain& t = Terrain100k();
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> pos(2, float(t.n - 2)), lift(0.8f, 1.5f), dir(-1, 1);
  const RowTransform tf = TerrainTransform();
  std::vector<Query> q(4096);
  for (Query& s : q) {
    const float x = pos(rng), z = pos(rng);
    const Float3 o = tf.Apply({x, Height(x, z) + lift(rng), z});
    s = {{o, Normalize({dir(rng), dir(rng) - 0.5f, dir(rng)}) * 0.25f}, 1.0f};
  }
  return q;
}

// The same sweeps, but each one starts where the previous one ended, as a
// walking character's would: the tree's memory stays warm.
std::vector<Query> WalkSweeps() {
  const Terrain& t = Terrain100k();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> lift(0.8f, 1.5f), dir(-1, 1);
  const RowTransform tf = TerrainTransform();
  std::vector<Query> q(4096);
  float x = t.n / 2.0f, z = t.n / 2.0f, heading = 0;
  for (Query& s : q) {
    heading += 0.3f * dir(rng);
    x = std::clamp(x + 0.25f * std::cos(heading), 2.0f, float(t.n - 2));
    z = std::clamp(z + 0.25f * std::sin(heading), 2.0f, float(t.n - 2));
    const Float3 o = tf.Apply({x, Height(x, z) + lift(rng), z});
    s = {{o, Normalize({std::cos(heading), dir(rng) - 0.5f, std::sin(heading)}) * 0.25f}, 1.0f};
  }
  return q;
}

std::vector<Query> LongPicks() {
  const Terrain& t = Terrain100k();
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> across(0, float(t.n));
  const float far = float(t.n) + 5;
  std::vector<Query> q(4096);
  for (std::size_t i = 0; i < q.size(); ++i) {
    // From above one edge down to below the opposite edge, and (every other
    // line) the other way round.
    const Float3 a{across(rng), 8, -5}, b{across(rng), -6, far};
    q[i] = {{a, b - a}, 0.0f};
    if (i % 2) q[i].seg = {b + Float3{0, 14, 0}, a - b - Float3{0, 14, 0}};
  }
  return q;
}

void TreeBuild(benchmark::State& state) {
  const Terrain terrain(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto tree = ColTreeData::Build(terrain.surfaces);
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(terrain.triangles));
  state.counters["triangles"] = static_cast<double>(terrain.triangles);
}
BENCHMARK(TreeBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

template <bool kBrute>
void RunQueries(benchmark::State& state, const std::vector<Query>& queries) {
  const ColTreeData& tree = Tree100k();
  const std::vector<Float3>& flat = Terrain100k().flat;
  const RowTransform tf = TerrainTransform();
  std::size_t i = 0;
  std::int64_t hits = 0;
  const std::uint64_t allocs_before = bench::AllocationCount();
  for (auto _ : state) {
    const Query& q = queries[i++ & (queries.size() - 1)];
    SweepHit hit;
    bool touched = false;
    if constexpr (kBrute) {
      for (std::size_t k = 0; k < flat.size(); k += 3)
        touched |= HitTriangle(hit, q.seg, q.radius, tf.Apply(flat[k]), tf.Apply(flat[k + 1]), tf.Apply(flat[k + 2]));
    } else {
      touched = HitTree(&tree, q.seg, q.radius, tf, hit);
    }
    hits += touched;
    benchmark::DoNotOptimize(hit);
  }
  const std::uint64_t allocs = bench::AllocationCount() - allocs_before;
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_query"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void ShortSweep(benchmark::State& state) {
  static const auto q = ShortSweeps();
  RunQueries<false>(state, q);
}
// The short sweeps stretched to range(0) units: where the query stops being a
// plain walk of the overlapping boxes and starts pruning by the swept sphere.
void SweepLength(benchmark::State& state) {
  std::vector<Query> q = ShortSweeps();
  for (Query& s : q) s.seg.d = Normalize(s.seg.d) * static_cast<float>(state.range(0));
  RunQueries<false>(state, q);
}
void ShortSweepBrute(benchmark::State& state) {
  static const auto q = ShortSweeps();
  RunQueries<true>(state, q);
}
void ShortSweepWalk(benchmark::State& state) {
  static const auto q = WalkSweeps();
  RunQueries<false>(state, q);
}
void LongPick(benchmark::State& state) {
  static const auto q = LongPicks();
  RunQueries<false>(state, q);
}
void LongPickBrute(benchmark::State& state) {
  static const auto q = LongPicks();
  RunQueries<true>(state, q);
}
// One exact triangle test that misses the face and tries all three edges:
// the floor under the cost of a sweep that reaches n triangles.
void TriangleEdgeTest(benchmark::State& state) {
  const Float3 a{0, 0, 0}, b{0, 0, 4}, c{4, 0, 0};
  Segment seg{{-0.6f, 1.2f, 2}, {0.05f, -0.25f, 0.01f}};
  for (auto _ : state) {
    SweepHit hit;
    benchmark::DoNotOptimize(seg);
    benchmark::DoNotOptimize(HitTriangle(hit, seg, 1.0f, a, b, c));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TriangleEdgeTest);

BENCHMARK(ShortSweep);
BENCHMARK(ShortSweepBrute)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShortSweepWalk);
BENCHMARK(SweepLength)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(LongPick);
BENCHMARK(LongPickBrute)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The collision pass through the commands, as a game runs it: movers are
// entities, the level is a mesh, and every frame is TranslateEntity for each
// mover and one UpdateWorld.

// The level as a mesh of type 2 (one surface: 50,625 vertices fit 16 bits).
Ref<TMesh> LevelMesh(const bench::LevelGrid& grid) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  for (std::size_t v = 0; v < grid.xyz.size(); v += 3) s->AddVertex(grid.xyz[v], grid.xyz[v + 1], grid.xyz[v + 2]);
  for (std::size_t t = 0; t < grid.tris.size(); t += 3)
    s->AddTriangle(static_cast<int>(grid.tris[t]), static_cast<int>(grid.tris[t + 1]), static_cast<int>(grid.tris[t + 2]));
  m->EntityType(2);
  return m;
}

void FreeAll() {
  while (TEntity* e = TEntity::entity_list.First()) FreeEntity(e);
  ClearCollisions();
}

// 100 characters walking with gravity over the 100,000-triangle level
// (response 3). Items: entities x frames.
void PassWalkersOnLevel(benchmark::State& state) {
  using Scene = bench::LevelWalkScene;
  const bench::LevelGrid grid(Scene::kTriangles);
  Ref<TMesh> level = LevelMesh(grid);
  std::vector<bench::Walker> walkers = bench::MakeWalkers(Scene::kCharacters, float(grid.n), 5);
  std::vector<Ref<TPivot>> movers;
  for (const bench::Walker& w : walkers) {
    Ref<TPivot> p = TPivot::CreatePivot();
    p->PositionEntity(w.x, bench::LevelHeight(w.x, w.z) + 1.2f, w.z);
    p->EntityRadius(Scene::kRadiusX, Scene::kRadiusY);
    p->EntityType(1);
    movers.push_back(p);
  }
  Collisions(1, 2, 2, 3);
  auto frame = [&] {
    for (std::size_t i = 0; i < movers.size(); ++i) {
      float dx, dz;
      walkers[i].x = movers[i]->EntityX(1);
      walkers[i].z = movers[i]->EntityZ(1);
      walkers[i].Step(grid.n, Scene::kSpeed, dx, dz);
      movers[i]->TranslateEntity(dx, -Scene::kGravity, dz);
    }
    UpdateWorld();
  };
  for (int i = 0; i < 10; ++i) frame();  // builds the tree and sizes the impact arrays
  std::int64_t impacts = 0;
  bench::AllocsPerOp allocs;
  for (auto _ : state) {
    frame();
    for (TPivot* p : movers) impacts += p->CountCollisions();
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations() * Scene::kCharacters);
  state.counters["impacts/entity"] =
      static_cast<double>(impacts) / static_cast<double>(state.iterations() * Scene::kCharacters);
  movers.clear();
  level = nullptr;
  FreeAll();
}
BENCHMARK(PassWalkersOnLevel)->Unit(benchmark::kMillisecond);

// 1,000 spheres of radius 0.5 wandering over a 100 by 100 square, each
// colliding with all the others (method 1, slide). Items: entities x frames.
void PassSpheresAgainstEachOther(benchmark::State& state) {
  constexpr int kCount = 1000;
  constexpr float kSize = 100;
  std::vector<bench::Walker> walkers = bench::MakeWalkers(kCount, kSize, 9);
  std::vector<Ref<TPivot>> movers;
  for (const bench::Walker& w : walkers) {
    Ref<TPivot> p = TPivot::CreatePivot();
    p->PositionEntity(w.x, 0, w.z);
    p->EntityRadius(0.5f);
    p->EntityType(1);
    movers.push_back(p);
  }
  Collisions(1, 1, 1, 2);
  auto frame = [&] {
    for (std::size_t i = 0; i < movers.size(); ++i) {
      float dx, dz;
      walkers[i].x = movers[i]->EntityX(1);
      walkers[i].z = movers[i]->EntityZ(1);
      walkers[i].Step(static_cast<int>(kSize), 0.1f, dx, dz);
      movers[i]->TranslateEntity(dx, 0, dz);
    }
    UpdateWorld();
  };
  for (int i = 0; i < 10; ++i) frame();
  std::int64_t impacts = 0;
  bench::AllocsPerOp allocs;
  for (auto _ : state) {
    frame();
    for (TPivot* p : movers) impacts += p->CountCollisions();
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations() * kCount);
  state.counters["impacts/entity"] =
      static_cast<double>(impacts) / static_cast<double>(state.iterations() * kCount);
  movers.clear();
  FreeAll();
}
BENCHMARK(PassSpheresAgainstEachOther)->Unit(benchmark::kMillisecond);

}  // namespace
