/*
 * Copies the caller's arrays into an Irrlicht mesh once, in the constructor, so that BuildOnce can
 * be repeated over the same mesh and scene node. The destructor releases what the constructor
 * acquired.
 */
#include "peers/irrlicht_tree.h"

#include <irrlicht.h>

#include <cstdio>
#include <cstdlib>

namespace kestrel::bench {

// The device and mesh are references held here and dropped in the destructor; smgr and node belong
// to the device.
struct IrrlichtTreeScene::Impl {
  irr::IrrlichtDevice* device = nullptr;
  irr::scene::ISceneManager* smgr = nullptr;
  irr::scene::SMesh* mesh = nullptr;
  irr::scene::IMeshSceneNode* node = nullptr;
};

IrrlichtTreeScene::IrrlichtTreeScene(const float* xyz, const std::uint16_t* tris, const std::size_t* part_vertices,
                                     const std::size_t* part_triangles, std::size_t parts)
    : impl_(new Impl) {
  irr::SIrrlichtCreationParameters params;
  params.DriverType = irr::video::EDT_NULL;
  // Quiet: the selector logs every build's wall time.
  params.LoggingLevel = irr::ELL_NONE;
  impl_->device = irr::createDeviceEx(params);
  if (!impl_->device) {
    std::fprintf(stderr, "Irrlicht: no device\n");
    std::exit(1);
  }
  impl_->smgr = impl_->device->getSceneManager();
  impl_->mesh = new irr::scene::SMesh();
  for (std::size_t p = 0; p < parts; ++p) {
    auto* buffer = new irr::scene::SMeshBuffer();
    buffer->Vertices.reallocate(static_cast<irr::u32>(part_vertices[p]));
    // xyz and tris run on across parts: with part_vertices {4, 3}, part 1 starts at float 12.
    for (std::size_t v = 0; v < part_vertices[p]; ++v, xyz += 3)
      buffer->Vertices.push_back(irr::video::S3DVertex(xyz[0], xyz[1], xyz[2], 0, 1, 0,
                                                       irr::video::SColor(255, 255, 255, 255), 0, 0));
    buffer->Indices.reallocate(static_cast<irr::u32>(part_triangles[p] * 3));
    for (std::size_t i = 0; i < part_triangles[p] * 3; ++i) buffer->Indices.push_back(*tris++);
    buffer->recalculateBoundingBox();
    impl_->mesh->addMeshBuffer(buffer);
    // The mesh took its own reference in addMeshBuffer, so this gives up the one from new.
    buffer->drop();
  }
  // Merges the buffers' boxes, so each must be computed first.
  impl_->mesh->recalculateBoundingBox();
  impl_->node = impl_->smgr->addMeshSceneNode(impl_->mesh);
}

IrrlichtTreeScene::~IrrlichtTreeScene() {
  impl_->mesh->drop();
  impl_->device->drop();
  delete impl_;
}

std::size_t IrrlichtTreeScene::BuildOnce() {
  // Irrlicht's default of 32 triangles before a node is split.
  irr::scene::ITriangleSelector* selector = impl_->smgr->createOctreeTriangleSelector(impl_->mesh, impl_->node, 32);
  // Read before the drop, which destroys the selector.
  const std::size_t count = static_cast<std::size_t>(selector->getTriangleCount());
  selector->drop();
  return count;
}

}  // namespace kestrel::bench
