// The glTF loader's inner parts, shared by the files that build a model:
// gltf_read.cpp (parsing, the asset, scenes and parents, accessors,
// buffers, primitives), gltf_nodes.cpp (the entity tree and the order of a
// load), gltf_skin.cpp (skins, weights, inverse bind matrices),
// gltf_sampling.cpp (animation channels to keys) and gltf_materials.cpp
// (brushes, textures, images). Not installed: only the loader sees it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "../core/object.h"

// The parser, with its own image decoding and writing left out: images go
// through the engine's decoders. gltf_read.cpp compiles it.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

namespace kestrel {

class TAnimationKeys;
class TBone;
class TBrush;
class TEntity;
class TMesh;
class TSurface;
class TTexture;

namespace gltf_detail {

// Limits shared with the B3D loader: key tracks take 44 bytes per bone per
// frame whatever the file holds, so frames and bones are bounded before
// anything is allocated.
constexpr std::int64_t kMaxFrames = 1000000;
constexpr std::int64_t kMaxTrackBytes = std::int64_t{512} << 20;
constexpr std::int64_t kTrackBytesPerFrame = 11 * 4;
// Surfaces index vertices with 16 bits.
constexpr std::size_t kMaxSurfaceVerts = 65536;
// Deeper node trees are refused rather than walked by recursion.
constexpr int kMaxDepth = 256;
// The JSON parser recurses once a level: 100,000 nested brackets (200 KB)
// overflowed the stack. Real files nest about 10 deep; extras rarely 20.
constexpr int kMaxJsonDepth = 128;
// External buffer files are read whole; larger ones are refused before any
// allocation.
constexpr std::uint64_t kMaxExternalBytes = std::uint64_t{1} << 30;
// Accessors without a buffer view and sparse accessors are expanded into
// dense copies; a file can ask for any count at no cost to its own size, so
// their total per load is bounded.
constexpr std::size_t kMaxExpandedBytes = std::size_t{256} << 20;

// One accessor, checked against its buffer: every element lies inside.
struct View {
  const std::uint8_t* base = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  int comp_type = 0;
  int comps = 0;
  bool normalized = false;

  float Float(std::size_t i, int c) const {
    const std::uint8_t* p = base + i * stride;
    switch (comp_type) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        return v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        const float v = p[c];
        return normalized ? v / 255.0f : v;
      }
      case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const float v = static_cast<std::int8_t>(p[c]);
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t u;
        std::memcpy(&u, p + 2 * c, 2);
        return normalized ? u / 65535.0f : static_cast<float>(u);
      }
      case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t s;
        std::memcpy(&s, p + 2 * c, 2);
        return normalized ? std::max(s / 32767.0f, -1.0f) : static_cast<float>(s);
      }
      default:
        return 0.0f;
    }
  }

  std::uint32_t Uint(std::size_t i, int c) const {
    const std::uint8_t* p = base + i * stride;
    switch (comp_type) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[c];
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t u;
        std::memcpy(&u, p + 2 * c, 2);
        return u;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t u;
        std::memcpy(&u, p + 4 * c, 4);
        return u;
      }
      default: return 0;
    }
  }
};

int ComponentCount(int type);
int ComponentSize(int comp_type);

// A node's local transform as the B3D loader's node record holds it: the
// position in the engine's inner frame (which is glTF's), the scale, and the
// rotation as a B3D file would carry it (z negated), so that the placement
// below is the B3D loader's, term for term.
struct NodeRecord {
  float px = 0, py = 0, pz = 0;
  float sx = 1, sy = 1, sz = 1;
  float qw = 1, qx = 0, qy = 0, qz = 0;  // B3D file convention
  float pitch = 0, yaw = 0, roll = 0;
};


// glTF rotation (x, y, z, w) to the record.
void SetRotation(NodeRecord& r, double x, double y, double z, double w);
NodeRecord RecordOf(const tinygltf::Node& n);

// One sampled channel kind of a bone in one animation.
enum Kind { kTranslation = 0, kRotation = 1, kScale = 2 };

enum class AlphaMode { kOpaque, kBlend, kMask };

// u' = m0 u + m1 v + m2, v' = m3 u + m4 v + m5 on coordinate set `coords`.
struct TextureTransform {
  bool identity = true;
  int coords = 0;
  std::array<double, 6> m{1, 0, 0, 0, 1, 0};
};

class Loader {
 public:
  Loader(const tinygltf::Model& m, std::string name, TEntity* parent, float rate)
      : m_(m), name_(std::move(name)), parent_arg_(parent), rate_(rate) {}


  Ref<TMesh> Run();
  void Rollback();
  // Buffers without a URI and accessors of an unknown type in the file (the
  // parser was given stand-ins): any use of them is refused.
  void SetMended(std::vector<int> buffers, std::vector<int> accessors) {
    no_data_ = std::move(buffers);
    unknown_type_ = std::move(accessors);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("Invalid glTF file '" + name_ + "': " + what);
  }

  // --- Geometry -------------------------------------------------------------
  struct Skinned {
    TSurface* surf;
    std::size_t skin;
    int joints;   // accessor of JOINTS_0
    int weights;  // accessor of WEIGHTS_0
  };


  // --- Reading and validating (gltf_read.cpp)
  void CheckAsset();
  void ChooseScene();
  void FindParents();
  TSurface* BuildSurface(TMesh* target, const tinygltf::Primitive& prim, const std::string& where);
  std::span<const std::uint8_t> ViewBytes(int index, const std::string& what) const;
  // comp_types: the accepted component types; type: the accessor type, or
  // -1 for any vector type.
  View Accessor(int index, const std::string& what, std::initializer_list<int> comp_types, int type) const;
  // The dense bytes of an accessor without a buffer view or with sparse
  // values: zeros or the view's elements, then the sparse values put in.
  const std::vector<std::uint8_t>& Expand(int index, const std::string& self, std::size_t elem) const;

  // --- The entity tree (gltf_nodes.cpp)
  void FindJoints();
  void BuildTree();
  void Build(int index, TEntity* parent, int depth);
  Ref<TMesh> PlaceMesh(const std::string& name, const NodeRecord& r, TEntity* parent);
  TBone* PlaceBone(const std::string& name, const NodeRecord& r, TEntity* parent);
  void BuildGeometry();

  // --- Skins (gltf_skin.cpp)
  // The node whose entity holds a skin's geometry: the parent of its top
  // joint (-1: above the scene roots, the loader's own root).
  int HolderOf(std::size_t skin) const;
  void CheckNoFifthWeight(const tinygltf::Primitive& prim, const std::string& where);
  void MakeSkinned(TMesh* h, const std::vector<Skinned>& skinned);
  void FillWeights(TSurface* a, const Skinned& k, const std::map<const TEntity*, int>& number);
  void SetInverseBind(std::size_t skin, const std::map<const TEntity*, int>& number);

  // --- Animation sampling (gltf_sampling.cpp)
  // Frame ranges of the animations, before any bone is made (bones size
  // their tracks from the total).
  void LayOutAnimations();
  void SampleAnimations();
  void BuildRig();
  // v: a key as the tracks store it: position or scale (x, y, z) in the
  // inner frame, or a rotation as the B3D loader stores it (-w, x, y, -z of
  // the B3D file's quaternion).
  static void StoreKey(TAnimationKeys& k, Kind kind, int frame, const std::array<float, 4>& v);
  // What playback makes of keys at frames a and b at frame f in between:
  // the same arithmetic as TAnimation::AnimateMesh.
  static std::array<float, 4> Between(Kind kind, const std::array<float, 4>& va, const std::array<float, 4>& vb, int a,
                                       int b, int f);
  // Writes samples_ (one per frame from `first`) as keys, leaving out every
  // frame that playback rebuilds from the keys around it to within 1e-5
  // (relative for positions and scales). Besides saving nothing but flags,
  // this matters for playback: the engine's slerp treats two rotations that
  // differ by less than 0.001 per component as equal, so keys one frame apart
  // on a slow turn would hold still between frames instead of turning.
  // Frames marked in must_keep_ (the frames the file's own keys fall on) are
  // always written, so a file keyed on whole frames gives exactly its keys.
  void WriteReduced(TAnimationKeys& keys, Kind kind, int first);
  void SampleChannel(TBone& bone, Kind kind, const tinygltf::AnimationSampler& sampler, int first, int last,
                     const std::string& where);

  // --- Materials (gltf_materials.cpp)
  Ref<TBrush> BrushFor(int material, bool vertex_colours, const std::string& where);
  // The base colour texture's transform, applied to the surface's texture
  // coordinates of the set it names (the engine's texture matrix is one per
  // texture, and a file may share a texture between transforms).
  TextureTransform TransformFor(int material) const;
  void ApplyTextureTransform(TSurface* surf, int material) const;
  // threshold: for kMask, the texel alpha (0..1) that passes the cutoff.
  Ref<TTexture> TextureFor(int index, int coords, AlphaMode mode, float threshold, const std::string& where);
  // kMask: texel alpha set to 0 or 255 by the threshold, alpha-tested.
  Ref<TTexture> LoadImage(std::size_t index, int flags, int coords, AlphaMode mode, float threshold);
  // Percent escapes decoded; the rest of a relative URI is a path.
  static std::string UriToPath(const std::string& uri);

  const tinygltf::Model& m_;
  std::vector<int> no_data_, unknown_type_;
  std::string name_;
  TEntity* parent_arg_;
  float rate_;

  std::string scene_name_;
  bool scene_given_ = false;
  std::vector<int> roots_;
  std::vector<int> parent_;
  std::vector<bool> is_joint_;
  std::vector<TEntity*> entity_of_;
  std::vector<int> anim_first_, anim_last_;
  int total_frames_ = 0;
  std::int64_t track_bytes_ = 0;
  std::vector<std::array<float, 4>> samples_;  // one channel, one value a frame
  std::vector<bool> must_keep_;                // frames of samples_ that stay keys
  std::vector<TMesh*> holder_of_skin_;         // null for skins no mesh of the scene uses
  std::int64_t sampled_frames_ = 0;

  Ref<TMesh> root_;
  Ref<TMesh> smoother_;  // unregistered; lends its UpdateNormals
  std::vector<Ref<TEntity>> created_;
  std::vector<Ref<TTexture>> loaded_textures_;
  // Dense copies of accessors without a buffer view or with sparse values,
  // by accessor index; View points into them.
  mutable std::map<int, std::vector<std::uint8_t>> expanded_;
  mutable std::size_t expanded_bytes_ = 0;
  std::map<std::tuple<int, int, int, float>, Ref<TTexture>> textures_;
};

std::runtime_error Invalid(const std::string& name, const std::string& what);

}  // namespace gltf_detail
}  // namespace kestrel
