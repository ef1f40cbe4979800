/*
 * Copies a bone together with its children and releases its tracks, building on the entity base
 * for everything that is not specific to bones.
 */
#include "bone.h"

#include "../core/debug_log.h"

namespace kestrel {

TBone::TBone() : TEntity("Bone") { LogDebug("New TBone"); }
TBone::~TBone() { LogDebug("Del TBone"); }

Ref<TEntity> TBone::CopyEntity(TEntity* new_parent) {
  Ref<TBone> copy = MakeRef<TBone>();
  CopyBaseInto(copy, new_parent, CopyScope::kPlacement);
  copy->n_px = n_px, copy->n_py = n_py, copy->n_pz = n_pz;
  copy->n_sx = n_sx, copy->n_sy = n_sy, copy->n_sz = n_sz;
  copy->n_rx = n_rx, copy->n_ry = n_ry, copy->n_rz = n_rz;
  copy->n_qw = n_qw, copy->n_qx = n_qx, copy->n_qy = n_qy, copy->n_qz = n_qz;
  // A bone without tracks gives a copy whose keys stay null.
  if (keys) copy->keys = keys->Copy();
  copy->kx = kx, copy->ky = ky, copy->kz = kz;
  copy->kqw = kqw, copy->kqx = kqx, copy->kqy = kqy, copy->kqz = kqz;
  copy->ksx = ksx, copy->ksy = ksy, copy->ksz = ksz;
  copy->scaled_bind = scaled_bind;
  copy->inv_scaled_bind = inv_scaled_bind;
  // Travels with both matrices, so the copy's flag matches what it holds.
  copy->scaled_bind_ready = scaled_bind_ready;
  copy->mat2 = mat2;
  copy->inv_mat = inv_mat;
  copy->tform_mat = tform_mat;

  CopyChildren(copy);
  return copy;
}

int TBone::FreeEntity() {
  TEntity::FreeEntity();
  // Leaves keys null, so readers must test it first, as LoadAnimSeq does.
  keys = nullptr;
  return 0;
}

}  // namespace kestrel
