// TBone: a skeleton joint under a skinned mesh.
//
// A bone is an ordinary entity (named, parented, found, hidden, freed like any
// other) that draws nothing. It carries its rest pose, its key-frame tracks
// and the matrices skinning needs:
//   mat       world pose (parent's mat x local), as for every entity;
//   mat2      pose relative to the skinned mesh (product over bone ancestors only);
//   inv_mat   inverse of the bind pose relative to the mesh, set once at load;
//   tform_mat mat2 x inv_mat, applied by skinning to rest-pose vertices.
// kx..kqz (and ksx..ksz) hold the position, rotation and scale of the last
// key interpolation, which blending into a new sequence starts from.
// scaled_bind and inv_scaled_bind are the bind pose with the bones' node
// scales and its inverse, worked out the first time a pose asks for node
// scales (TAnimation::kNodeScale) and kept: the rest pose never changes.
//
// Does not: pose itself (TAnimation poses the bones of a mesh, in the mesh's
// `bones` order) or keep collision or pick settings: a copy takes over none
// of them.
//
// Ownership: the bone's tracks are its own (`keys`); a copy gets a copy of
// them. The mesh holds its bones in `bones`, the parent in its child list.
// Cost: posing touches the matrices only; nothing allocates after load.
#pragma once

#include "../entity/entity.h"
#include "../math/matrix.h"
#include "animation_keys.h"

namespace kestrel {

class TBone final : public TEntity {
 public:
  float n_px = 0, n_py = 0, n_pz = 0;  // rest position, z mirrored
  float n_sx = 0, n_sy = 0, n_sz = 0;  // rest scale
  float n_rx = 0, n_ry = 0, n_rz = 0;  // rest Euler angles
  float n_qw = 0, n_qx = 0, n_qy = 0, n_qz = 0;  // rest rotation as in the file
  Ref<TAnimationKeys> keys;
  TMatrix mat2;
  TMatrix inv_mat;
  TMatrix tform_mat;
  float kx = 0, ky = 0, kz = 0;
  float kqw = 0, kqx = 0, kqy = 0, kqz = 0;
  float ksx = 1, ksy = 1, ksz = 1;
  TMatrix scaled_bind;
  TMatrix inv_scaled_bind;
  bool scaled_bind_ready = false;

  // Set by each posing pass of TAnimation to that pass's serial, so children
  // that the same pass poses itself are not refreshed twice. Not state anyone
  // else reads.
  unsigned pose_serial = 0;

  TBone();
  ~TBone() override;

  // Deep copy: tracks and matrices copied, children copied under the copy.
  // Collision, pick, brush and animation-state settings are not taken over.
  Ref<TEntity> CopyEntity(TEntity* new_parent = nullptr) override;
  // Bones have no per-frame work of their own.
  int Update() override { return 0; }
  // The entity free, then the tracks are dropped.
  int FreeEntity() override;
  static int UpdateBoneChildren(TEntity*) { return 0; }
};

}  // namespace kestrel
