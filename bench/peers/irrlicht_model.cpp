/*
 * Loads models through a null-driver Irrlicht device, which opens no window, and either counts
 * their vertices or poses one skinned mesh. Load clears its mesh out of the caches, while Keep
 * leaves its mesh cached and remembers it. Pose then changes that mesh's vertices in place, and
 * PositionSum adds them up. Pose needs a successful Keep first; Frames and PositionSum return 0
 * without one.
 */
#include "peers/irrlicht_model.h"

#include <irrlicht.h>

#include <cstdio>
#include <cstdlib>

namespace kestrel::bench {

struct IrrlichtModels::Impl {
  irr::IrrlichtDevice* device = nullptr;
  irr::scene::ISceneManager* smgr = nullptr;
  // Borrowed from the mesh cache, which holds the reference: valid only while the mesh stays
  // cached.
  irr::scene::ISkinnedMesh* kept = nullptr;
};

IrrlichtModels::IrrlichtModels() : impl_(new Impl) {
  impl_->device = irr::createDevice(irr::video::EDT_NULL);
  if (!impl_->device) {
    std::fprintf(stderr, "Irrlicht: no device\n");
    std::exit(1);
  }
  impl_->device->getLogger()->setLogLevel(irr::ELL_ERROR);
  impl_->smgr = impl_->device->getSceneManager();
}

IrrlichtModels::~IrrlichtModels() {
  impl_->smgr->getMeshCache()->clear();
  impl_->device->drop();
  delete impl_;
}

std::size_t IrrlichtModels::Load(const std::string& file) {
  irr::scene::IAnimatedMesh* mesh = impl_->smgr->getMesh(file.c_str());
  if (!mesh) return 0;
  std::size_t vertices = 0;
  irr::scene::IMesh* m = mesh->getMesh(0);
  for (irr::u32 i = 0; i < m->getMeshBufferCount(); ++i) vertices += m->getMeshBuffer(i)->getVertexCount();
  // Out of the caches, or the next getMesh would hand back this one.
  impl_->smgr->getMeshCache()->removeMesh(mesh);
  // The video driver caches textures separately, so removing the mesh alone would leave them
  // loaded.
  impl_->device->getVideoDriver()->removeAllTextures();
  return vertices;
}

bool IrrlichtModels::Keep(const std::string& file) {
  irr::scene::IAnimatedMesh* mesh = impl_->smgr->getMesh(file.c_str());
  // The type check is what makes the static_cast below valid.
  if (!mesh || mesh->getMeshType() != irr::scene::EAMT_SKINNED) return false;
  impl_->kept = static_cast<irr::scene::ISkinnedMesh*>(mesh);
  return true;
}

void IrrlichtModels::Pose(float frame) {
  // This moves the joints only; skinMesh applies them to the vertices.
  impl_->kept->animateMesh(frame, 1.0f);
  impl_->kept->skinMesh();
}

int IrrlichtModels::Frames() const { return impl_->kept ? static_cast<int>(impl_->kept->getFrameCount()) : 0; }

double IrrlichtModels::PositionSum() const {
  double sum = 0;
  if (!impl_->kept) return 0;
  for (irr::u32 i = 0; i < impl_->kept->getMeshBufferCount(); ++i) {
    irr::scene::IMeshBuffer* b = impl_->kept->getMeshBuffer(i);
    for (irr::u32 v = 0; v < b->getVertexCount(); ++v) {
      const irr::core::vector3df& p = b->getPosition(v);
      sum += p.X + p.Y;
    }
  }
  return sum;
}

}  // namespace kestrel::bench
