/*
 * Turns glTF bytes, text or binary, into a tree of meshes and bones with surfaces, brushes, skin
 * weights and key tracks. The public entry points read the bytes, let the parser build its model
 * and hand that to a single-use loader. The loader validates the structure, fixes the frame
 * ranges, creates the entities from parent to child, fills in the geometry and finally samples the
 * animation channels to one value a frame. Failures are thrown as runtime errors, after the
 * entities and textures made so far have been freed. The frame rate is shared state, copied when a
 * load begins.
 */
#include "gltf_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../math/matrix.h"
#include "../math/quaternion.h"
#include "../platform/files.h"
#include "../platform/pixmap.h"
#include "animation_keys.h"
#include "bone.h"

// The parser, with its own image decoding and writing left out: images go
// through the engine's decoders. This is the one file that compiles it.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

namespace kestrel {

namespace {

// Copied into the loader when it is constructed, so a change affects later loads and leaves tracks
// already sampled as they are.
float g_frame_rate = 30.0f;

// Limits shared with the B3D loader: key tracks take 44 bytes per bone per
// frame whatever the file holds, so frames and bones are bounded before
// anything is allocated.
constexpr std::int64_t kMaxFrames = 1000000;
// 512 << 20 is 536870912 bytes. The limit applies to the sum over the bones of one model, not to a
// single track.
constexpr std::int64_t kMaxTrackBytes = std::int64_t{512} << 20;
// Eleven values per frame, as StoreKey fills them: the flags, three for position, three for scale
// and four for rotation.
constexpr std::int64_t kTrackBytesPerFrame = 11 * 4;
// Surfaces index vertices with 16 bits.
constexpr std::size_t kMaxSurfaceVerts = 65536;
// Deeper node trees are refused rather than walked by recursion.
constexpr int kMaxDepth = 256;

// Embedded images (data URIs) arrive here decoded from base64; they are kept
// as bytes for the engine's decoder. Images in buffer views are not read
// here: the parser hands their bytes over before checking the view against
// its buffer, so the loader reads them itself, with the checks.
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
  // Returning true with no bytes keeps the parse going. LoadImage recognises the case by the
  // buffer view index and fetches the bytes through ViewBytes.
  if (image->bufferView >= 0) return true;
  if (bytes && size > 0) image->image.assign(bytes, bytes + size);
  return true;
}

// One accessor, checked against its buffer: every element lies inside.
struct View {
  // Points into the parser's buffer and owns nothing, so a view is valid only while the model
  // lives. It stays null for an accessor of no elements.
  const std::uint8_t* base = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  int comp_type = 0;
  int comps = 0;
  bool normalized = false;

  // Neither index is checked here: the caller keeps i below count and c below comps, and Accessor
  // has already proved that this range lies inside the buffer. Values wider than a byte are copied
  // out with memcpy because the file's offsets need not be aligned.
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
        // Signed bytes reach -128, and -128 / 127 is about -1.008, so the result is held at -1.
        // The 16-bit case below does the same for -32768.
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

  // Reads vertex indices and joint numbers, which must stay exact. The normalized flag plays no
  // part, and signed or float types give 0; the callers' type lists keep those out.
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

// Zero marks a type this loader does not read, and Accessor turns that into a failure.
int ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// Accessor calls this after the component type has passed the caller's list, so the zero for
// unknown types does not reach the size arithmetic there.
int ComponentSize(int comp_type) {
  switch (comp_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// A node's local transform as the B3D loader's node record holds it: the
// position in the engine's inner frame (which is glTF's), the scale, and the
// rotation as a B3D file would carry it (z negated), so that the placement
// below is the B3D loader's, term for term.
struct NodeRecord {
  // The defaults are the identity transform. The wrapper mesh and the meshes that ride on joints
  // are placed with an untouched record for that reason.
  float px = 0, py = 0, pz = 0;
  float sx = 1, sy = 1, sz = 1;
  float qw = 1, qx = 0, qy = 0, qz = 0;  // B3D file convention
  float pitch = 0, yaw = 0, roll = 0;
};

// glTF rotation (x, y, z, w) to the record.
void SetRotation(NodeRecord& r, double x, double y, double z, double w) {
  double n = std::sqrt(x * x + y * y + z * z + w * w);
  // Written as a negated comparison so that a NaN length is caught too. A zero, NaN or infinite
  // quaternion becomes no rotation, where dividing by its length would spread bad values through
  // the matrices.
  if (!(n > 1e-12) || !std::isfinite(n)) {
    x = y = z = 0, w = 1, n = 1;
  }
  r.qw = static_cast<float>(w / n);
  r.qx = static_cast<float>(x / n);
  r.qy = static_cast<float>(y / n);
  // The sign flip here is undone wherever glTF's own z is needed, by passing -qz. The two sides
  // must change together.
  r.qz = static_cast<float>(-z / n);
}

// Reads a node's matrix if it has 16 entries and its separate translation, rotation and scale
// otherwise, so the matrix wins when both are given. Parts of the wrong length keep their identity
// defaults.
NodeRecord RecordOf(const tinygltf::Node& n) {
  NodeRecord r;
  if (n.matrix.size() == 16) {
    // Column-major, column vectors: columns 0..2 are the scaled axes.
    const auto& m = n.matrix;
    const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const double sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    double sz = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                       m[8] * (m[1] * m[6] - m[2] * m[5]);
    // A quaternion cannot mirror, so a negative determinant is put into the z scale. For the
    // diagonal (1, 1, -2) the lengths are 1, 1, 2 and the determinant is -2. The z scale becomes
    // -2, and the third column divided by it is a plain unit axis.
    if (det < 0) sz = -sz;
    r.px = static_cast<float>(m[12]), r.py = static_cast<float>(m[13]), r.pz = static_cast<float>(m[14]);
    r.sx = static_cast<float>(sx), r.sy = static_cast<float>(sy), r.sz = static_cast<float>(sz);
    // Gives the rotation with the scale divided out. It uses the signed z scale, so it has to
    // follow the flip above. A column of zero length is replaced by the identity's column instead
    // of being divided by zero.
    auto at = [&](int row, int col) {
      const double s = col == 0 ? sx : (col == 1 ? sy : sz);
      return s != 0 ? m[static_cast<std::size_t>(col * 4 + row)] / s : (row == col ? 1.0 : 0.0);
    };
    // Rotation matrix to quaternion (Shepperd's method).
    const double m00 = at(0, 0), m11 = at(1, 1), m22 = at(2, 2);
    const double tr = m00 + m11 + m22;
    double w, x, y, z;
    // The four branches differ in which component they take from the square root. Choosing a large
    // one keeps s away from zero, since the others are divided by it. The identity has trace 3, s
    // = 4 and w = 1; a half turn about x has trace -1, takes the next branch and gets x = 1 and w
    // = 0.
    if (tr > 0) {
      const double s = std::sqrt(tr + 1.0) * 2;
      w = 0.25 * s, x = (at(2, 1) - at(1, 2)) / s, y = (at(0, 2) - at(2, 0)) / s, z = (at(1, 0) - at(0, 1)) / s;
    } else if (m00 > m11 && m00 > m22) {
      const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
      w = (at(2, 1) - at(1, 2)) / s, x = 0.25 * s, y = (at(0, 1) + at(1, 0)) / s, z = (at(0, 2) + at(2, 0)) / s;
    } else if (m11 > m22) {
      const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
      w = (at(0, 2) - at(2, 0)) / s, x = (at(0, 1) + at(1, 0)) / s, y = 0.25 * s, z = (at(1, 2) + at(2, 1)) / s;
    } else {
      const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
      w = (at(1, 0) - at(0, 1)) / s, x = (at(0, 2) + at(2, 0)) / s, y = (at(1, 2) + at(2, 1)) / s, z = 0.25 * s;
    }
    // The matrix may hold shear or rounding error, so the quaternion is brought to unit length
    // here as well.
    SetRotation(r, x, y, z, w);
  } else {
    if (n.translation.size() == 3) {
      r.px = static_cast<float>(n.translation[0]);
      r.py = static_cast<float>(n.translation[1]);
      r.pz = static_cast<float>(n.translation[2]);
    }
    if (n.scale.size() == 3) {
      r.sx = static_cast<float>(n.scale[0]);
      r.sy = static_cast<float>(n.scale[1]);
      r.sz = static_cast<float>(n.scale[2]);
    }
    if (n.rotation.size() == 4) SetRotation(r, n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]);
  }
  // The angles are derived from glTF's own z, hence -qz. PlaceMesh and PlaceBone store the pitch
  // with its sign changed.
  TQuaternion::QuatToEuler(r.qw, r.qx, r.qy, -r.qz, r.pitch, r.yaw, r.roll);
  return r;
}

// One sampled channel kind of a bone in one animation.
enum Kind { kTranslation = 0, kRotation = 1, kScale = 2 };

// Builds one model and is then discarded. The steps share their results through the members, so
// they depend on the order set in Run. The owner of the object must call Rollback when Run throws.
class Loader {
 public:
  Loader(const tinygltf::Model& m, std::string name, TEntity* parent, float rate)
      : m_(m), name_(std::move(name)), parent_arg_(parent), rate_(rate) {}

  // FindParents takes over the choice of roots when no scene is given, and joints must be known
  // before Build decides between bone and mesh. The frame total has to be final before bones size
  // their tracks. Geometry and sampling look up the entities the tree has produced.
  Ref<TMesh> Run() {
    CheckAsset();
    ChooseScene();
    FindParents();
    FindJoints();
    LayOutAnimations();
    BuildTree();
    if (!root_) return nullptr;
    BuildGeometry();
    SampleAnimations();
    return root_;
  }

  void Rollback() {
    // A parent is created before its children, so going backwards frees the children first. The
    // references in created_ keep the entities alive until the list is cleared.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) (*it)->FreeEntity();
    for (const Ref<TTexture>& t : loaded_textures_) t->FreeTexture();
    created_.clear();
    loaded_textures_.clear();
    root_ = nullptr;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("Invalid glTF file '" + name_ + "': " + what);
  }

  // --- Structure ------------------------------------------------------------
  void CheckAsset() {
    const std::string& v = m_.asset.version;
    // Accepts "2.0", "2.1" and so on, as long as the text starts with "2.". The minimum version
    // below is stricter: a file may be written as 2.1, but one that demands 2.1 is refused.
    if (v.size() < 2 || v[0] != '2' || v[1] != '.') Fail("version \"" + v + "\" is not 2.x");
    if (!m_.asset.minVersion.empty() && (m_.asset.minVersion.size() < 2 || m_.asset.minVersion[0] != '2' ||
                                         m_.asset.minVersion.substr(0, 3) != "2.0"))
      Fail("minimum version \"" + m_.asset.minVersion + "\" is not supported");
    // None is supported in this loader, so a single entry is enough to refuse the file. Extensions
    // that are used but not required do not stop the load.
    for (const std::string& e : m_.extensionsRequired) Fail("required extension " + e + " is not supported");
  }

  void ChooseScene() {
    const std::size_t nodes = m_.nodes.size();
    int scene = m_.defaultScene;
    // No default scene means the first one. If the file has no scenes at all, scene stays negative
    // and FindParents later collects the parentless nodes as roots.
    if (scene < 0 && !m_.scenes.empty()) scene = 0;
    if (scene >= static_cast<int>(m_.scenes.size())) Fail("default scene " + std::to_string(scene) + " does not exist");
    if (scene >= 0) {
      scene_name_ = m_.scenes[static_cast<std::size_t>(scene)].name;
      for (int n : m_.scenes[static_cast<std::size_t>(scene)].nodes) {
        if (n < 0 || static_cast<std::size_t>(n) >= nodes) Fail("scene names node " + std::to_string(n) + ", which does not exist");
        roots_.push_back(n);
      }
    }
    scene_given_ = scene >= 0;
  }

  void FindParents() {
    const std::size_t n = m_.nodes.size();
    // -1 marks a node without a parent. The upward walks here and in HolderOf end on that value.
    parent_.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
      for (int c : m_.nodes[i].children) {
        if (c < 0 || static_cast<std::size_t>(c) >= n) Fail("node " + std::to_string(i) + " names child " + std::to_string(c) + ", which does not exist");
        // One parent per node keeps the graph a tree, so Build reaches a node by a single path. A
        // child listed twice by the same node is caught by the same test.
        if (parent_[static_cast<std::size_t>(c)] != -1 || static_cast<std::size_t>(c) == i)
          Fail("node " + std::to_string(c) + " has more than one parent");
        parent_[static_cast<std::size_t>(c)] = static_cast<int>(i);
      }
    }
    // A loop of nodes has no root and would never end a walk upwards.
    for (std::size_t i = 0; i < n; ++i) {
      int at = static_cast<int>(i);
      for (std::size_t steps = 0; at != -1; ++steps) {
        // A chain through n nodes ends after at most n steps, so a longer walk has come round to a
        // node it already passed.
        if (steps > n) Fail("node " + std::to_string(i) + " is inside a loop of nodes");
        at = parent_[static_cast<std::size_t>(at)];
      }
    }
    if (!scene_given_) {
      for (std::size_t i = 0; i < n; ++i)
        if (parent_[i] == -1) roots_.push_back(static_cast<int>(i));
    }
    // A root with a parent could be built twice, once as a root and once as a child.
    for (int r : roots_)
      if (parent_[static_cast<std::size_t>(r)] != -1) Fail("scene root node " + std::to_string(r) + " has a parent");
  }

  void FindJoints() {
    // Joints are gathered from all skins, including those no mesh uses. A node named by any of
    // them becomes a bone.
    is_joint_.assign(m_.nodes.size(), false);
    for (std::size_t s = 0; s < m_.skins.size(); ++s) {
      for (int j : m_.skins[s].joints) {
        if (j < 0 || static_cast<std::size_t>(j) >= m_.nodes.size())
          Fail("skin " + std::to_string(s) + " names joint node " + std::to_string(j) + ", which does not exist");
        is_joint_[static_cast<std::size_t>(j)] = true;
      }
    }
  }

  // The node whose entity holds a skin's geometry: the parent of its top
  // joint (-1: above the scene roots, the loader's own root).
  int HolderOf(std::size_t skin) const {
    const auto& joints = m_.skins[skin].joints;
    if (joints.empty()) Fail("skin " + std::to_string(skin) + " has no joints");
    // Climbs from an arbitrary joint while the parent is a joint of any skin. With node 0 above
    // joints 1 and 2 in a chain, and the skin listing 2 first, top moves from 2 to 1 and the
    // holder is 0.
    int top = joints[0];
    while (parent_[static_cast<std::size_t>(top)] != -1 && is_joint_[static_cast<std::size_t>(parent_[static_cast<std::size_t>(top)])])
      top = parent_[static_cast<std::size_t>(top)];
    const int holder = parent_[static_cast<std::size_t>(top)];
    // Each joint must reach the same holder on its way up, because bones are numbered from the
    // list found under that one entity.
    for (int j : joints) {
      int at = j;
      while (at != -1 && at != holder) at = parent_[static_cast<std::size_t>(at)];
      if (at != holder) Fail("skin " + std::to_string(skin) + ": joints do not hang from one node");
    }
    return holder;
  }

  // Frame ranges of the animations, before any bone is made (bones size
  // their tracks from the total).
  void LayOutAnimations() {
    // Animations are laid end to end on one timeline with inclusive ends. At 30 frames per second,
    // lengths of 1 s and 0.5 s give frames 0 to 30 and 31 to 46, for a total of 46. The extra 1 in
    // the step stops neighbours from sharing a frame.
    int next = 0;
    for (std::size_t a = 0; a < m_.animations.size(); ++a) {
      const tinygltf::Animation& anim = m_.animations[a];
      double duration = 0;
      for (std::size_t s = 0; s < anim.samplers.size(); ++s) {
        const View in = Accessor(anim.samplers[s].input, "animation " + std::to_string(a) + " sampler input",
                                 {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_SCALAR);
        if (in.count == 0) Fail("animation " + std::to_string(a) + " sampler " + std::to_string(s) + " has no keys");
        float prev = -1e30f;
        for (std::size_t k = 0; k < in.count; ++k) {
          const float t = in.Float(k, 0);
          if (!std::isfinite(t) || t < 0) Fail("animation " + std::to_string(a) + " has a key time that is negative or not a number");
          // Equal times are allowed, only a step backwards fails. The binary search in
          // SampleChannel relies on this order, and it makes prev the latest key once the loop
          // ends.
          if (t < prev) Fail("animation " + std::to_string(a) + " has key times out of order");
          prev = t;
        }
        duration = std::max<double>(duration, prev);
      }
      // The small allowance absorbs rounding: a product of 30.0005 still gives 30 frames and not
      // 31. An end of 30.4 is rounded up to 31, so the last key stays inside the range.
      const double frames = std::ceil(duration * rate_ - 1e-3);
      // The comparison is made in double before the conversion to int, so a huge duration cannot
      // overflow the frame counter.
      if (frames > static_cast<double>(kMaxFrames) || next + frames > static_cast<double>(kMaxFrames))
        Fail("animations longer than " + std::to_string(kMaxFrames) + " frames at " + std::to_string(rate_) + " frames per second");
      const int n = std::max(0, static_cast<int>(frames));
      anim_first_.push_back(next);
      anim_last_.push_back(next + n);
      next += n + 1;
    }
    total_frames_ = anim_last_.empty() ? 0 : anim_last_.back();
  }

  // --- Entities -------------------------------------------------------------
  void BuildTree() {
    entity_of_.assign(m_.nodes.size(), nullptr);
    if (roots_.empty()) return;  // no node: null, as for a B3D file
    // The function returns a mesh, so a lone root can serve as the result only if it is not a
    // joint. In the other cases a wrapper mesh is put on top, which also serves as the holder for
    // skins whose top joint is a scene root.
    const bool single = roots_.size() == 1 && !is_joint_[static_cast<std::size_t>(roots_[0])];
    if (single) {
      Build(roots_[0], nullptr, 0);
    } else {
      NodeRecord none;
      Ref<TMesh> wrapper = PlaceMesh(scene_name_, none, nullptr);
      root_ = wrapper;
      for (int r : roots_) Build(r, wrapper, 1);
    }
  }

  void Build(int index, TEntity* parent, int depth) {
    // Checked before anything is created for the node, so the depth of recursion is bounded
    // whatever the file nests.
    if (depth > kMaxDepth) Fail("nodes nested deeper than " + std::to_string(kMaxDepth) + " levels");
    const tinygltf::Node& n = m_.nodes[static_cast<std::size_t>(index)];
    const NodeRecord r = RecordOf(n);
    TEntity* e;
    if (is_joint_[static_cast<std::size_t>(index)]) {
      e = PlaceBone(n.name, r, parent);
    } else {
      e = PlaceMesh(n.name, r, parent);
    }
    // A raw pointer is enough because created_ holds a reference. Nodes outside the chosen scene
    // keep null, and later steps use that to skip or refuse them. The children follow afterwards,
    // since placing them reads this entity's finished matrix.
    entity_of_[static_cast<std::size_t>(index)] = e;
    for (int c : n.children) Build(c, e, depth + 1);
  }

  Ref<TMesh> PlaceMesh(const std::string& name, const NodeRecord& r, TEntity* parent) {
    Ref<TMesh> m = MakeRef<TMesh>();
    // Recorded before the remaining steps, so that Rollback can free the mesh if one of them
    // throws.
    created_.push_back(m);
    m->name = name;
    m->px = r.px, m->py = r.py, m->pz = r.pz;
    m->sx = r.sx, m->sy = r.sy, m->sz = r.sz;
    m->rx = -r.pitch, m->ry = r.yaw, m->rz = r.roll;
    m->qw = r.qw, m->qx = r.qx, m->qy = r.qy, m->qz = r.qz;
    m->EntityListAdd(TEntity::entity_list);
    // The first mesh placed is the top of the model. It is attached to the caller's parent, while
    // later meshes go under the entity they were given.
    if (!root_) root_ = m;
    m->AddParent(m == root_ ? parent_arg_ : parent, "LoadAnimMesh");
    // Negating the stored z gives glTF's z back. Negating w as well makes this the inverse
    // rotation, because a quaternion and its negative describe the same turn. Key tracks store the
    // same four signs, and playback and rest pose would disagree if one side changed.
    TQuaternion::QuatToMat(-r.qw, r.qx, r.qy, -r.qz, m->mat);
    m->mat.grid[3][0] = m->px;
    m->mat.grid[3][1] = m->py;
    m->mat.grid[3][2] = m->pz;
    m->mat.Scale(m->sx, m->sy, m->sz);
    // The matrix held is the world matrix, with the parent's on the left. For the top mesh this
    // takes in the caller's parent as well.
    if (m->parent) {
      TMatrix world(m->parent->mat);
      world.Multiply(m->mat);
      m->mat.Overwrite(world);
    }
    return m;
  }

  TBone* PlaceBone(const std::string& name, const NodeRecord& r, TEntity* parent) {
    // Counts the bone's share before its track is allocated. With 46 as the last frame it is 47 *
    // 44 = 2068 bytes. The sum is 64-bit and runs over all bones.
    track_bytes_ += (static_cast<std::int64_t>(total_frames_) + 1) * kTrackBytesPerFrame;
    if (track_bytes_ > kMaxTrackBytes) Fail("key tracks larger than 512 MB");
    Ref<TBone> b = MakeRef<TBone>();
    created_.push_back(b);
    b->name = name;
    b->px = r.px, b->py = r.py, b->pz = r.pz;
    b->sx = r.sx, b->sy = r.sy, b->sz = r.sz;
    b->rx = -r.pitch, b->ry = r.yaw, b->rz = r.roll;
    b->qw = r.qw, b->qx = r.qx, b->qy = r.qy, b->qz = r.qz;
    // A second copy of the pose, kept as the rest pose. The matrix below is built from it, and
    // SampleAnimations writes it into animations that leave the bone unkeyed.
    b->n_px = r.px, b->n_py = r.py, b->n_pz = r.pz;
    b->n_sx = r.sx, b->n_sy = r.sy, b->n_sz = r.sz;
    b->n_rx = -r.pitch, b->n_ry = r.yaw, b->n_rz = r.roll;
    b->n_qw = r.qw, b->n_qx = r.qx, b->n_qy = r.qy, b->n_qz = r.qz;
    b->keys = MakeRef<TAnimationKeys>();
    b->keys->Resize(total_frames_);
    b->AddParent(parent);
    TQuaternion::QuatToMat(-b->n_qw, b->n_qx, b->n_qy, -b->n_qz, b->mat);
    b->mat.grid[3][0] = b->n_px;
    b->mat.grid[3][1] = b->n_py;
    b->mat.grid[3][2] = b->n_pz;
    // A parent's matrix is applied only if the parent is a bone. The top bone's matrix is
    // therefore relative to the mesh that holds the skeleton, and the bones below accumulate from
    // there.
    if (auto* pb = dynamic_cast<TBone*>(b->parent)) {
      TMatrix m(pb->mat);
      m.Multiply(b->mat);
      b->mat.Overwrite(m);
    }
    // Inverse of the rest pose, as a starting value. SetInverseBind replaces it for the joints of
    // skins that are in use.
    b->inv_mat = b->mat.Inverse();
    b->EntityListAdd(TEntity::entity_list);
    return b;
  }

  // --- Geometry -------------------------------------------------------------
  struct Skinned {
    // Weights are filled in after all surfaces exist, because bone numbers depend on the finished
    // tree. This record remembers what to read for which surface until then.
    TSurface* surf;
    std::size_t skin;
    int joints;   // accessor of JOINTS_0
    int weights;  // accessor of WEIGHTS_0
  };

  // Works in passes: mark the skins in use, find the mesh that holds each, build a surface for
  // each primitive, then set up skinning once per holder. Skinning builds its list from the
  // holder's complete surface list, so it has to come last.
  void BuildGeometry() {
    // Every skinned mesh goes to its skin's holder; the holders are known
    // before any surface is made so each gets its bones once.
    std::map<TMesh*, std::vector<Skinned>> skinned;
    // Keeps the holders in the order of their skins and without duplicates, as several skins can
    // hang from the same mesh.
    std::vector<TMesh*> holders;
    std::vector<TMesh*> holder_of_skin(m_.skins.size(), nullptr);
    // Only the skins that meshes of this scene use: another scene's skin may
    // name joints that were never built.
    std::vector<bool> used(m_.skins.size(), false);
    for (std::size_t i = 0; i < m_.nodes.size(); ++i) {
      const int skin = m_.nodes[i].skin;
      if (skin < 0 || m_.nodes[i].mesh < 0 || !entity_of_[i]) continue;
      if (static_cast<std::size_t>(skin) >= m_.skins.size()) Fail("node " + std::to_string(i) + " names skin " + std::to_string(skin) + ", which does not exist");
      used[static_cast<std::size_t>(skin)] = true;
    }
    for (std::size_t s = 0; s < m_.skins.size(); ++s) {
      if (!used[s]) continue;
      const int h = HolderOf(s);
      // -1 means that the top joint is a scene root. A model with a joint among its roots has a
      // wrapper, so root_ is then that wrapper.
      TEntity* e = h == -1 ? static_cast<TEntity*>(root_) : entity_of_[static_cast<std::size_t>(h)];
      // Joints outside the scene have no entity, nor does their holder.
      if (!e) Fail("skin " + std::to_string(s) + " is not in the scene");
      auto* mesh = dynamic_cast<TMesh*>(e);
      if (!mesh) Fail("skin " + std::to_string(s) + " hangs from a joint of another skin");
      holder_of_skin[s] = mesh;
      if (std::find(holders.begin(), holders.end(), mesh) == holders.end()) holders.push_back(mesh);
    }
    // Kept for MakeSkinned, which uses it to find the skins whose bind matrices belong to its
    // mesh.
    holder_of_skin_ = holder_of_skin;

    // Surfaces are built per node, not per mesh, so two nodes that name the same mesh get separate
    // copies.
    for (std::size_t i = 0; i < m_.nodes.size(); ++i) {
      const tinygltf::Node& n = m_.nodes[i];
      if (n.mesh < 0 || !entity_of_[i]) continue;
      if (static_cast<std::size_t>(n.mesh) >= m_.meshes.size()) Fail("node " + std::to_string(i) + " names mesh " + std::to_string(n.mesh) + ", which does not exist");
      TMesh* target = nullptr;
      int skin = -1;
      if (n.skin >= 0) {
        if (static_cast<std::size_t>(n.skin) >= m_.skins.size()) Fail("node " + std::to_string(i) + " names skin " + std::to_string(n.skin) + ", which does not exist");
        skin = n.skin;
        // The surfaces go to the holder and not to the node's own entity, so the node's transform
        // has no effect on a skinned mesh. The joints alone place it, as glTF requires.
        target = holder_of_skin[static_cast<std::size_t>(skin)];
      } else if (auto* mesh = dynamic_cast<TMesh*>(entity_of_[i])) {
        target = mesh;
      } else {
        // A joint that carries a rigid mesh: the mesh rides on it as a child.
        NodeRecord none;
        target = PlaceMesh(n.name, none, entity_of_[i]);
      }
      const tinygltf::Mesh& mesh = m_.meshes[static_cast<std::size_t>(n.mesh)];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const std::string where = "mesh " + std::to_string(n.mesh) + " primitive " + std::to_string(p);
        TSurface* surf = BuildSurface(target, mesh.primitives[p], where);
        if (skin >= 0) {
          const auto& attrs = mesh.primitives[p].attributes;
          const auto j = attrs.find("JOINTS_0");
          const auto w = attrs.find("WEIGHTS_0");
          // Joint numbers without weights, or the reverse, cannot be used. If both are missing the
          // surface is accepted and gets no weights.
          if ((j == attrs.end()) != (w == attrs.end())) Fail(where + ": JOINTS_0 without WEIGHTS_0 or the other way round");
          if (j != attrs.end()) skinned[target].push_back({surf, static_cast<std::size_t>(skin), j->second, w->second});
          CheckNoFifthWeight(mesh.primitives[p], where);
        }
      }
      if (target->surf_list) target->MarkBounds();
    }

    // One call per holder, after all nodes, since the call clears and rebuilds the holder's
    // skinning data. A holder whose surfaces have no weights gets an empty list here.
    for (TMesh* h : holders) MakeSkinned(h, skinned[h]);
  }

  // Four influences are stored per vertex. A second set is accepted if it holds nothing but zeros,
  // since some files carry it as padding; a NaN also counts as non-zero and fails.
  void CheckNoFifthWeight(const tinygltf::Primitive& prim, const std::string& where) {
    const auto w1 = prim.attributes.find("WEIGHTS_1");
    if (w1 == prim.attributes.end()) return;
    const View w = Accessor(w1->second, where + " WEIGHTS_1",
                            {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                            TINYGLTF_TYPE_VEC4);
    for (std::size_t i = 0; i < w.count; ++i)
      for (int c = 0; c < 4; ++c)
        if (w.Float(i, c) != 0.0f) Fail(where + ": more than 4 weights on vertex " + std::to_string(i) + " (WEIGHTS_1)");
  }

  TSurface* BuildSurface(TMesh* target, const tinygltf::Primitive& prim, const std::string& where) {
    // A negative mode means that the file gave none, and glTF's default is a triangle list.
    const int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES) Fail(where + ": mode " + std::to_string(mode) + " is not a triangle list");
    const auto attr = [&](const char* key) {
      const auto it = prim.attributes.find(key);
      return it == prim.attributes.end() ? -1 : it->second;
    };
    const int pos_acc = attr("POSITION");
    if (pos_acc < 0) Fail(where + " has no POSITION");
    const View pos = Accessor(pos_acc, where + " POSITION", {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_VEC3);
    const std::size_t nv = pos.count;
    // The limit is exact: 65536 vertices have indices 0 to 65535, which just fit into 16 bits.
    if (nv > kMaxSurfaceVerts) Fail(where + " has " + std::to_string(nv) + " vertices, more than 65536");

    // The surface belongs to the target from here on. If a later check fails, it goes away with
    // the whole model and not on its own.
    TSurface* s = target->CreateSurface(nullptr);
    s->no_verts = static_cast<int>(nv);
    s->vert_array_size = static_cast<int>(nv);
    s->vert_coords.resize(nv * 3);
    // Absent attributes keep these values: no normal, opaque white and coordinates of zero. A
    // three-component colour also takes its alpha of 1 from here.
    s->vert_norm.assign(nv * 3, 0.0f);
    s->vert_col.assign(nv * 4, 1.0f);
    s->vert_tex_coords0.assign(nv * 2, 0.0f);
    s->vert_tex_coords1.assign(nv * 2, 0.0f);
    for (std::size_t i = 0; i < nv; ++i)
      for (int c = 0; c < 3; ++c) s->vert_coords[i * 3 + static_cast<std::size_t>(c)] = pos.Float(i, c);

    // The loops below read nv elements from a view without checking, so a shorter attribute has to
    // be refused before it is read.
    const auto same_count = [&](const View& v, const char* what) {
      if (v.count != nv) Fail(where + " " + what + " has " + std::to_string(v.count) + " entries for " + std::to_string(nv) + " vertices");
    };
    const int norm_acc = attr("NORMAL");
    if (norm_acc >= 0) {
      const View v = Accessor(norm_acc, where + " NORMAL", {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_VEC3);
      same_count(v, "NORMAL");
      for (std::size_t i = 0; i < nv; ++i)
        for (int c = 0; c < 3; ++c) s->vert_norm[i * 3 + static_cast<std::size_t>(c)] = v.Float(i, c);
    }
    const char* uv_names[2] = {"TEXCOORD_0", "TEXCOORD_1"};
    for (int set = 0; set < 2; ++set) {
      const int acc = attr(uv_names[set]);
      if (acc < 0) continue;
      const View v = Accessor(acc, where + " " + uv_names[set],
                              {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                              TINYGLTF_TYPE_VEC2);
      same_count(v, uv_names[set]);
      std::vector<float>& uv = set == 0 ? s->vert_tex_coords0 : s->vert_tex_coords1;
      for (std::size_t i = 0; i < nv; ++i) uv[i * 2] = v.Float(i, 0), uv[i * 2 + 1] = v.Float(i, 1);
    }
    const int col_acc = attr("COLOR_0");
    if (col_acc >= 0) {
      const View v = Accessor(col_acc, where + " COLOR_0",
                              {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                              -1);
      // The accessor was opened with -1, which lets several element types through, so scalars,
      // pairs and matrices are sorted out here.
      if (v.comps != 3 && v.comps != 4) Fail(where + " COLOR_0 is neither VEC3 nor VEC4");
      same_count(v, "COLOR_0");
      for (std::size_t i = 0; i < nv; ++i)
        for (int c = 0; c < v.comps; ++c) s->vert_col[i * 4 + static_cast<std::size_t>(c)] = v.Float(i, c);
    }

    // Triangles keep glTF's order: its counter-clockwise front faces in the
    // right-handed frame are what the surface stores (see TSurface).
    std::size_t ni = nv;
    View idx;
    const bool indexed = prim.indices >= 0;
    if (indexed) {
      idx = Accessor(prim.indices, where + " indices",
                     {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                     TINYGLTF_TYPE_SCALAR);
      ni = idx.count;
    }
    // Without an index accessor ni is the vertex count and the vertices are taken three by three,
    // so this check covers both forms.
    if (ni % 3 != 0) Fail(where + " has " + std::to_string(ni) + " indices, not a whole number of triangles");
    s->no_tris = static_cast<int>(ni / 3);
    // Room for one triangle more than is used: 6 indices give 2 triangles, an array size of 3 and
    // 9 zero-filled entries. The size and the vector's length have to stay in step.
    s->tri_array_size = s->no_tris + 1;
    s->tris.assign(ni + 3, 0);
    for (std::size_t i = 0; i < ni; ++i) {
      const std::uint32_t v = indexed ? idx.Uint(i, 0) : static_cast<std::uint32_t>(i);
      // Compared at 32 bits, before the narrowing. Cut down to 16 bits first, an index of 65537
      // would pass as 1.
      if (v >= nv) Fail(where + ": index " + std::to_string(v) + " past the " + std::to_string(nv) + " vertices");
      s->tris[i] = static_cast<std::uint16_t>(v);
    }
    // An empty surface keeps its initial range, as nv - 1 would give -1.
    if (nv > 0) {
      s->vmin = 0;
      s->vmax = static_cast<int>(nv) - 1;
    }
    s->reset_vbo = TSurface::kResetAll;

    Ref<TBrush> brush = BrushFor(prim.material, col_acc >= 0, where);
    if (brush) s->PaintSurface(brush);

    // Depends on the positions and triangles stored above, so it cannot move further up.
    if (norm_acc < 0) {
      // The B3D loader smooths a vertex chunk without normals the same way.
      if (!smoother_) smoother_ = MakeRef<TMesh>();
      // The surface is lent to a scratch mesh, so the recalculation is given this surface and not
      // the others on the target.
      smoother_->surf_list->AddLast(Ref<TSurface>(s));
      smoother_->UpdateNormals();
      // The list is emptied again, otherwise the next primitive without normals would drag this
      // surface along.
      smoother_->surf_list->Clear();
    }
    return s;
  }

  // --- Materials ------------------------------------------------------------
  Ref<TBrush> BrushFor(int material, bool vertex_colours, const std::string& where) {
    // A null result makes BuildSurface skip the painting. White is used for bare vertex colours
    // because it leaves them unchanged.
    if (material < 0) {
      if (!vertex_colours) return nullptr;
      Ref<TBrush> b = TBrush::CreateBrush(255, 255, 255);
      b->fx = 2;
      return b;
    }
    if (static_cast<std::size_t>(material) >= m_.materials.size())
      Fail(where + " names material " + std::to_string(material) + ", which does not exist");
    const tinygltf::Material& mat = m_.materials[static_cast<std::size_t>(material)];
    const auto& f = mat.pbrMetallicRoughness.baseColorFactor;
    // Entries beyond the end of the factor list and non-finite ones count as 1, so an incomplete
    // colour comes out white and opaque in those places.
    const auto factor = [&](std::size_t i) {
      const double v = i < f.size() ? f[i] : 1.0;
      return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 1.0f;
    };
    Ref<TBrush> b = TBrush::CreateBrush(factor(0) * 255, factor(1) * 255, factor(2) * 255);
    b->name = mat.name;
    b->alpha = factor(3);
    if (mat.doubleSided) b->fx |= 16;
    if (vertex_colours) b->fx |= 2;
    const int tex = mat.pbrMetallicRoughness.baseColorTexture.index;
    if (tex >= 0) {
      // Surfaces have two coordinate sets. Set 1 is used when asked for, and other numbers fall
      // back to set 0.
      const int coords = mat.pbrMetallicRoughness.baseColorTexture.texCoord == 1 ? 1 : 0;
      if (Ref<TTexture> t = TextureFor(tex, coords, mat.alphaMode == "BLEND", where)) b->BrushTexture(t, 0, 0);
    }
    return b;
  }

  Ref<TTexture> TextureFor(int index, int coords, bool blend, const std::string& where) {
    // The same texture with another coordinate set or blend setting is a separate object, since
    // both are stored in the texture when it is loaded.
    const auto key = std::make_tuple(index, coords, blend);
    if (const auto it = textures_.find(key); it != textures_.end()) return it->second;
    if (static_cast<std::size_t>(index) >= m_.textures.size())
      Fail(where + " names texture " + std::to_string(index) + ", which does not exist");
    const tinygltf::Texture& tx = m_.textures[static_cast<std::size_t>(index)];
    Ref<TTexture> result;
    if (tx.source >= 0) {
      if (static_cast<std::size_t>(tx.source) >= m_.images.size())
        Fail("texture " + std::to_string(index) + " names image " + std::to_string(tx.source) + ", which does not exist");
      // Mipmapped unless the sampler asks for a filter without mipmaps (glTF
      // leaves the choice to the viewer when it names none).
      int flags = 1 | TTexture::kMipmapped | (blend ? TTexture::kAlpha : 0);
      // A sampler index that is out of range is ignored and the defaults stay, whereas a bad image
      // index above fails the load.
      if (tx.sampler >= 0 && static_cast<std::size_t>(tx.sampler) < m_.samplers.size()) {
        const tinygltf::Sampler& s = m_.samplers[static_cast<std::size_t>(tx.sampler)];
        if (s.minFilter == TINYGLTF_TEXTURE_FILTER_NEAREST || s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR)
          flags &= ~TTexture::kMipmapped;
        if (s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) flags |= TTexture::kClampU;
        if (s.wrapT == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) flags |= TTexture::kClampV;
      }
      result = LoadImage(static_cast<std::size_t>(tx.source), flags, coords);
    }
    // Null is cached too, so an image that failed to decode is reported once per key.
    textures_[key] = result;
    return result;
  }

  Ref<TTexture> LoadImage(std::size_t index, int flags, int coords) {
    const tinygltf::Image& img = m_.images[index];
    Ref<TTexture> t = MakeRef<TTexture>();
    t->coords = coords;
    Ref<TTexture> loaded;
    // Embedded images arrive as encoded bytes, either kept by KeepImageBytes or still lying in a
    // buffer view. What remains is an external file, or an image with no source, which gives null.
    if (img.bufferView >= 0 || !img.image.empty()) {
      std::span<const std::uint8_t> bytes(img.image.data(), img.image.size());
      // This stands before the try block on purpose of effect: a view outside its buffer fails the
      // whole model, while bytes that do not decode cost just the texture.
      if (img.bufferView >= 0) bytes = ViewBytes(img.bufferView, "image " + std::to_string(index));
      // Embedded images have no path, so they get a made-up label such as "ship.glb#image3" for
      // messages and for the texture.
      const std::string label = name_ + "#" + (img.name.empty() ? "image" + std::to_string(index) : img.name);
      Ref<TPixmap> pixmap;
      try {
        pixmap = TPixmap::DecodePixmap(bytes, label);
      } catch (const std::exception& e) {
        // As for an external image: the model loads without the texture.
        LogError("ERROR: ", e.what());
        return nullptr;
      }
      loaded = TTexture::LoadTexturePixmap(pixmap, label, flags, t);
    } else if (!img.uri.empty()) {
      // A relative path is looked up from the current folder, which the file overload of
      // LoadAnimGltf switches to the model's own while loading.
      loaded = TTexture::LoadTexture(UriToPath(img.uri), flags, t);
    }
    // Recorded so that Rollback can free it. The cache is no substitute, because it may contain
    // nulls.
    if (loaded) loaded_textures_.push_back(loaded);
    return loaded;
  }

  // Percent escapes decoded; the rest of a relative URI is a path.
  static std::string UriToPath(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
      const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      // The bound i + 2 < size makes sure that both digits exist, so "%4" at the end is copied
      // unchanged. "%2F" gives 2 * 16 + 15 = 47, a slash.
      if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
        out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
        i += 2;
      } else {
        out += uri[i];
      }
    }
    return out;
  }

  // --- Skinning ---------------------------------------------------------------
  void MakeSkinned(TMesh* h, const std::vector<Skinned>& skinned) {
    h->anim = 1;
    // Sequence 0 spans the whole timeline. With two or more animations each gets a sequence of its
    // own after it: ranges 0 to 30 and 31 to 46 give firsts {0, 0, 31} and lasts {46, 30, 46}. A
    // single animation is already covered by sequence 0.
    h->anim_seqs_first.assign(1, 0);
    h->anim_seqs_last.assign(1, total_frames_);
    h->no_seqs = 0;
    if (anim_first_.size() >= 2) {
      for (std::size_t a = 0; a < anim_first_.size(); ++a) {
        h->anim_seqs_first.push_back(anim_first_[a]);
        h->anim_seqs_last.push_back(anim_last_[a]);
      }
      h->no_seqs = static_cast<int>(anim_first_.size());
    }

    // Bone numbers are positions in the depth-first list of the bones under
    // the holder, the order copies of the mesh rebuild it in.
    h->bones.clear();
    int count = 0;
    TMesh::CopyBonesList(h, h->bones, count);
    std::map<const TEntity*, int> number;
    // Numbers start at 1 because 0 in a vertex's bone slot means that the slot is unused.
    for (std::size_t i = 0; i < h->bones.size(); ++i) number[h->bones[i].get()] = static_cast<int>(i) + 1;

    // Runs parallel to surf_list, with one entry per surface in the same order, weighted or not.
    // The positions are a copy, so the source surface keeps its rest shape.
    h->anim_surf_list.Clear();
    for (TSurface* s : *h->surf_list) {
      Ref<TSurface> a = MakeRef<TSurface>();
      a->no_verts = s->no_verts;
      a->vert_coords = s->vert_coords;
      // One element more than there are vertices, so the arrays are not empty even for an empty
      // surface.
      const std::size_t n = static_cast<std::size_t>(s->no_verts) + 1;
      a->vert_bone1_no = MakeRef<TSharedArray<int>>(n);
      a->vert_bone2_no = MakeRef<TSharedArray<int>>(n);
      a->vert_bone3_no = MakeRef<TSharedArray<int>>(n);
      a->vert_bone4_no = MakeRef<TSharedArray<int>>(n);
      a->vert_weight1 = MakeRef<TSharedArray<float>>(n);
      a->vert_weight2 = MakeRef<TSharedArray<float>>(n);
      a->vert_weight3 = MakeRef<TSharedArray<float>>(n);
      a->vert_weight4 = MakeRef<TSharedArray<float>>(n);
      a->vmin = s->vmin;
      a->vmax = s->vmax;
      h->anim_surf_list.AddLast(a);
      for (const Skinned& k : skinned)
        if (k.surf == s) FillWeights(a, k, number);
    }
    // Done after numbering, because SetInverseBind uses the map to tell which bones belong to this
    // mesh.
    for (std::size_t s = 0; s < m_.skins.size(); ++s)
      if (holder_of_skin_[s] == h) SetInverseBind(s, number);
  }

  void FillWeights(TSurface* a, const Skinned& k, const std::map<const TEntity*, int>& number) {
    const std::string where = "skin " + std::to_string(k.skin);
    const auto& joints = m_.skins[k.skin].joints;
    const View j = Accessor(k.joints, where + " JOINTS_0",
                            {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                            TINYGLTF_TYPE_VEC4);
    const View w = Accessor(k.weights, where + " WEIGHTS_0",
                            {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                            TINYGLTF_TYPE_VEC4);
    const std::size_t nv = static_cast<std::size_t>(a->no_verts);
    // FillWeights reads both views for each vertex of the surface, so a count that differs is
    // refused before the loop.
    if (j.count != nv || w.count != nv) Fail(where + ": JOINTS_0 or WEIGHTS_0 count differs from the vertex count");
    // The eight arrays are addressed by slot, so one loop can write slot c of both number and
    // weight.
    int* no[4] = {a->vert_bone1_no->data.data(), a->vert_bone2_no->data.data(), a->vert_bone3_no->data.data(),
                  a->vert_bone4_no->data.data()};
    float* wt[4] = {a->vert_weight1->data.data(), a->vert_weight2->data.data(), a->vert_weight3->data.data(),
                    a->vert_weight4->data.data()};
    for (std::size_t v = 0; v < nv; ++v) {
      int bones[4] = {0, 0, 0, 0};
      float weights[4] = {0, 0, 0, 0};
      float sum = 0;
      int used = 0;
      for (int c = 0; c < 4; ++c) {
        const float weight = w.Float(v, c);
        if (!std::isfinite(weight) || weight < 0) Fail(where + ": weight of vertex " + std::to_string(v) + " is negative or not a number");
        // Skipped before the joint number is read, so a number that goes with a zero weight is not
        // checked. Files often leave arbitrary values there.
        if (weight == 0) continue;
        const std::uint32_t joint = j.Uint(v, c);
        if (joint >= joints.size()) Fail(where + ": vertex " + std::to_string(v) + " names joint " + std::to_string(joint) + " of " + std::to_string(joints.size()));
        // A joint outside the scene has a null entity, which is not in the map, so it fails here
        // along with bones that hang elsewhere.
        const auto it = number.find(entity_of_[static_cast<std::size_t>(joints[joint])]);
        if (it == number.end()) Fail(where + ": joint " + std::to_string(joint) + " is not under the skinned mesh");
        // Sorted by falling weight; an equal weight stays behind the earlier one.
        int at = used;
        // Insertion sort on at most four entries: 0.2, 0.5, 0.3 become 0.5, 0.3, 0.2, and the bone
        // numbers move with them.
        while (at > 0 && weights[at - 1] < weight) {
          bones[at] = bones[at - 1];
          weights[at] = weights[at - 1];
          --at;
        }
        bones[at] = it->second;
        weights[at] = weight;
        ++used;
        sum += weight;
      }
      // Weights are brought to a sum of 1: 0.6 and 0.2 add up to 0.8, are scaled by 1.25 and
      // become 0.75 and 0.25. A vertex with no weight keeps a scale of 1, which avoids a division
      // by zero, and its slots stay 0.
      const float scale = used > 0 && std::fabs(sum - 1.0f) > 1e-6f ? 1.0f / sum : 1.0f;
      for (int c = 0; c < 4; ++c) {
        no[c][v] = bones[c];
        wt[c][v] = weights[c] * scale;
      }
    }
  }

  void SetInverseBind(std::size_t skin, const std::map<const TEntity*, int>& number) {
    const tinygltf::Skin& s = m_.skins[skin];
    // glTF takes absent matrices as identity, meaning that the vertices are already in joint
    // space. The inverse that PlaceBone calculated must therefore be overwritten and not kept.
    if (s.inverseBindMatrices < 0) {
      for (int j : s.joints)
        if (auto* b = dynamic_cast<TBone*>(entity_of_[static_cast<std::size_t>(j)]); b && number.count(b)) b->inv_mat.LoadIdentity();
      return;
    }
    const View v = Accessor(s.inverseBindMatrices, "skin " + std::to_string(skin) + " inverse bind matrices",
                            {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_MAT4);
    // Extra matrices are allowed and ignored, but fewer than the joints would make the loop read
    // past the view.
    if (v.count < s.joints.size()) Fail("skin " + std::to_string(skin) + " has fewer inverse bind matrices than joints");
    for (std::size_t i = 0; i < s.joints.size(); ++i) {
      auto* b = dynamic_cast<TBone*>(entity_of_[static_cast<std::size_t>(s.joints[i])]);
      // Bones that are not numbered under this mesh are left alone.
      if (!b || !number.count(b)) continue;
      // glTF's column-major array read in order is the engine's row-major
      // grid for row vectors: the same transform, and the frames agree.
      for (int k = 0; k < 16; ++k) b->inv_mat.grid[k / 4][k % 4] = v.Float(i, k);
    }
  }

  // --- Animation ----------------------------------------------------------------
  void SampleAnimations() {
    // Bones keep tracks without keys when the file has no animation.
    if (m_.animations.empty()) return;
    // covered[bone][kind]: the animations that key that kind of that bone.
    std::map<TBone*, std::array<std::vector<bool>, 3>> covered;
    for (std::size_t a = 0; a < m_.animations.size(); ++a) {
      const tinygltf::Animation& anim = m_.animations[a];
      for (std::size_t c = 0; c < anim.channels.size(); ++c) {
        const tinygltf::AnimationChannel& ch = anim.channels[c];
        const std::string where = "animation " + std::to_string(a) + " channel " + std::to_string(c);
        if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= anim.samplers.size())
          Fail(where + " names sampler " + std::to_string(ch.sampler) + ", which does not exist");
        // Checked before it is used as an index into entity_of_. The sampler index above is
        // checked for the same reason.
        if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= m_.nodes.size())
          Fail(where + " targets node " + std::to_string(ch.target_node) + ", which does not exist");
        Kind kind;
        if (ch.target_path == "translation") kind = kTranslation;
        else if (ch.target_path == "rotation") kind = kRotation;
        else if (ch.target_path == "scale") kind = kScale;
        else continue;  // morph weights
        // The cast gives null for a mesh and also for a node outside the scene, whose entry is
        // null, so both are passed over without an error.
        auto* bone = dynamic_cast<TBone*>(entity_of_[static_cast<std::size_t>(ch.target_node)]);
        if (!bone) continue;  // only joints carry tracks
        auto& cov = covered[bone];
        // An empty vector means that this kind is not keyed in any animation. The pass below then
        // leaves it alone and writes no rest keys for it.
        if (cov[kind].empty()) cov[kind].assign(m_.animations.size(), false);
        cov[kind][a] = true;
        SampleChannel(*bone, kind, anim.samplers[static_cast<std::size_t>(ch.sampler)], anim_first_[a], anim_last_[a], where);
      }
    }
    // A bone keyed in one animation and not in another holds its rest pose
    // there, rather than reaching into its neighbour's keys.
    for (auto& [bone, cov] : covered) {
      for (int kind = 0; kind < 3; ++kind) {
        if (cov[static_cast<std::size_t>(kind)].empty()) continue;
        for (std::size_t a = 0; a < m_.animations.size(); ++a) {
          if (cov[static_cast<std::size_t>(kind)][a]) continue;
          std::array<float, 4> rest{0, 0, 0, 0};
          if (kind == kTranslation) rest = {bone->n_px, bone->n_py, bone->n_pz, 0};
          if (kind == kScale) rest = {bone->n_sx, bone->n_sy, bone->n_sz, 0};
          // The signs match what SampleChannel stores for rotations. Copying the rest quaternion
          // unchanged would give a different turn.
          if (kind == kRotation) rest = {-bone->n_qw, bone->n_qx, bone->n_qy, -bone->n_qz};
          // A constant run is enough, since WriteReduced thins it. Frames 31 to 46 end up with
          // keys at 31 and 46 alone, while a range of 0 to 46 also gets one at 32, where the run
          // limit ends.
          samples_.assign(static_cast<std::size_t>(anim_last_[a] - anim_first_[a]) + 1, rest);
          must_keep_.assign(samples_.size(), false);
          WriteReduced(*bone->keys, static_cast<Kind>(kind), anim_first_[a]);
        }
      }
    }
  }

  // v: a key as the tracks store it: position or scale (x, y, z) in the
  // inner frame, or a rotation as the B3D loader stores it (-w, x, y, -z of
  // the B3D file's quaternion).
  static void StoreKey(TAnimationKeys& k, Kind kind, int frame, const std::array<float, 4>& v) {
    const std::size_t f = static_cast<std::size_t>(frame);
    if (kind == kTranslation) {
      // The flag is added to those already set, because the three kinds share one flag entry per
      // frame and are written at different times.
      k.flags[f] |= TAnimationKeys::kPosition;
      k.px[f] = v[0], k.py[f] = v[1], k.pz[f] = v[2];
    } else if (kind == kScale) {
      k.flags[f] |= TAnimationKeys::kScale;
      k.sx[f] = v[0], k.sy[f] = v[1], k.sz[f] = v[2];
    } else {
      k.flags[f] |= TAnimationKeys::kRotation;
      k.qw[f] = v[0], k.qx[f] = v[1], k.qy[f] = v[2], k.qz[f] = v[3];
    }
  }

  // What playback makes of keys at frames a and b at frame f in between:
  // the same arithmetic as TAnimation::AnimateMesh.
  static std::array<float, 4> Between(Kind kind, const std::array<float, 4>& va, const std::array<float, 4>& vb, int a,
                                       int b, int f) {
    // Frame 11 between keys at 10 and 14 has pd = 1 and total = 4, so it lies a quarter of the
    // way. Frames a and b must differ, or total would be zero.
    const float pd = static_cast<float>(f - a);
    const float total = pd + static_cast<float>(b - f);
    // Starting from the first key carries the fourth element through for positions and scales,
    // where it is not interpolated.
    std::array<float, 4> r = va;
    if (kind == kRotation) {
      TQuaternion::Slerp(va[0], va[1], va[2], va[3], vb[0], vb[1], vb[2], vb[3], r[0], r[1], r[2], r[3],
                         pd * (1.0f / total));
    } else {
      for (int c = 0; c < 3; ++c) r[static_cast<std::size_t>(c)] += (vb[static_cast<std::size_t>(c)] - va[static_cast<std::size_t>(c)]) * pd / total;
    }
    return r;
  }

  // Writes samples_ (one per frame from `first`) as keys, leaving out every
  // frame that playback rebuilds from the keys around it to within 1e-5
  // (relative for positions and scales). Besides saving nothing but flags,
  // this matters for playback: the engine's slerp treats two rotations that
  // differ by less than 0.001 per component as equal, so keys one frame apart
  // on a slow turn would hold still between frames instead of turning.
  // Frames marked in must_keep_ (the frames the file's own keys fall on) are
  // always written, so a file keyed on whole frames gives exactly its keys.
  void WriteReduced(TAnimationKeys& keys, Kind kind, int first) {
    // Needs at least one sample, as the first is stored unconditionally. Both callers size
    // samples_ as last minus first plus 1, which gives 1 even for an animation of no length.
    const std::vector<std::array<float, 4>>& v = samples_;
    const int n = static_cast<int>(v.size());
    must_keep_.resize(v.size(), false);
    const auto close = [&](const std::array<float, 4>& x, const std::array<float, 4>& y) {
      for (int c = 0; c < 4; ++c) {
        const float a = x[static_cast<std::size_t>(c)], b = y[static_cast<std::size_t>(c)];
        // Rotations are compared with a fixed tolerance. For positions and scales it grows with
        // the value: at 200 it is 0.002, and below 1 it stays at 1e-5.
        const float tol = kind == kRotation ? 1e-5f : 1e-5f * std::max(1.0f, std::fabs(a));
        // The negated form makes NaN count as different, so such a frame is written and not
        // dropped.
        if (!(std::fabs(a - b) <= tol)) return false;
      }
      return true;
    };
    // The longest run that playback rebuilds, tried from the farthest end:
    // the slerp's "equal" threshold can fail a short run where a longer one
    // passes. Runs are capped so a long track costs at most kMaxRun^2 checks
    // a key.
    constexpr int kMaxRun = 32;
    const auto rebuilds = [&](int a, int b) {
      for (int f = a + 1; f < b; ++f)
        if (!close(Between(kind, v[static_cast<std::size_t>(a)], v[static_cast<std::size_t>(b)], a, b, f), v[static_cast<std::size_t>(f)]))
          return false;
      return true;
    };
    int a = 0;
    StoreKey(keys, kind, first, v[0]);
    // Each pass stores the far end of one run and starts the next from there, until the last frame
    // has a key. First and last frame of the range therefore have one, and playback inside it need
    // not look into a neighbouring animation.
    while (a < n - 1) {
      int end = a + 1;
      while (end < n - 1 && end - a < kMaxRun && !must_keep_[static_cast<std::size_t>(end)]) ++end;
      // Shrinks the run until it can be rebuilt. At b = a + 1 nothing lies in between, so the
      // search stops there and the outer loop moves on by at least one frame.
      int b = end;
      while (b > a + 1 && !rebuilds(a, b)) --b;
      StoreKey(keys, kind, first + b, v[static_cast<std::size_t>(b)]);
      a = b;
    }
    // The marks belong to the samples just written and must not carry over to the next channel.
    must_keep_.clear();
  }

  // Evaluates one channel at the animation's whole frames, converts the values to the form the
  // tracks hold and passes them to WriteReduced. first and last are places on the shared timeline,
  // while key times count from the animation's own start.
  void SampleChannel(TBone& bone, Kind kind, const tinygltf::AnimationSampler& sampler, int first, int last,
                     const std::string& where) {
    const View in = Accessor(sampler.input, where + " input", {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_SCALAR);
    const int comps = kind == kRotation ? 4 : 3;
    const View out = Accessor(sampler.output, where + " output",
                              kind == kRotation ? std::initializer_list<int>{TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                                             TINYGLTF_COMPONENT_TYPE_BYTE,
                                                                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                                                             TINYGLTF_COMPONENT_TYPE_SHORT,
                                                                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}
                                                : std::initializer_list<int>{TINYGLTF_COMPONENT_TYPE_FLOAT},
                              kind == kRotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
    enum { kLinear, kStep, kCubic } interp;
    if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) interp = kLinear;
    else if (sampler.interpolation == "STEP") interp = kStep;
    else if (sampler.interpolation == "CUBICSPLINE") interp = kCubic;
    else Fail(where + ": interpolation \"" + sampler.interpolation + "\" is not LINEAR, STEP or CUBICSPLINE");
    const std::size_t n = in.count;
    // A cubic key takes three outputs in a row: incoming tangent, value and outgoing tangent. Four
    // keys need 12 outputs there and 4 otherwise.
    const std::size_t per_key = interp == kCubic ? 3 : 1;
    // The exact count is what allows value() to index the outputs without a check of its own.
    if (n == 0 || out.count != n * per_key)
      Fail(where + " has " + std::to_string(out.count) + " output values for " + std::to_string(n) + " key times");

    const auto value = [&](std::size_t key, std::size_t part, float* dst) {
      for (int c = 0; c < comps; ++c) dst[c] = out.Float(key * per_key + part, c);
    };
    // Channels may name one bone many times over; what sampling costs is
    // bounded like the tracks are.
    sampled_frames_ += static_cast<std::int64_t>(last - first) + 1;
    // 536870912 / 44 allows 12201611 frames over all channels of the file.
    if (sampled_frames_ > kMaxTrackBytes / kTrackBytesPerFrame)
      Fail("animation channels cover more than " + std::to_string(kMaxTrackBytes / kTrackBytesPerFrame) + " frames in all");
    samples_.assign(static_cast<std::size_t>(last - first) + 1, std::array<float, 4>{0, 0, 0, 0});
    must_keep_.assign(samples_.size(), false);
    for (std::size_t k = 0; k < n; ++k) {
      // The frames on either side of each key (one frame when it is on one).
      const double at = static_cast<double>(in.Float(k, 0)) * rate_;
      // A key at 0.5 s and 30 frames per second falls on 15, and both formulas give 15. One at
      // 0.51 s falls on 15.3 and marks 15 and 16. The allowance stops rounding from marking an
      // extra neighbour.
      for (double f : {std::floor(at + 1e-3), std::ceil(at - 1e-3)})
        if (f >= 0 && f < static_cast<double>(must_keep_.size())) must_keep_[static_cast<std::size_t>(f)] = true;
    }
    for (int f = first; f <= last; ++f) {
      const float t = static_cast<float>(f - first) / rate_;
      // The first key after t.
      std::size_t hi = 0;
      {
        // With keys at 0, 0.5 and 1, a time of 0.5 gives hi = 2, because a key exactly at t counts
        // as passed. If several keys share a time, the last of them is the one in force.
        std::size_t lo = 0, top = n;
        while (lo < top) {
          const std::size_t mid = (lo + top) / 2;
          if (in.Float(mid, 0) <= t) lo = mid + 1;
          else top = mid;
        }
        hi = lo;
      }
      float v[4] = {0, 0, 0, 1};  // glTF order for rotations: x, y, z, w
      // The value stands in the middle of a cubic triple. The other modes have a single part.
      const std::size_t mid_part = interp == kCubic ? 1 : 0;
      // Before the first key its value is held, and after the last key that one's. Step mode takes
      // the key before t and goes no further.
      if (hi == 0) {
        value(0, mid_part, v);
      } else if (hi == n || interp == kStep) {
        value(hi - 1, mid_part, v);
      } else {
        const float t0 = in.Float(hi - 1, 0), t1 = in.Float(hi, 0);
        const float dt = t1 - t0;
        const float s = dt > 0 ? (t - t0) / dt : 0.0f;
        float a[4], b[4];
        value(hi - 1, mid_part, a);
        value(hi, mid_part, b);
        if (interp == kCubic) {
          float out_tan[4], in_tan[4];
          // The segment uses the outgoing tangent of the left key and the incoming one of the
          // right.
          value(hi - 1, 2, out_tan);
          value(hi, 0, in_tan);
          const float s2 = s * s, s3 = s2 * s;
          const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
          // Tangents are given per second, so they are multiplied by the length of the segment.
          // Halfway along, the four factors are 0.5, 0.125, 0.5 and -0.125.
          for (int c = 0; c < comps; ++c) v[c] = h00 * a[c] + h10 * dt * out_tan[c] + h01 * b[c] + h11 * dt * in_tan[c];
        } else if (kind == kRotation) {
          float w, x, y, z;
          // Slerp takes w first while glTF stores it last, so the arguments and the results are
          // reordered.
          TQuaternion::Slerp(a[3], a[0], a[1], a[2], b[3], b[0], b[1], b[2], w, x, y, z, s);
          v[0] = x, v[1] = y, v[2] = z, v[3] = w;
        } else {
          for (int c = 0; c < comps; ++c) v[c] = a[c] + (b[c] - a[c]) * s;
        }
      }
      std::array<float, 4>& out = samples_[static_cast<std::size_t>(f - first)];
      if (kind == kRotation) {
        NodeRecord r;
        // Also restores unit length, which a cubic blend or normalized integers do not guarantee.
        // With z negated twice, the stored key is (-w, x, y, z) in glTF's terms.
        SetRotation(r, v[0], v[1], v[2], v[3]);
        out = {-r.qw, r.qx, r.qy, -r.qz};
      } else {
        out = {v[0], v[1], v[2], 0};
      }
    }
    WriteReduced(*bone.keys, kind, first);
  }

  // --- Buffers --------------------------------------------------------------
  std::span<const std::uint8_t> ViewBytes(int index, const std::string& what) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_.bufferViews.size())
      Fail(what + " names buffer view " + std::to_string(index) + ", which does not exist");
    const tinygltf::BufferView& bv = m_.bufferViews[static_cast<std::size_t>(index)];
    if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m_.buffers.size())
      Fail("buffer view " + std::to_string(index) + " names buffer " + std::to_string(bv.buffer) + ", which does not exist");
    const std::vector<unsigned char>& data = m_.buffers[static_cast<std::size_t>(bv.buffer)].data;
    // The length is compared with what is left after the offset, so a huge offset plus length
    // cannot wrap round. For a buffer of 100 bytes, offset 90 and length 20, 20 is more than the
    // remaining 10 and fails. The first test keeps the subtraction from going below zero.
    if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
      Fail("buffer view " + std::to_string(index) + " runs past the end of buffer " + std::to_string(bv.buffer) +
           " (" + std::to_string(data.size()) + " bytes)");
    return {data.data() + bv.byteOffset, bv.byteLength};
  }

  // comp_types: the accepted component types; type: the accessor type, or
  // -1 for any vector type.
  View Accessor(int index, const std::string& what, std::initializer_list<int> comp_types, int type) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size())
      Fail(what + " names accessor " + std::to_string(index) + ", which does not exist");
    const tinygltf::Accessor& a = m_.accessors[static_cast<std::size_t>(index)];
    // Used in the messages, so a failure names both the accessor and the attribute that asked for
    // it.
    const std::string self = "accessor " + std::to_string(index) + " (" + what + ")";
    if (a.sparse.isSparse) Fail(self + " is sparse, which is not supported");
    // The callers list only types that View can read for them, so its fallback of 0 does not
    // silently stand in for real data.
    if (std::find(comp_types.begin(), comp_types.end(), a.componentType) == comp_types.end())
      Fail(self + " has component type " + std::to_string(a.componentType) + ", not one this attribute takes");
    if (type != -1 && a.type != type) Fail(self + " has the wrong element type");
    View v;
    v.comp_type = a.componentType;
    v.comps = ComponentCount(a.type);
    v.normalized = a.normalized;
    v.count = a.count;
    if (v.comps == 0) Fail(self + " has an unknown element type");
    if (a.bufferView < 0) Fail(self + " has no buffer view");
    const std::span<const std::uint8_t> bytes = ViewBytes(a.bufferView, self);
    const std::size_t elem = static_cast<std::size_t>(v.comps) * static_cast<std::size_t>(ComponentSize(a.componentType));
    const std::size_t stride = m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride;
    // A stride of 0 means tightly packed: three floats follow each other every 12 bytes. A given
    // stride may be larger, for interleaved data, but not shorter than an element.
    v.stride = stride ? stride : elem;
    if (v.stride < elem) Fail(self + ": byte stride " + std::to_string(v.stride) + " is shorter than an element");
    // The last element needs its own bytes and no padding: 3 elements of 12 bytes at stride 16 end
    // at 2 * 16 + 12 = 44, not 48. An empty accessor skips this, as count - 1 would wrap round.
    if (a.count > 0) {
      // In 64 bits: count and stride come from the file.
      const unsigned __int128 end = static_cast<unsigned __int128>(a.byteOffset) +
                                    static_cast<unsigned __int128>(a.count - 1) * v.stride + elem;
      if (end > bytes.size()) Fail(self + " runs past the end of its buffer view");
      v.base = bytes.data() + a.byteOffset;
    }
    return v;
  }

  // Held by reference, so the parsed model has to outlive the loader.
  const tinygltf::Model& m_;
  std::string name_;
  TEntity* parent_arg_;
  float rate_;

  std::string scene_name_;
  bool scene_given_ = false;
  std::vector<int> roots_;
  // Parent index per node, with -1 at the top; free of loops once FindParents has returned.
  std::vector<int> parent_;
  std::vector<bool> is_joint_;
  // Indexed by glTF node and null outside the chosen scene. The pointers do not own anything, that
  // is the job of created_.
  std::vector<TEntity*> entity_of_;
  // First and last frame of each animation on the shared timeline, both inclusive.
  std::vector<int> anim_first_, anim_last_;
  int total_frames_ = 0;
  std::int64_t track_bytes_ = 0;
  std::vector<std::array<float, 4>> samples_;  // one channel, one value a frame
  std::vector<bool> must_keep_;                // frames of samples_ that stay keys
  std::vector<TMesh*> holder_of_skin_;         // null for skins no mesh of the scene uses
  std::int64_t sampled_frames_ = 0;

  Ref<TMesh> root_;
  Ref<TMesh> smoother_;  // unregistered; lends its UpdateNormals
  // In order of creation, which Rollback depends on when it frees from the back.
  std::vector<Ref<TEntity>> created_;
  std::vector<Ref<TTexture>> loaded_textures_;
  std::map<std::tuple<int, int, bool>, Ref<TTexture>> textures_;
};

// Gives errors raised outside the loader class the same wording as its Fail.
std::runtime_error Invalid(const std::string& name, const std::string& what) {
  return std::runtime_error("Invalid glTF file '" + name + "': " + what);
}

}  // namespace

float TGltfModel::FrameRate() { return g_frame_rate; }

int TGltfModel::SetFrameRate(float frames_per_second) {
  // Written so that NaN is refused as well. A refused rate is logged and the previous one stays in
  // force.
  if (!(frames_per_second >= 1.0f && frames_per_second <= 1000.0f)) {
    LogError("GltfFrameRate: ", std::to_string(frames_per_second) + " frames per second is outside 1..1000");
    return 0;
  }
  g_frame_rate = frames_per_second;
  return 0;
}

bool TGltfModel::LooksLikeGltf(std::span<const std::uint8_t> head) {
  // The binary form starts with these four letters. Text is recognised by an opening brace after
  // an optional byte order mark and white space, so other JSON passes too and is left for the
  // parser to judge. Empty input is not accepted.
  if (head.size() >= 4 && std::memcmp(head.data(), "glTF", 4) == 0) return true;
  std::size_t i = 0;
  if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  return i < head.size() && head[i] == '{';
}

Ref<TMesh> TGltfModel::LoadAnimGltf(const std::string& file, TEntity* parent) {
  std::vector<std::uint8_t> bytes;
  {
    // Opened at the end so that the position gives the size. The inner block closes the file again
    // before parsing starts.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("File not found: " + file);
    const std::streamoff size = in.tellg();
    if (size < 0) throw Invalid(file, "cannot tell its size");
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw Invalid(file, "read error");
  }
  // External buffers and images are relative to the model's folder.
  FileDirScope in_model_dir(file);
  return LoadAnimGltf(bytes, file, "", parent);
}

Ref<TMesh> TGltfModel::LoadAnimGltf(std::span<const std::uint8_t> bytes, const std::string& name,
                                    const std::string& base_dir, TEntity* parent) {
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  // Bytes 4 to 7 hold the container version. Checking it here gives a clear message, and a header
  // shorter than 8 bytes is left to the parser.
  if (binary && bytes.size() >= 8) {
    std::uint32_t version;
    std::memcpy(&version, bytes.data() + 4, 4);
    if (version != 2) throw Invalid(name, "binary container version " + std::to_string(version) + " is not 2");
  }
  // The parser takes the length as a 32-bit number, so a larger one would be cut off by the cast
  // below.
  if (bytes.size() > 0xFFFFFFFFu) throw Invalid(name, "larger than 4 GB");

  // Nothing the parser does may leave this function other than as the
  // runtime error that every model load raises.
  tinygltf::Model model;
  bool ok = false;
  std::string err;
  try {
    tinygltf::TinyGLTF parser;
    // Has to be set before parsing, since the parser calls it for images while it reads the
    // document.
    parser.SetImageLoader(&KeepImageBytes, nullptr);
    std::string warn;
    const auto size = static_cast<unsigned>(bytes.size());
    ok = binary ? parser.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), size, base_dir)
                : parser.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()), size,
                                             base_dir);
  } catch (const std::bad_alloc&) {
    throw Invalid(name, "out of memory while parsing");
  } catch (const std::exception& e) {
    throw Invalid(name, e.what());
  } catch (...) {
    throw Invalid(name, "the parser failed");
  }
  // The parser's text may run over several lines. It is trimmed and joined so that the exception
  // carries a single line.
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    for (char& c : err)
      if (c == '\n') c = ' ';
    throw Invalid(name, err.empty() ? "the parser refused it" : err);
  }

  Loader loader(model, name, parent, g_frame_rate);
  try {
    // A loader error already has its final wording, so it is rethrown unchanged after the
    // rollback. The handler for runtime errors must come before the general one, which would put
    // the prefix on a second time.
    return loader.Run();
  } catch (const std::runtime_error&) {
    loader.Rollback();
    throw;
  } catch (const std::bad_alloc&) {
    loader.Rollback();
    throw Invalid(name, "out of memory while building the model");
  } catch (const std::exception& e) {
    loader.Rollback();
    throw Invalid(name, e.what());
  }
}

}  // namespace kestrel
