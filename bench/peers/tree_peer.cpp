// Kestrel's collision tree build beside a peer engine's, on the same
// triangles, in one run.
//
// Scenes, about 100,000 triangles each:
//   soup     100,000 triangles scattered at random: centres anywhere in a
//            cube 224 units on a side, corners within 1 unit of their centre
//            on each axis (debris, or a mesh whose triangles come in no
//            useful order); five parts of at most 21,845 triangles, each
//            with its own three corners.
//   terrain  the 100,000-triangle height field of support/level_scene.h, one
//            part, its triangles in row order.
// Every part fits 16-bit vertex numbers, so both engines get the same parts.
//
// What is timed as a build:
//   Kestrel  ColTreeData::Build over the parts as a mesh stores them (what a
//            mesh runs when its first sweep or polygon pick needs the tree),
//            then freeing the tree.
//   peer     Irrlicht 1.8's createOctreeTriangleSelector over a mesh holding
//            the same parts (its structure for large static geometry, what a
//            game hands its collision animators and picks), with its default
//            of 32 triangles before a node splits, then dropping it. Its
//            build copies the triangles out of the mesh buffers and sorts
//            them into the octree, as Kestrel's gathers and sorts them.
// Neither side counts making the mesh itself. Rounds alternate, Kestrel then
// the peer, so both see the same machine load, and are timed in the thread's
// processor time; the program prints the best and median round of each, per
// build, and the ratio of medians (Kestrel / peer: below 1 is faster).
//
// Not part of the default build or of CI: configure with
// -DKESTREL_BUILD_PEERS=ON where Irrlicht's development files are installed.
//
// Usage: tree_peer [rounds] [builds per round]
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "collision/kernel/col_tree.h"
#include "core/debug_log.h"
#include "peers/irrlicht_tree.h"
#include "support/level_scene.h"

namespace {

using namespace kestrel;

// Triangles in creation order and frame, in parts of under 65,536 vertices.
struct Scene {
  std::vector<float> xyz;             // 3 per vertex, part after part
  std::vector<std::uint16_t> tris;    // 3 per triangle, numbered within its part
  std::vector<std::size_t> part_vertices, part_triangles;
  std::size_t Triangles() const { return tris.size() / 3; }
};

Scene Soup(std::size_t triangles) {
  constexpr std::size_t kPerPart = 65535 / 3;
  std::mt19937 rng(15);
  std::uniform_real_distribution<float> centre(0, 224), corner(-1, 1);
  Scene s;
  for (std::size_t done = 0; done < triangles;) {
    const std::size_t n = std::min(kPerPart, triangles - done);
    for (std::size_t t = 0; t < n; ++t) {
      const float cx = centre(rng), cy = centre(rng), cz = centre(rng);
      for (int k = 0; k < 3; ++k) {
        s.xyz.insert(s.xyz.end(), {cx + corner(rng), cy + corner(rng), cz + corner(rng)});
        s.tris.push_back(static_cast<std::uint16_t>(3 * t + k));
      }
    }
    s.part_vertices.push_back(3 * n);
    s.part_triangles.push_back(n);
    done += n;
  }
  return s;
}

Scene Terrain(std::size_t triangles) {
  const bench::LevelGrid grid(triangles);
  Scene s;
  s.xyz = grid.xyz;
  for (std::uint32_t i : grid.tris) s.tris.push_back(static_cast<std::uint16_t>(i));
  s.part_vertices.push_back(grid.xyz.size() / 3);
  s.part_triangles.push_back(grid.Triangles());
  return s;
}

// The scene as Kestrel's surfaces store it: z negated, corners reversed.
struct KestrelScene {
  std::vector<std::vector<float>> verts;
  std::vector<std::vector<std::uint16_t>> tris;
  std::vector<ColTreeSurface> surfaces;

  explicit KestrelScene(const Scene& s) {
    const float* xyz = s.xyz.data();
    const std::uint16_t* idx = s.tris.data();
    for (std::size_t p = 0; p < s.part_vertices.size(); ++p) {
      std::vector<float> v;
      for (std::size_t i = 0; i < s.part_vertices[p]; ++i, xyz += 3) v.insert(v.end(), {xyz[0], xyz[1], -xyz[2]});
      std::vector<std::uint16_t> t;
      for (std::size_t i = 0; i < s.part_triangles[p]; ++i, idx += 3) t.insert(t.end(), {idx[2], idx[1], idx[0]});
      verts.push_back(std::move(v));
      tris.push_back(std::move(t));
    }
    for (std::size_t p = 0; p < verts.size(); ++p) surfaces.push_back({verts[p], tris[p]});
  }

  std::size_t BuildOnce() const { return ColTreeData::Build(surfaces)->tris().size(); }
};

// Processor time of this thread: on a machine shared with other work, wall
// time mostly measures the others.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Builder>
double SecondsPerBuild(Builder& b, int builds, std::size_t& triangles) {
  const double t0 = ThreadSeconds();
  for (int i = 0; i < builds; ++i) triangles = b.BuildOnce();
  return (ThreadSeconds() - t0) / builds;
}

struct Figures {
  double best = 0, median = 0;
};

Figures Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int builds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  SetDebugLogHandler(nullptr);
  // The peer's build allocates and frees blocks of megabytes. By default the
  // C allocator may map such blocks afresh and hand them back each time, and
  // whether it does changes from run to run: the peer's figure then doubles
  // with the page faults. Keeping them in the heap gives the peer its faster
  // case in every run.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::printf("collision tree builds, %d rounds of %d builds\n", rounds, builds);

  struct Entry {
    const char* name;
    Scene scene;
  };
  const Entry entries[] = {
      {"soup: 100,000 scattered triangles", Soup(100000)},
      {"terrain: 100,000-triangle height field", Terrain(100000)},
  };
  for (const Entry& e : entries) {
    KestrelScene kestrel(e.scene);
    bench::IrrlichtTreeScene peer(e.scene.xyz.data(), e.scene.tris.data(), e.scene.part_vertices.data(),
                                  e.scene.part_triangles.data(), e.scene.part_vertices.size());
    std::size_t k_tris = 0, p_tris = 0;
    // Warm-up: first-time faults and caches on both sides.
    SecondsPerBuild(kestrel, 1, k_tris);
    SecondsPerBuild(peer, 1, p_tris);
    std::vector<double> k, p;
    for (int r = 0; r < rounds; ++r) {
      k.push_back(SecondsPerBuild(kestrel, builds, k_tris));
      p.push_back(SecondsPerBuild(peer, builds, p_tris));
    }
    const Figures kf = Summarise(k), pf = Summarise(p);
    std::printf("%s (%zu triangles)\n", e.name, e.scene.Triangles());
    std::printf("  %-14s best %8.3f ms  median %8.3f ms CPU per build (%zu triangles in the tree)\n", "Kestrel",
                kf.best * 1e3, kf.median * 1e3, k_tris);
    std::printf("  %-14s best %8.3f ms  median %8.3f ms CPU per build (%zu triangles in the selector)\n",
                "Irrlicht 1.8", pf.best * 1e3, pf.median * 1e3, p_tris);
    std::printf("  ratio (Kestrel / peer, medians): %.2f\n", kf.median / pf.median);
  }
  return 0;
}
