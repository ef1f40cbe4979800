// The glTF loader's entity tree: the order of a load, one entity a node
// (meshes, bones for joints) with its local transform, and where each
// mesh's surfaces go.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../math/matrix.h"
#include "../math/quaternion.h"
#include "animation_keys.h"
#include "bone.h"
#include "gltf_loader.h"
#include "gltf_rig.h"

namespace kestrel {

namespace gltf_detail {

// glTF rotation (x, y, z, w) to the record.
void SetRotation(NodeRecord& r, double x, double y, double z, double w) {
  // The quaternion is normalised here, so a file may give one of any length: (0, 0, 0, 2) has n =
  // 2 and is stored as w = 1.
  double n = std::sqrt(x * x + y * y + z * z + w * w);
  // Written as !(n > 1e-12) so that a NaN length takes this branch too; a zero, NaN or infinite
  // quaternion becomes the identity instead of spreading through the matrices.
  if (!(n > 1e-12) || !std::isfinite(n)) {
    x = y = z = 0, w = 1, n = 1;
  }
  r.qw = static_cast<float>(w / n);
  r.qx = static_cast<float>(x / n);
  r.qy = static_cast<float>(y / n);
  // The record keeps z negated. Code that needs glTF's own z negates it again: the Euler
  // conversion in RecordOf, the QuatToMat calls in PlaceMesh and PlaceBone, and the rig node in
  // BuildRig. Change the sign in all of them or in none.
  r.qz = static_cast<float>(-z / n);
}

// A 16-element matrix wins over separate translation, rotation and scale, which are then not read.
// Without a matrix, each part the node leaves out keeps NodeRecord's initial value.
NodeRecord RecordOf(const tinygltf::Node& n) {
  NodeRecord r;
  if (n.matrix.size() == 16) {
    // Column-major, column vectors: columns 0..2 are the scaled axes.
    const auto& m = n.matrix;
    // The length of a matrix column is the scale along that axis: a first column of (0, 2, 0)
    // gives sx = 2, and dividing by it leaves the unit axis (0, 1, 0).
    const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const double sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    double sz = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                       m[8] * (m[1] * m[6] - m[2] * m[5]);
    // A quaternion cannot hold a mirror, so a negative determinant moves into the z scale. For
    // diag(1, 1, -1), det is -1 and sz becomes -1; at(2, 2) is then -1 / -1 = 1 and the rotation
    // is the identity.
    if (det < 0) sz = -sz;
    r.px = static_cast<float>(m[12]), r.py = static_cast<float>(m[13]), r.pz = static_cast<float>(m[14]);
    r.sx = static_cast<float>(sx), r.sy = static_cast<float>(sy), r.sz = static_cast<float>(sz);
    auto at = [&](int row, int col) {
      const double s = col == 0 ? sx : (col == 1 ? sy : sz);
      // An axis scaled to zero has no direction left to divide out, so its column is taken from
      // the identity; this keeps the division from giving NaN.
      return s != 0 ? m[static_cast<std::size_t>(col * 4 + row)] / s : (row == col ? 1.0 : 0.0);
    };
    // Rotation matrix to quaternion (Shepperd's method).
    const double m00 = at(0, 0), m11 = at(1, 1), m22 = at(2, 2);
    // The trace and the diagonal choose which quaternion component is found by the square root.
    // The others are divided by s, so the branch must be one where s is well away from zero.
    const double tr = m00 + m11 + m22;
    double w, x, y, z;
    // A positive trace means s is above 2, so w is a good divisor. The identity has trace 3: s = 4
    // and w = 1.
    if (tr > 0) {
      const double s = std::sqrt(tr + 1.0) * 2;
      w = 0.25 * s, x = (at(2, 1) - at(1, 2)) / s, y = (at(0, 2) - at(2, 0)) / s, z = (at(1, 0) - at(0, 1)) / s;
    } else if (m00 > m11 && m00 > m22) {
      // Half turns land in the lower branches, where w is near 0. For half a turn about x, diag(1,
      // -1, -1), the trace is -1, s = sqrt(4) * 2 = 4, x = 1 and w = 0.
      const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
      w = (at(2, 1) - at(1, 2)) / s, x = 0.25 * s, y = (at(0, 1) + at(1, 0)) / s, z = (at(0, 2) + at(2, 0)) / s;
    } else if (m11 > m22) {
      const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
      w = (at(0, 2) - at(2, 0)) / s, x = (at(0, 1) + at(1, 0)) / s, y = 0.25 * s, z = (at(1, 2) + at(2, 1)) / s;
    } else {
      const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
      w = (at(1, 0) - at(0, 1)) / s, x = (at(0, 2) + at(2, 0)) / s, y = (at(1, 2) + at(2, 1)) / s, z = 0.25 * s;
    }
    // A sheared matrix has axes that are not at right angles, and the result above is then not of
    // unit length; SetRotation normalises it and flips z for the record.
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
  // The angles come from the stored quaternion on either path, so they always agree with it; -r.qz
  // hands over glTF's own z.
  TQuaternion::QuatToEuler(r.qw, r.qx, r.qy, -r.qz, r.pitch, r.yaw, r.roll);
  return r;
}

// The order of the steps matters. FindParents completes the roots ChooseScene began, BuildTree
// needs the joint flags to choose bone or mesh, and PlaceBone sizes its tracks by total_frames_,
// so animations are laid out before the tree. Any step may throw; the caller then runs Rollback.
Ref<TMesh> Loader::Run() {
  CheckAsset();
  ChooseScene();
  FindParents();
  FindJoints();
  LayOutAnimations();
  BuildTree();
  // root_ is null only when the scene gave no roots, since BuildTree otherwise places a mesh
  // first. No entity exists yet at this point, so null can be returned without a Rollback.
  if (!root_) {
    LogError("LoadAnimMesh: ", "glTF file '" + name_ + "' has no node in its scene: no model was loaded (null)");
    return nullptr;
  }
  // BuildGeometry fills holder_of_skin_, which BuildRig reads to tell the skins in use from the
  // others, so it must come first.
  BuildGeometry();
  SampleAnimations();
  BuildRig();
  bool any_mesh = false;
  // Only nodes that got an entity count; a mesh on a node outside the chosen scene does not
  // silence the message.
  for (std::size_t i = 0; i < m_.nodes.size() && !any_mesh; ++i) any_mesh = entity_of_[i] && m_.nodes[i].mesh >= 0;
  if (!any_mesh)
    LogError("LoadAnimMesh: ", "glTF file '" + name_ + "' has no mesh in its scene: its nodes were loaded, with nothing to draw");
  return root_;
}

void Loader::Rollback() {
  // created_ lists parents before their children, so walking it backwards frees each child before
  // its parent.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) (*it)->FreeEntity();
  for (const Ref<TTexture>& t : loaded_textures_) t->FreeTexture();
  created_.clear();
  loaded_textures_.clear();
  root_ = nullptr;
}

void Loader::FindJoints() {
  // Joints of every skin are marked, even of a skin that no mesh in the scene uses, so such nodes
  // become bones as well.
  is_joint_.assign(m_.nodes.size(), false);
  for (std::size_t s = 0; s < m_.skins.size(); ++s) {
    for (int j : m_.skins[s].joints) {
      if (j < 0 || static_cast<std::size_t>(j) >= m_.nodes.size())
        Fail("skin " + std::to_string(s) + " names joint node " + std::to_string(j) + ", which does not exist");
      is_joint_[static_cast<std::size_t>(j)] = true;
    }
  }
}

void Loader::BuildTree() {
  // Indexed by glTF node. An entry stays null for a node the chosen scene does not reach, and
  // later steps use that as the test for "not in the scene".
  entity_of_.assign(m_.nodes.size(), nullptr);
  if (roots_.empty()) return;  // no node: null, as for a B3D file
  std::vector<bool> listed(m_.nodes.size(), false);
  for (int r : roots_) {
    // Listed twice, a node would be built twice with its whole subtree, and entity_of_ would keep
    // just the second copy.
    if (listed[static_cast<std::size_t>(r)]) Fail("the scene lists node " + std::to_string(r) + " twice");
    listed[static_cast<std::size_t>(r)] = true;
  }
  // A single scene root is the model's root unless posing must move it (a
  // channel targets it) or skins would share it with a rigid mesh of its
  // own: the root's matrix is where skinned positions are taken from, and is
  // the user's to move.
  const int first_root = roots_[0];
  bool animated = false;
  // A channel counts whatever its path is, morph weights included, so even a file that only morphs
  // its root node gets the wrapper mesh.
  for (const tinygltf::Animation& a : m_.animations)
    for (const tinygltf::AnimationChannel& c : a.channels)
      animated = animated || c.target_node == first_root;
  bool skins_used = false;
  for (const tinygltf::Node& n : m_.nodes) skins_used = skins_used || (n.skin >= 0 && n.mesh >= 0);
  const tinygltf::Node& top = m_.nodes[static_cast<std::size_t>(first_root)];
  // Only a mesh without a skin counts as rigid, and only if some node in the file pairs a mesh
  // with a skin.
  const bool rigid_on_root = top.mesh >= 0 && top.skin < 0 && skins_used;
  const bool single = roots_.size() == 1 && !is_joint_[static_cast<std::size_t>(first_root)] && !animated &&
                      !rigid_on_root;
  if (single) {
    Build(roots_[0], nullptr, 0);
  } else {
    // The wrapper takes a default record, so it has no transform of its own and the scene roots
    // keep their places below it.
    NodeRecord none;
    Ref<TMesh> wrapper = PlaceMesh(scene_name_, none, nullptr);
    root_ = wrapper;
    // The wrapper uses up depth 0, so the scene roots start at 1. A chain that just fits
    // FindParents' limit can therefore still be refused in Build.
    for (int r : roots_) Build(r, wrapper, 1);
  }
}

// Places the node first and then recurses, because a child's matrix is built from its parent's
// finished one. FindParents has already refused loops and second parents, so the recursion ends
// and reaches a node by one path only.
void Loader::Build(int index, TEntity* parent, int depth) {
  if (depth > kMaxDepth) Fail("nodes nested deeper than " + std::to_string(kMaxDepth) + " levels");
  const tinygltf::Node& n = m_.nodes[static_cast<std::size_t>(index)];
  const NodeRecord r = RecordOf(n);
  TEntity* e;
  if (is_joint_[static_cast<std::size_t>(index)]) {
    e = PlaceBone(n.name, r, parent);
  } else {
    e = PlaceMesh(n.name, r, parent);
  }
  entity_of_[static_cast<std::size_t>(index)] = e;
  for (int c : n.children) Build(c, e, depth + 1);
}

// Builds the entity's local matrix from the record, then puts the parent's matrix in front of it.
// The first mesh placed in a load becomes the model's root, which is why BuildTree places the root
// or the wrapper before anything else.
Ref<TMesh> Loader::PlaceMesh(const std::string& name, const NodeRecord& r, TEntity* parent) {
  Ref<TMesh> m = MakeRef<TMesh>();
  created_.push_back(m);
  m->name = name;
  m->px = r.px, m->py = r.py, m->pz = r.pz;
  m->sx = r.sx, m->sy = r.sy, m->sz = r.sz;
  m->rx = -r.pitch, m->ry = r.yaw, m->rz = r.roll;
  m->qw = r.qw, m->qx = r.qx, m->qy = r.qy, m->qz = r.qz;
  m->EntityListAdd(TEntity::entity_list);
  // This must come before AddParent: the root hangs from the caller's parent_arg_, every later
  // mesh from the parent passed in.
  if (!root_) root_ = m;
  m->AddParent(m == root_ ? parent_arg_ : parent, "LoadAnimMesh");
  // Since -r.qz is glTF's z again and w is negated, the values passed stand for the conjugate of
  // the node's rotation. PlaceBone uses the same signs; the two must stay in step or bones and
  // meshes would turn opposite ways.
  TQuaternion::QuatToMat(-r.qw, r.qx, r.qy, -r.qz, m->mat);
  m->mat.grid[3][0] = m->px;
  m->mat.grid[3][1] = m->py;
  m->mat.grid[3][2] = m->pz;
  m->mat.Scale(m->sx, m->sy, m->sz);
  // This also holds for the root when the caller gave a parent, so its matrix, and through it
  // those of the meshes below, include that parent's place in the world.
  if (m->parent) {
    TMatrix world(m->parent->mat);
    world.Multiply(m->mat);
    m->mat.Overwrite(world);
  }
  return m;
}

TBone* Loader::PlaceBone(const std::string& name, const NodeRecord& r, TEntity* parent) {
  // The tracks are charged to the budget before they are allocated, so a file with many joints and
  // long animations fails early. Frames run from 0 to total_frames_, hence the + 1: with 100
  // frames at 44 bytes, a bone is charged 101 * 44 = 4444 bytes.
  track_bytes_ += (static_cast<std::int64_t>(total_frames_) + 1) * kTrackBytesPerFrame;
  if (track_bytes_ > kMaxTrackBytes) Fail("key tracks larger than 512 MB");
  Ref<TBone> b = MakeRef<TBone>();
  created_.push_back(b);
  b->name = name;
  b->px = r.px, b->py = r.py, b->pz = r.pz;
  b->sx = r.sx, b->sy = r.sy, b->sz = r.sz;
  b->rx = -r.pitch, b->ry = r.yaw, b->rz = r.roll;
  b->qw = r.qw, b->qx = r.qx, b->qy = r.qy, b->qz = r.qz;
  // The n_ fields hold the rest pose beside the current one; the two start equal, and the matrix
  // below is made from the rest pose.
  b->n_px = r.px, b->n_py = r.py, b->n_pz = r.pz;
  b->n_sx = r.sx, b->n_sy = r.sy, b->n_sz = r.sz;
  b->n_rx = -r.pitch, b->n_ry = r.yaw, b->n_rz = r.roll;
  b->n_qw = r.qw, b->n_qx = r.qx, b->n_qy = r.qy, b->n_qz = r.qz;
  b->keys = MakeRef<TAnimationKeys>();
  b->keys->Resize(total_frames_);
  b->AddParent(parent);
  // No Scale call follows, unlike in PlaceMesh: a joint's scale is stored in the fields but does
  // not enter the bone's matrix.
  TQuaternion::QuatToMat(-b->n_qw, b->n_qx, b->n_qy, -b->n_qz, b->mat);
  b->mat.grid[3][0] = b->n_px;
  b->mat.grid[3][1] = b->n_py;
  b->mat.grid[3][2] = b->n_pz;
  // Only a parent that is itself a bone is multiplied in, so the matrix is relative to whatever
  // the topmost bone of the chain hangs from, not to the world. A mesh node between two joints
  // starts a new chain.
  if (auto* pb = dynamic_cast<TBone*>(b->parent)) {
    TMatrix m(pb->mat);
    m.Multiply(b->mat);
    b->mat.Overwrite(m);
  }
  // Taken after the parent's matrix is in, so it undoes the whole chain of rest transforms and not
  // just this joint's own.
  b->inv_mat = b->mat.Inverse();
  b->EntityListAdd(TEntity::entity_list);
  return b;
}

void Loader::BuildGeometry() {
  // Every skinned mesh goes to its skin's holder; the holders are known
  // before any surface is made so each gets its bones once.
  std::map<TMesh*, std::vector<Skinned>> skinned;
  // A list beside the map, because the map is ordered by pointer value. MakeSkinned runs in the
  // order the skins first name their holders, which does not change from one run to the next.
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
    // A holder index of -1 means that the skeleton hangs from the model's root and not from a glTF
    // node.
    TEntity* e = h == -1 ? static_cast<TEntity*>(root_) : entity_of_[static_cast<std::size_t>(h)];
    // Joints outside the scene have no entity, nor does their holder.
    if (!e) Fail("skin " + std::to_string(s) + " is not in the scene");
    auto* mesh = dynamic_cast<TMesh*>(e);
    if (!mesh) Fail("skin " + std::to_string(s) + " hangs from a joint of another skin");
    holder_of_skin[s] = mesh;
    // Several skins may hang from one node; the holder is listed once so that MakeSkinned runs
    // once for it, with the surfaces of all those skins.
    if (std::find(holders.begin(), holders.end(), mesh) == holders.end()) holders.push_back(mesh);
  }
  holder_of_skin_ = holder_of_skin;

  for (std::size_t i = 0; i < m_.nodes.size(); ++i) {
    const tinygltf::Node& n = m_.nodes[i];
    if (n.mesh < 0 || !entity_of_[i]) continue;
    if (static_cast<std::size_t>(n.mesh) >= m_.meshes.size()) Fail("node " + std::to_string(i) + " names mesh " + std::to_string(n.mesh) + ", which does not exist");
    TMesh* target = nullptr;
    int skin = -1;
    if (n.skin >= 0) {
      if (static_cast<std::size_t>(n.skin) >= m_.skins.size()) Fail("node " + std::to_string(i) + " names skin " + std::to_string(n.skin) + ", which does not exist");
      skin = n.skin;
      // The surfaces go to the holder; the mesh node's own entity stays in the tree without them.
      target = holder_of_skin[static_cast<std::size_t>(skin)];
    } else if (auto* mesh = dynamic_cast<TMesh*>(entity_of_[i])) {
      target = mesh;
    } else {
      // A joint that carries a rigid mesh: the mesh rides on it as a child.
      NodeRecord none;
      // This mesh is added to created_ after the whole tree, so created_ is not a pre-order list,
      // though a parent still comes before its child. It is not in entity_of_ either, so BuildRig
      // gives it a rig node with default values.
      target = PlaceMesh(n.name, none, entity_of_[i]);
    }
    const tinygltf::Mesh& mesh = m_.meshes[static_cast<std::size_t>(n.mesh)];
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
      const std::string where = "mesh " + std::to_string(n.mesh) + " primitive " + std::to_string(p);
      // Surfaces are made for each node that names the mesh, so a mesh used by two nodes is read
      // twice and the two share no vertex data.
      TSurface* surf = BuildSurface(target, mesh.primitives[p], where);
      if (skin >= 0) {
        const auto& attrs = mesh.primitives[p].attributes;
        const auto j = attrs.find("JOINTS_0");
        const auto w = attrs.find("WEIGHTS_0");
        if ((j == attrs.end()) != (w == attrs.end())) Fail(where + ": JOINTS_0 without WEIGHTS_0 or the other way round");
        // A primitive with neither attribute still goes on the holder, but it is not listed for
        // MakeSkinned as a skinned surface.
        if (j != attrs.end()) skinned[target].push_back({surf, static_cast<std::size_t>(skin), j->second, w->second});
        CheckNoFifthWeight(mesh.primitives[p], where);
      }
    }
    if (target->surf_list) target->MarkBounds();
  }

  for (TMesh* h : holders) MakeSkinned(h, skinned[h]);
}

// Copies what posing needs out of the parsed model (nodes, inverse bind matrices, channels) into a
// TGltfRig, then hangs a TGltfPose for it on the root. Without animations and without a skin in
// use, the model gets neither.
void Loader::BuildRig() {
  bool skinned = false;
  for (std::size_t s = 0; s < holder_of_skin_.size(); ++s) skinned = skinned || holder_of_skin_[s];
  if (m_.animations.empty() && !skinned) return;

  Ref<TGltfRig> rig = MakeRef<TGltfRig>();
  rig->rate = rate_;
  std::map<const TEntity*, int> node_of;  // glTF node of each entity
  for (std::size_t i = 0; i < entity_of_.size(); ++i)
    if (entity_of_[i]) node_of[entity_of_[i]] = static_cast<int>(i);
  std::map<const TEntity*, int> rig_of;
  std::vector<int> rig_of_node(m_.nodes.size(), -1);
  // A rig node's index is its entity's place in created_. pose->nodes is filled in the same order
  // further down, so one index serves both lists. Parents come first in created_, so the parent
  // lookup finds an entry.
  for (const Ref<TEntity>& e : created_) {
    TGltfRig::Node n;
    if (e.get() != root_.get()) {
      const auto p = rig_of.find(e->parent);
      if (p == rig_of.end()) Fail("node " + e->name + " has no parent in the model");
      n.parent = p->second;
      // The current size of the list is the index this node gets when it is pushed at the end of
      // the loop body.
      rig->nodes[static_cast<std::size_t>(n.parent)].children.push_back(static_cast<int>(rig->nodes.size()));
    }
    if (const auto g = node_of.find(e.get()); g != node_of.end()) {
      const tinygltf::Node& src = m_.nodes[static_cast<std::size_t>(g->second)];
      const NodeRecord r = RecordOf(src);
      n.t[0] = r.px, n.t[1] = r.py, n.t[2] = r.pz;
      n.s[0] = r.sx, n.s[1] = r.sy, n.s[2] = r.sz;
      n.r[0] = r.qx, n.r[1] = r.qy, n.r[2] = -r.qz, n.r[3] = r.qw;
      // The matrix is kept whole beside its parts, since a sheared matrix cannot be rebuilt from
      // translation, rotation and scale. Elements 12 to 14, the translation, land in grid[3][0] to
      // grid[3][2], as in PlaceMesh.
      if (src.matrix.size() == 16) {
        n.has_matrix = true;
        for (int k = 0; k < 16; ++k) n.matrix.grid[k / 4][k % 4] = static_cast<float>(src.matrix[static_cast<std::size_t>(k)]);
      }
      n.joint = is_joint_[static_cast<std::size_t>(g->second)];
      rig_of_node[static_cast<std::size_t>(g->second)] = static_cast<int>(rig->nodes.size());
    }
    n.inverse_bind.LoadIdentity();
    rig_of[e.get()] = static_cast<int>(rig->nodes.size());
    rig->nodes.push_back(n);
  }
  // Places in a pre-order walk, by which a copy of the model finds its own
  // entities.
  {
    // The order is taken from the finished tree and not from created_, because meshes that ride on
    // joints were created last but sit in the middle of the walk.
    int at = 0;
    std::map<const TEntity*, int> order{{root_.get(), 0}};
    root_->ForEachBelow([&](TEntity* e) { order[e] = ++at; });
    for (const Ref<TEntity>& e : created_) rig->nodes[static_cast<std::size_t>(rig_of[e.get()])].preorder = order[e.get()];
  }
  // Inverse bind matrices: a joint shared by skins takes its first skin's.
  std::vector<bool> bound(rig->nodes.size(), false);
  for (std::size_t s = 0; s < m_.skins.size(); ++s) {
    if (!holder_of_skin_[s]) continue;
    const tinygltf::Skin& skin = m_.skins[s];
    View v;
    if (skin.inverseBindMatrices >= 0) {
      // Having more matrices than joints is accepted and the rest are not read; having fewer is
      // refused, as the loop below reads one for each joint.
      v = Accessor(skin.inverseBindMatrices, "skin " + std::to_string(s) + " inverse bind matrices",
                   {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_MAT4);
      if (v.count < skin.joints.size()) Fail("skin " + std::to_string(s) + " has fewer inverse bind matrices than joints");
    }
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      const int at = rig_of_node[static_cast<std::size_t>(skin.joints[j])];
      if (at < 0 || bound[static_cast<std::size_t>(at)]) continue;
      // Marked even when the skin has no matrices: the identity set above is then this joint's
      // matrix, and a later skin that shares the joint does not replace it.
      bound[static_cast<std::size_t>(at)] = true;
      TMatrix& m = rig->nodes[static_cast<std::size_t>(at)].inverse_bind;
      if (skin.inverseBindMatrices >= 0)
        for (int k = 0; k < 16; ++k) m.grid[k / 4][k % 4] = v.Float(j, k);
    }
  }
  for (const Ref<TBone>& b : root_->bones) {
    const auto it = rig_of.find(b.get());
    rig->bone_nodes.push_back(it == rig_of.end() ? -1 : it->second);
  }
  // Channels as the file has them; nodes outside the scene have nothing to move.
  for (std::size_t a = 0; a < m_.animations.size(); ++a) {
    const tinygltf::Animation& anim = m_.animations[a];
    TGltfRig::Animation out;
    out.name = anim.name;
    out.first = anim_first_[a];
    out.last = anim_last_[a];
    for (std::size_t c = 0; c < anim.channels.size(); ++c) {
      const tinygltf::AnimationChannel& ch = anim.channels[c];
      const std::string where = "animation " + std::to_string(a) + " channel " + std::to_string(c);
      TGltfRig::Channel rc;
      if (ch.target_path == "translation") rc.path = TGltfRig::kTranslation;
      else if (ch.target_path == "rotation") rc.path = TGltfRig::kRotation;
      else if (ch.target_path == "scale") rc.path = TGltfRig::kScale;
      else continue;  // morph weights
      if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= anim.samplers.size())
        Fail(where + " names sampler " + std::to_string(ch.sampler) + ", which does not exist");
      if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= m_.nodes.size())
        Fail(where + " targets node " + std::to_string(ch.target_node) + ", which does not exist");
      rc.node = rig_of_node[static_cast<std::size_t>(ch.target_node)];
      // Skipped before its accessors are read, so faulty key data for a node outside the scene
      // does not stop the load.
      if (rc.node < 0) continue;
      const tinygltf::AnimationSampler& sampler = anim.samplers[static_cast<std::size_t>(ch.sampler)];
      if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) rc.interpolation = TGltfRig::kLinear;
      else if (sampler.interpolation == "STEP") rc.interpolation = TGltfRig::kStep;
      else if (sampler.interpolation == "CUBICSPLINE") rc.interpolation = TGltfRig::kCubic;
      else Fail(where + ": interpolation \"" + sampler.interpolation + "\" is not LINEAR, STEP or CUBICSPLINE");
      const bool rotation = rc.path == TGltfRig::kRotation;
      const View in = Accessor(sampler.input, where + " input", {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_SCALAR);
      const View values = Accessor(
          sampler.output, where + " output",
          rotation ? std::initializer_list<int>{TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}
                   : std::initializer_list<int>{TINYGLTF_COMPONENT_TYPE_FLOAT},
          rotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
      // A cubic spline key stores three values (in-tangent, value, out-tangent), so 4 key times
      // need 12 output values.
      const std::size_t per_key = rc.interpolation == TGltfRig::kCubic ? 3 : 1;
      if (in.count == 0 || values.count != in.count * per_key)
        Fail(where + " has " + std::to_string(values.count) + " output values for " + std::to_string(in.count) + " key times");
      rc.times.resize(in.count);
      for (std::size_t k = 0; k < in.count; ++k) rc.times[k] = in.Float(k, 0);
      const int comps = rotation ? 4 : 3;
      // Values lie flat, key after key: two LINEAR rotation keys take 2 * 4 = 8 floats, two
      // CUBICSPLINE ones 2 * 3 * 4 = 24.
      rc.values.resize(values.count * static_cast<std::size_t>(comps));
      for (std::size_t k = 0; k < values.count; ++k)
        for (int i = 0; i < comps; ++i) rc.values[k * static_cast<std::size_t>(comps) + static_cast<std::size_t>(i)] = values.Float(k, i);
      out.channels.push_back(std::move(rc));
    }
    // An animation is added even when all its channels were skipped, so its index still matches
    // the file's order.
    rig->animations.push_back(std::move(out));
  }

  // If anim is still 0, the root gets its sequences here. Sequence 0 spans 0 to total_frames_, and
  // two or more animations add one each. With two, the first and last lists hold three entries
  // while no_seqs is 2, as it leaves out sequence 0.
  if (root_->anim == 0) {
    root_->anim = 1;
    root_->anim_seqs_first.assign(1, 0);
    root_->anim_seqs_last.assign(1, total_frames_);
    root_->no_seqs = 0;
    if (anim_first_.size() >= 2) {
      for (std::size_t a = 0; a < anim_first_.size(); ++a) {
        root_->anim_seqs_first.push_back(anim_first_[a]);
        root_->anim_seqs_last.push_back(anim_last_[a]);
      }
      root_->no_seqs = static_cast<int>(anim_first_.size());
    }
  }
  Ref<TGltfPose> pose = MakeRef<TGltfPose>();
  pose->rig = rig;
  pose->owner = root_.get();
  for (const Ref<TEntity>& e : created_) pose->nodes.push_back(e);
  // Ten floats a node, as many as its translation (3), rotation (4) and scale (3) take; a rig of 5
  // nodes gets 50.
  pose->local.assign(rig->nodes.size() * 10, 0.0f);
  pose->moved.assign(rig->nodes.size(), 0);
  pose->world.resize(rig->nodes.size());
  root_->gltf_pose = Ref<TObject>(pose.get());
  // PoseRest is given only the root, so the pose must already be attached to it and fully sized.
  TGltfPose::PoseRest(root_.get());
}

}  // namespace gltf_detail
}  // namespace kestrel
