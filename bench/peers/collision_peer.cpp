// Kestrel beside a peer engine on the same collision scenes, in one run.
//
// Each scenario builds its scene once per engine from the shared description
// (support/level_scene.h), then times rounds of frames alternately, Kestrel
// then the peer, so both see the same machine load. It prints the best and
// the median round of each in processor time per entity per frame, and the
// ratio of medians.
//
// The peer is Irrlicht 1.8, driven as a game drives it: one collision
// response animator per character (an ellipsoid against a triangle selector
// over the level, with gravity), animated once per frame after the character
// was moved. Kestrel runs the same characters through TranslateEntity and
// UpdateWorld. Not part of the default build or of CI: configure with
// -DKESTREL_BUILD_PEERS=ON where Irrlicht's development files are installed.
//
// Usage: peer_bench [rounds] [frames per round]
//
// Adding a comparison: write a Scenario (a name, the number of entities per
// frame, and for each engine a setup returning the per-frame step) and list
// it in Scenarios(). The peer's setups live in irrlicht_peer.cpp, compiled on
// their own as C++17: Irrlicht 1.8's headers do not compile as C++20.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "peers/irrlicht_peer.h"
#include "peers/peer_run.h"
#include "support/level_scene.h"

namespace {

using namespace kestrel;
using bench::LevelGrid;
using bench::LevelWalkScene;
using bench::Walker;

using peers::Frame;
using peers::Run;

struct Engine {
  const char* name;
  // Builds the scene. The run's functions own it.
  std::function<Run()> setup;
};

struct Scenario {
  const char* name;
  int entities;  // per frame: the unit of the figures
  Engine kestrel;
  Engine peer;
};

// --- Kestrel ------------------------------------------------------------------

Ref<TMesh> KestrelLevel(const LevelGrid& grid) {
  Ref<TMesh> m = TMesh::CreateMesh();
  TSurface* s = m->CreateSurface();
  for (std::size_t v = 0; v < grid.xyz.size(); v += 3) s->AddVertex(grid.xyz[v], grid.xyz[v + 1], grid.xyz[v + 2]);
  for (std::size_t t = 0; t < grid.tris.size(); t += 3)
    s->AddTriangle(static_cast<int>(grid.tris[t]), static_cast<int>(grid.tris[t + 1]), static_cast<int>(grid.tris[t + 2]));
  return m;
}

Run KestrelLevelWalk() {
  struct State {
    LevelGrid grid{LevelWalkScene::kTriangles};
    Ref<TMesh> level;
    std::vector<Walker> walkers;
    std::vector<Ref<TPivot>> movers;
    ~State() {
      movers.clear();
      level = nullptr;
      while (TEntity* e = TEntity::entity_list.First()) FreeEntity(e);
      ClearCollisions();
    }
  };
  auto st = std::make_shared<State>();
  st->level = KestrelLevel(st->grid);
  EntityType(st->level, 2);
  st->walkers = bench::MakeWalkers(LevelWalkScene::kCharacters, float(st->grid.n), 5);
  for (const Walker& w : st->walkers) {
    Ref<TPivot> p = TPivot::CreatePivot();
    p->PositionEntity(w.x, bench::LevelHeight(w.x, w.z) + 1.2f, w.z);
    EntityRadius(p, LevelWalkScene::kRadiusX, LevelWalkScene::kRadiusY);
    EntityType(p, 1);
    st->movers.push_back(p);
  }
  Collisions(1, 2, 2, 3);
  auto clearance = [st] {
    double sum = 0;
    for (TPivot* p : st->movers) sum += p->EntityY(1) - bench::LevelHeight(p->EntityX(1), p->EntityZ(1));
    return sum / static_cast<double>(st->movers.size());
  };
  return {[st] {
    for (std::size_t i = 0; i < st->movers.size(); ++i) {
      float dx, dz;
      st->walkers[i].x = st->movers[i]->EntityX(1);
      st->walkers[i].z = st->movers[i]->EntityZ(1);
      st->walkers[i].Step(st->grid.n, LevelWalkScene::kSpeed, dx, dz);
      st->movers[i]->TranslateEntity(dx, -LevelWalkScene::kGravity, dz);
    }
    UpdateWorld();
  }, clearance};
}

// --- Driver -------------------------------------------------------------------

std::vector<Scenario> Scenarios() {
  return {
      {"level walk: 100 ellipsoids with gravity on a 100,000-triangle level", LevelWalkScene::kCharacters,
       {"Kestrel", KestrelLevelWalk}, {"Irrlicht 1.8", peers::IrrlichtLevelWalk}},
  };
}

// Processor time of this process: the machine is shared, and wall time
// would count the other processes' turns.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const Frame& frame, int frames) {
  const double t0 = CpuSeconds();
  for (int i = 0; i < frames; ++i) frame();
  return CpuSeconds() - t0;
}

struct Figures {
  double best = 1e30, median = 0;
};

Figures Summarise(std::vector<double> per_entity_frame) {
  std::sort(per_entity_frame.begin(), per_entity_frame.end());
  return {per_entity_frame.front(), per_entity_frame[per_entity_frame.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  for (const Scenario& sc : Scenarios()) {
    std::printf("%s\n", sc.name);
    std::vector<double> k, p;
    double k_clear = 0, p_clear = 0;
    for (int r = 0; r < rounds; ++r) {
      // Fresh scenes each round, warmed by a few frames (tree builds, first
      // allocations), so neither engine carries state into the other's turn.
      {
        Run run = sc.kestrel.setup();
        Seconds(run.frame, 10);
        k.push_back(Seconds(run.frame, frames) / frames / sc.entities);
        k_clear = run.mean_clearance();
      }
      {
        Run run = sc.peer.setup();
        Seconds(run.frame, 10);
        p.push_back(Seconds(run.frame, frames) / frames / sc.entities);
        p_clear = run.mean_clearance();
      }
    }
    const Figures kf = Summarise(k), pf = Summarise(p);
    std::printf("  %-14s best %8.3f us  median %8.3f us per entity per frame\n", sc.kestrel.name, kf.best * 1e6,
                kf.median * 1e6);
    std::printf("  %-14s best %8.3f us  median %8.3f us per entity per frame\n", sc.peer.name, pf.best * 1e6,
                pf.median * 1e6);
    std::printf("  ratio (peer / Kestrel, medians): %.2fx\n", pf.median / kf.median);
    std::printf("  mean height of the movers above the ground: %s %.3f, %s %.3f\n", sc.kestrel.name, k_clear,
                sc.peer.name, p_clear);
  }
  return 0;
}
