/*
 * Holds one static level in a null-driver Irrlicht device and answers segment queries against it.
 * The constructor copies the caller's arrays into a mesh buffer, puts the mesh on a scene node and
 * builds an octree selector over its triangles. Pick hands that selector to the scene's collision
 * manager and copies the hit point out.
 */
#include "peers/irrlicht_pick.h"

#include <irrlicht.h>

#include <cstdio>
#include <cstdlib>

namespace kestrel::bench {

struct IrrlichtPickLevel::Impl {
  irr::IrrlichtDevice* device = nullptr;
  // Belongs to the scene manager, so the destructor does not drop it; the selector is different,
  // as it came from a create call.
  irr::scene::ISceneCollisionManager* collision = nullptr;
  irr::scene::ITriangleSelector* selector = nullptr;
};

IrrlichtPickLevel::IrrlichtPickLevel(const float* xyz, std::size_t vertices, const std::uint32_t* tris,
                                     std::size_t triangles)
    : impl_(new Impl) {
  impl_->device = irr::createDevice(irr::video::EDT_NULL);
  if (!impl_->device) {
    std::fprintf(stderr, "Irrlicht: no device\n");
    std::exit(1);
  }
  irr::scene::ISceneManager* smgr = impl_->device->getSceneManager();
  auto* buffer = new irr::scene::SMeshBuffer();
  buffer->Vertices.reallocate(static_cast<irr::u32>(vertices));
  for (std::size_t v = 0; v < vertices; ++v)
    buffer->Vertices.push_back(irr::video::S3DVertex(xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2], 0, 1, 0,
                                                     irr::video::SColor(255, 255, 255, 255), 0, 0));
  // 16-bit indices: the level has fewer than 65,536 vertices.
  buffer->Indices.reallocate(static_cast<irr::u32>(triangles * 3));
  // The cast keeps the low 16 bits: vertex number 65,536 would become 0 and join the triangle to
  // the wrong corner.
  for (std::size_t i = 0; i < triangles * 3; ++i) buffer->Indices.push_back(static_cast<irr::u16>(tris[i]));
  buffer->recalculateBoundingBox();
  auto* mesh = new irr::scene::SMesh();
  mesh->addMeshBuffer(buffer);
  // The mesh took its own reference, so this gives up only the one from new.
  buffer->drop();
  mesh->recalculateBoundingBox();
  irr::scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh);
  // The octree selector is Irrlicht's structure for large static levels.
  impl_->selector = smgr->createOctreeTriangleSelector(mesh, node, 128);
  node->setTriangleSelector(impl_->selector);
  mesh->drop();
  impl_->collision = smgr->getSceneCollisionManager();
}

IrrlichtPickLevel::~IrrlichtPickLevel() {
  impl_->selector->drop();
  impl_->device->drop();
  delete impl_;
}

bool IrrlichtPickLevel::Pick(float x0, float y0, float z0, float x1, float y1, float z1, float out[3]) const {
  irr::core::vector3df point;
  irr::core::triangle3df tri;
  irr::scene::ISceneNode* node = nullptr;
  const irr::core::line3df line(x0, y0, z0, x1, y1, z1);
  // A miss returns before out is written, leaving the caller's values as they were.
  if (!impl_->collision->getCollisionPoint(line, impl_->selector, point, tri, node)) return false;
  out[0] = point.X;
  out[1] = point.Y;
  out[2] = point.Z;
  return true;
}

}  // namespace kestrel::bench
