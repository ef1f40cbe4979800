// The peer's side of the scenes in collision_peer.cpp: Irrlicht 1.8 driven as
// a game drives it. Compiled as C++17, apart from the engine's headers.
#include "peers/irrlicht_peer.h"

#include <irrlicht.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/level_scene.h"

namespace kestrel::peers {

namespace {

// --- Irrlicht -----------------------------------------------------------------

namespace irr_ns = irr;
using bench::LevelGrid;
using bench::LevelWalkScene;
using bench::Walker;

irr_ns::scene::SMesh* IrrLevel(const LevelGrid& grid) {
  auto* buffer = new irr_ns::scene::SMeshBuffer();
  buffer->Vertices.reallocate(static_cast<irr_ns::u32>(grid.xyz.size() / 3));
  for (std::size_t v = 0; v < grid.xyz.size(); v += 3)
    buffer->Vertices.push_back(irr_ns::video::S3DVertex(grid.xyz[v], grid.xyz[v + 1], grid.xyz[v + 2], 0, 1, 0,
                                                         irr_ns::video::SColor(255, 255, 255, 255), 0, 0));
  buffer->Indices.reallocate(static_cast<irr_ns::u32>(grid.tris.size()));
  for (std::uint32_t i : grid.tris) buffer->Indices.push_back(static_cast<irr_ns::u16>(i));
  buffer->recalculateBoundingBox();
  auto* mesh = new irr_ns::scene::SMesh();
  mesh->addMeshBuffer(buffer);
  buffer->drop();
  mesh->recalculateBoundingBox();
  return mesh;
}

}  // namespace

Run IrrlichtLevelWalk() {
  struct State {
    LevelGrid grid{LevelWalkScene::kTriangles};
    irr_ns::IrrlichtDevice* device = nullptr;
    std::vector<Walker> walkers;
    std::vector<irr_ns::scene::ISceneNode*> nodes;
    std::vector<irr_ns::scene::ISceneNodeAnimator*> animators;
    irr_ns::u32 time_ms = 0;
    ~State() {
      for (auto* a : animators) a->drop();
      if (device) device->drop();
    }
  };
  auto st = std::make_shared<State>();
  st->device = irr_ns::createDevice(irr_ns::video::EDT_NULL);
  if (!st->device) {
    std::fprintf(stderr, "Irrlicht: no device\n");
    std::exit(1);
  }
  st->device->getLogger()->setLogLevel(irr_ns::ELL_NONE);
  irr_ns::scene::ISceneManager* smgr = st->device->getSceneManager();
  irr_ns::scene::SMesh* mesh = IrrLevel(st->grid);
  irr_ns::scene::IMeshSceneNode* level = smgr->addMeshSceneNode(mesh);
  // The octree selector is Irrlicht's structure for large static levels; 32
  // triangles per node is its documented default.
  irr_ns::scene::ITriangleSelector* selector = smgr->createOctreeTriangleSelector(mesh, level, 32);
  mesh->drop();
  st->walkers = bench::MakeWalkers(LevelWalkScene::kCharacters, float(st->grid.n), 5);
  // Gravity: Kestrel's scene moves down a fixed 0.1 a frame; Irrlicht's
  // animator accelerates, so give it the per-second figure that makes a
  // comparable fall at the 60 Hz clock used below.
  const irr_ns::core::vector3df radius(LevelWalkScene::kRadiusX, LevelWalkScene::kRadiusY, LevelWalkScene::kRadiusX);
  for (const Walker& w : st->walkers) {
    irr_ns::scene::ISceneNode* node = smgr->addEmptySceneNode();
    node->setPosition({w.x, bench::LevelHeight(w.x, w.z) + 1.2f, w.z});
    node->updateAbsolutePosition();
    irr_ns::scene::ISceneNodeAnimator* anim =
        smgr->createCollisionResponseAnimator(selector, node, radius, irr_ns::core::vector3df(0, -6.0f, 0));
    st->nodes.push_back(node);
    st->animators.push_back(anim);
  }
  selector->drop();
  auto clearance = [st] {
    double sum = 0;
    for (auto* n : st->nodes) {
      const irr_ns::core::vector3df p = n->getPosition();
      sum += p.Y - bench::LevelHeight(p.X, p.Z);
    }
    return sum / static_cast<double>(st->nodes.size());
  };
  return {[st] {
    st->time_ms += 16;
    for (std::size_t i = 0; i < st->nodes.size(); ++i) {
      irr_ns::scene::ISceneNode* node = st->nodes[i];
      irr_ns::core::vector3df p = node->getPosition();
      float dx, dz;
      st->walkers[i].x = p.X;
      st->walkers[i].z = p.Z;
      st->walkers[i].Step(st->grid.n, LevelWalkScene::kSpeed, dx, dz);
      node->setPosition({p.X + dx, p.Y, p.Z + dz});
      st->animators[i]->animateNode(node, st->time_ms);
    }
  }, clearance};
}

}  // namespace kestrel::peers
