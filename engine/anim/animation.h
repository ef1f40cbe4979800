// TAnimation: key-frame posing, blending and CPU skinning of boned meshes.
//
// Does: poses every bone of a mesh at a (fractional) frame by interpolating
// its key tracks (AnimateMesh), blends from the last pose into the first key
// of a sequence (AnimateMesh2), deforms the mesh's skinning surfaces from the
// bones' skinning matrices (VertexDeform), and runs the per-frame advance of
// an entity's playback state inside UpdateWorld (UpdateAnimation).
// Does not: hold state of its own beyond the world-wide posing options
// (all class functions), or render.
//
// Posing options: by default a pose follows the engine's long-standing rules
// (scale keys and bone node scales unused, weights as stored, positions
// only), which files and callers rely on. Four bits turn on what real content
// needs: kScaleKeys (scale keys interpolated like position keys, held at the
// nearest key outside the keyed range, and applied in the order translation,
// rotation, scale), kNodeScale (each bone's node scale in the bind pose and as
// the rest scale of a bone without scale keys), kNormaliseWeights (a vertex
// whose weights do not sum to 1 is skinned with them divided by their sum,
// unless the sum is 0; the stored weights stay as they are) and kSkinNormals
// (normals skinned with the same influences by the bones' rotation-and-scale
// part, or its inverse transpose when the scale is not uniform, renormalised
// and written to the skinning surfaces' `vert_norm`, which the renderer then
// lights). A mesh's own `anim_flags` wins over the world-wide `anim_flags`
// unless it is -1. The options are read each time a pose is computed.
//
// Positions are written into the mesh's `anim_surf_list` (one per surface of
// `surf_list`, paired by position); the rest pose in `surf_list` is never
// changed. Only the skinning surfaces' position buffers are flagged for upload.
//
// Robustness: key searches stay inside each track's valid length (a frame past
// the end of a track has no key); bone numbers that name no bone of the mesh
// and arrays shorter than their vertex count are skipped, never read past.
// Entities that are not animated meshes are left alone.
//
// With options off, nothing of the above costs more than a test of the bits.
// Cost: AnimateMesh is linear in the bones (plus the frames a key search has
// to walk over, one per frame without a key) and VertexDeform in the skinned
// vertices times their influences (at most four); runs of four vertices on
// one bone alone go four (with AVX, eight) at a time. Both keep work tables
// between calls that grow only when a mesh with more bones than any before
// is posed, so neither allocates frame to frame.
#pragma once

namespace kestrel {

class TEntity;
class TMesh;

class TAnimation {
 public:
  // Posing option bits.
  enum : int { kScaleKeys = 1, kNodeScale = 2, kNormaliseWeights = 4, kSkinNormals = 8, kAllOptions = 15 };

  // World-wide posing options: 0 (the default) or a sum of the bits above.
  static int anim_flags;

  // Sets the world-wide options. Refuses (logs an error, changes nothing)
  // bits outside kAllOptions.
  static int AnimFlags(int flags);
  // Sets a mesh's own options; -1 makes it follow the world-wide ones again.
  // Refuses a null or non-mesh entity and bits outside kAllOptions.
  static int EntityAnimFlags(TEntity* ent, int flags);
  // The options a pose of this mesh uses.
  static int PoseFlags(const TMesh* mesh);

  // Poses the bones at `frame` (clamped to first..last) and skins the mesh.
  static int AnimateMesh(TEntity* ent, float frame, int first, int last);
  // Poses the bones between their last interpolated pose and the first key
  // in first..last, by factor t (0 to 1), and skins the mesh.
  static int AnimateMesh2(TEntity* ent, float t, int first, int last);
  // Recomputes the skinning surfaces' positions (and, with kSkinNormals,
  // normals) from the bones' tform_mat.
  static int VertexDeform(TMesh* mesh);
  // Rescales each vertex's weights that do not sum to within 0.01 of 1.
  static int NormaliseWeights(TMesh* mesh);
  // Coordinate `axis` (0 x, 1 y, 2 z) of vertex `vid` of surface `surface`
  // (from 1, as GetSurface counts) as the mesh draws it, in the mesh's own
  // space: skinned by the last pose when the mesh is posed, else the rest
  // position. A surface or vertex that does not exist logs an error and
  // gives 0.
  static float PosedVertex(TMesh* mesh, int surface, int vid, int axis);

  // One update of the entity's playback state at update speed `speed`:
  // transition step, or pose and advance by mode. Skips entities with
  // anim = 0, anim_update = 0 or a sequence number outside their table.
  static int UpdateAnimation(TEntity* ent, float speed);
  // UpdateAnimation for every entity of entity_list, in list order.
  static int UpdateAnimations(float speed);
};

}  // namespace kestrel
