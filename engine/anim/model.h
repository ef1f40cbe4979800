// TModel: the B3D model loader, and the two mesh-loading commands (which
// also take glTF files: see LoadAnimModel and gltf_model.h).
//
// Does: reads one B3D file (little-endian chunks: textures, brushes, a node
// tree of meshes and bones, skinning weights, key tracks, animation) and
// builds the entity tree it describes under one root mesh: meshes and empty
// meshes as TMesh, joints as TBone with their TAnimationKeys, surfaces split
// by brush and trimmed to the vertex range they use, textures through
// TTexture::LoadTexture (names resolve relative to the model's directory),
// brushes painted onto meshes and surfaces. The file's z axis is mirrored
// into the engine's right-handed frame on the way in.
// Does not: keep the file open, cache models, or write files.
//
// Failure: a file that cannot be opened raises "File not found"; a wrong
// first tag "Invalid b3d file"; a version of 100 or more "Invalid b3d file
// version". Malformed content raises std::runtime_error with a message naming
// the file and the offset: a record running past the end of the file, nodes
// nested deeper than 100 levels, a second root node, a triangle naming a
// vertex outside its vertex chunk or a surface spanning more than 65,536
// vertices, an animation frame count outside 0..1,000,000, tracks that
// would exceed 512 MB, or more than 2^26 vertices copied into surfaces (each
// triangle chunk's surface counts its whole vertex chunk). References
// that can be dropped without harm are
// skipped: brush and texture ids outside their lists (no brush, no texture),
// texture ids past a brush's eight slots, bone influences on vertices that do
// not exist, key frames outside the animation, triangles, weights and keys
// with no mesh or bone to go to. After any error nothing of the model stays
// in the world: its entities are freed, the textures it added to the texture
// cache are freed, the stream is closed and the working directory restored.
// A file whose root node is a bone, or with no node, gives null and leaves
// nothing behind either.
//
// Cost: one open and one read of the whole file (LoadAnimMesh and
// LoadAnimModel hand the opened stream to the loader); key records are
// walked in the file's buffer; vertices go through the surface setters into
// one staging surface per vertex chunk, and each triangle chunk's surface
// receives only the part of those vertices its triangles use, when it is
// trimmed. Each texture name costs a status and an access check before its
// file is read. Normals
// are smoothed once per surface. Key tracks take 44 bytes per bone per
// animation frame. About 1 GB/s on one core for large models.
#pragma once

#include <string>
#include <string_view>

#include "../core/object.h"

namespace kestrel {

class TEntity;
class TMesh;
class TStream;
class TSurface;

class TModel {
 public:
  // ".3ds" at the end of the name loads the ".b3d" file of the same name; a
  // name that names no file gives CreateCube() with no parent.
  static Ref<TMesh> LoadAnimMesh(const std::string& file, TEntity* parent = nullptr);
  // LoadAnimMesh, then the whole hierarchy baked into one static mesh (no
  // bones, no animation, no children), attached to parent.
  static Ref<TMesh> LoadMesh(const std::string& file, TEntity* parent = nullptr);

  // The loader for the file's format, told by its first bytes: glTF (the
  // "glTF" magic or a JSON object, TGltfModel) or else B3D (LoadAnimB3D).
  // LoadAnimMesh and TEntity::LoadAnimSeq come through here.
  static Ref<TMesh> LoadAnimModel(const std::string& file, TEntity* parent = nullptr);

  // The loader. The root comes back attached to parent; null if the root is
  // not a mesh or the file held no node.
  static Ref<TMesh> LoadAnimB3D(const std::string& file, TEntity* parent = nullptr);
  // The same from an open stream, without touching the working directory
  // (texture names resolve against the current one). The stream is read from
  // its current position and left open.
  static Ref<TMesh> LoadAnimB3D(TStream& stream, TEntity* parent = nullptr);

  // Cuts the surface's vertex arrays down to vmin..vmax and renumbers the
  // triangles from 0. Nothing changes for a surface without triangles.
  static int TrimVerts(TSurface* surf);

  // Bytes up to a 0 byte, one character each.
  static std::string b3dReadString(TStream& stream);
  // The next four bytes without consuming them; fewer near the end.
  static std::string ReadTag(TStream& stream);
  // 1 for the nine chunk tags the loader knows, else 0.
  static int NewTag(std::string_view tag);
};

}  // namespace kestrel
