// TGltfModel: the glTF 2.0 model loader (.gltf and .glb).
//
// Does: reads a glTF 2.0 file (JSON with external or data-URI buffers and
// images, or the binary .glb container) and builds the same structures the
// B3D loader builds, so every mesh and animation command works on either
// format: one root mesh with the scene's node tree under it, meshes and empty
// meshes as TMesh, skin joints as TBone with TAnimationKeys tracks, one
// surface per primitive, brushes from materials. TModel::LoadAnimMesh,
// LoadMesh and TEntity::LoadAnimSeq come here when the file's first bytes
// are the "glTF" magic or a JSON object, whatever its extension.
//
// Mapping:
// - Coordinates: glTF is right-handed, y up, metres; the engine keeps the
//   same right-handed frame inside (the command set's left-handed z is the
//   negated inner z), so positions, normals, triangles and matrices enter
//   unchanged. A glTF model therefore looks the same as that model exported
//   to B3D with z mirrored, the usual B3D export.
// - Root: the default scene (else scene 0, else every node without a parent).
//   One scene root that is not a joint becomes the root itself; otherwise an
//   empty mesh named after the scene holds the scene roots.
// - Accessors: float, or integer (normalised or not) where the file may use
//   integers: positions and texture coordinates of any 8- or 16-bit type,
//   normals of normalised signed types, colours of normalised unsigned
//   types (taken as normalised even without the flag). An accessor without a
//   buffer view is zeros; sparse values replace elements of either. Files
//   that require the extensions for these forms, for texture transforms or
//   for unlit materials load; any other required extension is refused.
// - Materials: base colour factor and base colour texture (its coordinate
//   set, its sampler's clamp wrap modes, and no mipmaps when its minifying
//   filter has none; mirrored wrapping repeats, the magnifying filter is
//   always linear), doubleSided (brush fx 16: no culling), COLOR_0 (fx 2:
//   vertex colours), the unlit extension (fx 1: full-bright). alphaMode:
//   OPAQUE ignores every alpha (brush alpha 1); BLEND gives the brush the
//   factor's alpha and draws the texture with its alpha; MASK draws each
//   texel whose alpha times the factor's reaches alphaCutoff (0.5 by
//   default) opaque and leaves the others out (the texture's alpha becomes 0
//   or 255 and it is alpha-tested; without a texture the brush alpha is 1 or
//   0); vertex colour alpha does not take part. A texture transform is
//   applied to the surface's coordinates of the set it names. Metallic,
//   roughness, normal, occlusion and emissive inputs and every other
//   extension are ignored. Images go through the engine's own decoders:
//   external files via TTexture::LoadTexture (relative to the model's
//   folder), embedded ones (data URIs, buffer views) decoded from memory.
// - Skins: the geometry of a skinned mesh goes on the entity of the node the
//   skeleton hangs from (the parent of its top joint), which gets `anim` = 1,
//   its skinning surfaces and its `bones` (the bones under it, depth first,
//   as copies of the mesh number them). glTF places skinned vertices relative
//   to that node, so the mesh node's own transform does not count, as glTF
//   says. Bones take their rest pose from the joint nodes (scale ignored, as
//   for B3D bones) and `inv_mat` from the inverse bind matrices (identity
//   when the skin has none). JOINTS_0/WEIGHTS_0 give up to four influences a
//   vertex, sorted by falling weight and rescaled to sum 1 when they do not.
// - Animations: channels are sampled into frame keys at the frame rate
//   (FrameRate, default 30 per second): animation n covers frames
//   start..start + ceil(duration x rate), starting one frame after the one
//   before it, so Animate, SetAnimTime, ExtractAnimSeq, AnimLength and
//   transitions run on frames exactly as for B3D. With two or more
//   animations, animation n (file order, from 1) is also sequence n;
//   sequence 0 spans them all. A single animation is sequence 0 alone, as in
//   a B3D file. LINEAR, STEP and CUBICSPLINE are sampled at each frame
//   (LINEAR rotations with the engine's own slerp, so a model agrees with its
//   B3D export); then every frame that playback rebuilds from the keys
//   around it to within 1e-5 is left out, except the frames the file's own
//   keys fall on. Between two keys playback interpolates as for B3D, so a
//   STEP change takes one frame. A bone animated in some animation but not
//   in another holds its rest pose through the other. Translation, rotation and scale of
//   joints are kept (scale keys are stored; playback, like B3D's, does not
//   use them); channels of nodes that are not joints and morph weights are
//   ignored.
// - Normals missing from a primitive are smoothed (TMesh::UpdateNormals), as
//   for a B3D vertex chunk without normals.
//
// A file whose scene has no node gives null and leaves nothing behind, as a
// B3D file without a node does.
//
// Failure: a file that cannot be opened raises "File not found: <name>". Anything
// else that is wrong raises std::runtime_error "Invalid glTF file '<name>':
// <what>": JSON or container errors (the parser's own message), a version
// other than 2.x or a minVersion above 2.0, JSON nested deeper than 128
// levels (checked before parsing), buffer or image URIs that name a folder or
// anything else that is not a regular file, buffers on the network, buffer
// files above 1 GB, missing buffers or images named by a buffer view,
// accessors outside their buffers, sparse indices outside their accessor,
// accessors without a buffer view or with sparse values that expand to more
// than 256 MB in all, indices past the vertex count, more than
// 65,536 vertices in a primitive, primitives that are not triangle lists,
// more than four weights a vertex (non-zero WEIGHTS_1), joints outside a
// skin, required extensions other than the three above, nodes nested deeper
// than 256 levels or in a loop (found in one pass over the nodes),
// animations longer than 1,000,000 frames, tracks above 512 MB
// or channels that sample more frames in all than those tracks could hold
// (about 12 million). After an error nothing of the model stays in the world: its
// entities and the textures it added are freed and the working directory is
// restored. An external image that cannot be found or decoded only loses the
// texture (the debug-log line TTexture gives), as in B3D loading.
//
// Cost: the parser reads the whole file into memory (the JSON tree, the
// buffers); vertices are copied once from the accessors into the surfaces;
// key tracks take 44 bytes per bone per frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "../core/object.h"

namespace kestrel {

class TEntity;
class TMesh;

class TGltfModel {
 public:
  // Frames per second at which animation channels become frame keys. Loads
  // read it when they start; changing it does not touch loaded models.
  static float FrameRate();
  // Sets the rate; values outside 1..1000 (or not finite) are refused with a
  // debug-log error and the rate is left as it was. Returns 0.
  static int SetFrameRate(float frames_per_second);

  // True when the bytes start like a glTF file: the "glTF" magic of a .glb,
  // or (after white space and an optional UTF-8 byte-order mark) a '{'.
  static bool LooksLikeGltf(std::span<const std::uint8_t> head);

  // Loads a file; the root comes back attached to parent. Texture files are
  // looked up relative to the file's folder.
  static Ref<TMesh> LoadAnimGltf(const std::string& file, TEntity* parent = nullptr);
  // The same from bytes in memory; external buffers and images resolve
  // against base_dir ("" for the working directory). `name` appears in
  // error messages.
  static Ref<TMesh> LoadAnimGltf(std::span<const std::uint8_t> bytes, const std::string& name,
                                 const std::string& base_dir, TEntity* parent = nullptr);

  // The sequence that plays the file's animation named `name` on a glTF
  // model's root (or a copy of it): 0 when the file has one animation, else
  // its place in the file's order from 1 (sequence 0 spans them all). The
  // first of several with one name wins; -1 when none has it, the entity is
  // not a glTF model's root, or it is null.
  static int FindAnimSeq(TEntity* ent, const std::string& name);
};

}  // namespace kestrel
