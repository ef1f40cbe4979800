// Kestrel's ray picks beside a peer engine's, on the same level, in one run.
//
// The level is the 100,000-triangle height field of support/level_scene.h.
// Kestrel picks it by its polygons (pick mode 2) with LinePick; the peer,
// Irrlicht 1.8, through an octree triangle selector over the same mesh with
// ISceneCollisionManager::getCollisionPoint, the way a game casts a ray
// there. Both get the same rays:
//   down    from 10 units above the ground to 10 below, slanted by up to 5
//           units (a shot at the ground near a character);
//   across  from above one edge of the level to below the opposite edge.
// Rounds alternate, Kestrel then the peer, so both see the same machine load,
// and are timed in the thread's CPU time; the program prints the best and
// median round of each, per pick, the ratio
// of medians, and how many rays both engines hit at the same point (within
// 0.001), so a fast figure for wrong answers would show.
//
// Not part of the default build or of CI: configure with
// -DKESTREL_BUILD_PEERS=ON where Irrlicht's development files are installed.
//
// Usage: pick_peer [rounds] [picks per round]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "commands/commands.h"
#include "peers/irrlicht_pick.h"
#include "support/level_scene.h"

namespace {

using namespace kestrel;

struct Ray {
  float x0, y0, z0, x1, y1, z1;
};

std::vector<Ray> DownRays(int n, int count) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(5, n - 5.0f), slant(-5, 5);
  std::vector<Ray> rays(static_cast<std::size_t>(count));
  for (Ray& r : rays) {
    const float x = pos(rng), z = pos(rng);
    const float y = bench::LevelHeight(x, z);
    r = {x, y + 10, z, x + slant(rng), y - 10, z + slant(rng)};
  }
  return rays;
}

std::vector<Ray> AcrossRays(int n, int count) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> across(0, float(n));
  std::vector<Ray> rays(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < rays.size(); ++i) {
    float z0 = -5, z1 = n + 5.0f;
    if (i % 2) std::swap(z0, z1);
    rays[i] = {across(rng), 8, z0, across(rng), -6, z1};
  }
  return rays;
}

struct Hit {
  bool hit = false;
  float x = 0, y = 0, z = 0;
};

// --- Kestrel ------------------------------------------------------------------

struct KestrelLevel {
  Ref<TMesh> mesh;
  explicit KestrelLevel(const bench::LevelGrid& grid) {
    mesh = CreateMesh();
    TSurface* s = CreateSurface(mesh);
    for (std::size_t v = 0; v < grid.xyz.size(); v += 3) AddVertex(s, grid.xyz[v], grid.xyz[v + 1], grid.xyz[v + 2]);
    for (std::size_t t = 0; t < grid.tris.size(); t += 3)
      AddTriangle(s, static_cast<int>(grid.tris[t]), static_cast<int>(grid.tris[t + 1]), static_cast<int>(grid.tris[t + 2]));
    EntityPickMode(mesh, 2);
  }
  ~KestrelLevel() { ClearWorld(1, 0, 0); }

  Hit Pick(const Ray& r) const {
    if (!LinePick(r.x0, r.y0, r.z0, r.x1 - r.x0, r.y1 - r.y0, r.z1 - r.z0)) return {};
    return {true, PickedX(), PickedY(), PickedZ()};
  }
};

// --- Irrlicht (irrlicht_pick.cpp) ---------------------------------------------

struct IrrLevel {
  bench::IrrlichtPickLevel level;
  explicit IrrLevel(const bench::LevelGrid& grid)
      : level(grid.xyz.data(), grid.xyz.size() / 3, grid.tris.data(), grid.Triangles()) {}

  Hit Pick(const Ray& r) const {
    Hit h;
    float p[3];
    if (!level.Pick(r.x0, r.y0, r.z0, r.x1, r.y1, r.z1, p)) return h;
    return {true, p[0], p[1], p[2]};
  }
};

// --- Driver -------------------------------------------------------------------

// CPU time of this thread: on a machine shared with other work, wall time
// mostly measures the others.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Level>
double SecondsPerPick(const Level& level, const std::vector<Ray>& rays, std::vector<Hit>& hits) {
  const double t0 = ThreadSeconds();
  for (std::size_t i = 0; i < rays.size(); ++i) hits[i] = level.Pick(rays[i]);
  return (ThreadSeconds() - t0) / static_cast<double>(rays.size());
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
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int picks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  SetDebugLogHandler(nullptr);

  const bench::LevelGrid grid(bench::LevelWalkScene::kTriangles);
  const KestrelLevel kestrel(grid);
  const IrrLevel peer(grid);
  std::printf("ray picks against a %zu-triangle level, %d rounds of %d picks\n", grid.Triangles(), rounds, picks);

  struct Scenario {
    const char* name;
    std::vector<Ray> rays;
  };
  const Scenario scenarios[] = {
      {"down: 20-unit rays at the ground", DownRays(grid.n, picks)},
      {"across: rays over the whole level", AcrossRays(grid.n, picks)},
  };
  for (const Scenario& sc : scenarios) {
    std::vector<Hit> kh(sc.rays.size()), ph(sc.rays.size());
    // Warm-up: Kestrel's tree is built by its first polygon pick.
    SecondsPerPick(kestrel, sc.rays, kh);
    SecondsPerPick(peer, sc.rays, ph);
    std::vector<double> k, p;
    for (int r = 0; r < rounds; ++r) {
      k.push_back(SecondsPerPick(kestrel, sc.rays, kh));
      p.push_back(SecondsPerPick(peer, sc.rays, ph));
    }
    int k_hits = 0, p_hits = 0, same = 0;
    for (std::size_t i = 0; i < sc.rays.size(); ++i) {
      k_hits += kh[i].hit;
      p_hits += ph[i].hit;
      if (kh[i].hit && ph[i].hit && std::fabs(kh[i].x - ph[i].x) <= 1e-3f && std::fabs(kh[i].y - ph[i].y) <= 1e-3f &&
          std::fabs(kh[i].z - ph[i].z) <= 1e-3f)
        ++same;
    }
    const Figures kf = Summarise(k), pf = Summarise(p);
    std::printf("%s\n", sc.name);
    std::printf("  %-14s best %8.3f us  median %8.3f us CPU per pick\n", "Kestrel", kf.best * 1e6, kf.median * 1e6);
    std::printf("  %-14s best %8.3f us  median %8.3f us CPU per pick\n", "Irrlicht 1.8", pf.best * 1e6, pf.median * 1e6);
    std::printf("  ratio (peer / Kestrel, medians): %.2fx\n", pf.median / kf.median);
    std::printf("  hits: Kestrel %d, Irrlicht %d, at the same point %d of %zu rays\n", k_hits, p_hits, same,
                sc.rays.size());
  }
  return 0;
}
