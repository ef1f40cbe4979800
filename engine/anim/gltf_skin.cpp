// The glTF loader's skins: the node that holds a skin's geometry, joint
// weights per vertex and the inverse bind matrices.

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

namespace kestrel {

namespace gltf_detail {

// The node whose entity holds a skin's geometry: the parent of its top
// joint (-1: above the scene roots, the loader's own root).
int Loader::HolderOf(std::size_t skin) const {
  // Every skin's geometry goes on the root: skinning matrices are taken
  // relative to the root's world matrix, so any joint order and any place of
  // the joints in the scene pose alike.
  const auto& joints = m_.skins[skin].joints;
  if (joints.empty()) Fail("skin " + std::to_string(skin) + " has no joints");
  for (int j : joints)
    if (!entity_of_[static_cast<std::size_t>(j)])
      Fail("skin " + std::to_string(skin) + ": joint node " + std::to_string(j) + " is not in the scene");
  return -1;
}

void Loader::CheckNoFifthWeight(const tinygltf::Primitive& prim, const std::string& where) {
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

void Loader::MakeSkinned(TMesh* h, const std::vector<Skinned>& skinned) {
  h->anim = 1;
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
  for (std::size_t i = 0; i < h->bones.size(); ++i) number[h->bones[i].get()] = static_cast<int>(i) + 1;

  h->anim_surf_list.Clear();
  for (TSurface* s : *h->surf_list) {
    Ref<TSurface> a = MakeRef<TSurface>();
    a->no_verts = s->no_verts;
    a->vert_coords = s->vert_coords;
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
  for (std::size_t s = 0; s < m_.skins.size(); ++s)
    if (holder_of_skin_[s] == h) SetInverseBind(s, number);
}

void Loader::FillWeights(TSurface* a, const Skinned& k, const std::map<const TEntity*, int>& number) {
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
  if (j.count != nv || w.count != nv) Fail(where + ": JOINTS_0 or WEIGHTS_0 count differs from the vertex count");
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
      if (weight == 0) continue;
      const std::uint32_t joint = j.Uint(v, c);
      if (joint >= joints.size()) Fail(where + ": vertex " + std::to_string(v) + " names joint " + std::to_string(joint) + " of " + std::to_string(joints.size()));
      const auto it = number.find(entity_of_[static_cast<std::size_t>(joints[joint])]);
      if (it == number.end()) Fail(where + ": joint " + std::to_string(joint) + " is not under the skinned mesh");
      // Sorted by falling weight; an equal weight stays behind the earlier one.
      int at = used;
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
    const float scale = used > 0 && std::fabs(sum - 1.0f) > 1e-6f ? 1.0f / sum : 1.0f;
    for (int c = 0; c < 4; ++c) {
      no[c][v] = bones[c];
      wt[c][v] = weights[c] * scale;
    }
  }
}

void Loader::SetInverseBind(std::size_t skin, const std::map<const TEntity*, int>& number) {
  const tinygltf::Skin& s = m_.skins[skin];
  if (s.inverseBindMatrices < 0) {
    for (int j : s.joints)
      if (auto* b = dynamic_cast<TBone*>(entity_of_[static_cast<std::size_t>(j)]); b && number.count(b)) b->inv_mat.LoadIdentity();
    return;
  }
  const View v = Accessor(s.inverseBindMatrices, "skin " + std::to_string(skin) + " inverse bind matrices",
                          {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_MAT4);
  if (v.count < s.joints.size()) Fail("skin " + std::to_string(skin) + " has fewer inverse bind matrices than joints");
  for (std::size_t i = 0; i < s.joints.size(); ++i) {
    auto* b = dynamic_cast<TBone*>(entity_of_[static_cast<std::size_t>(s.joints[i])]);
    if (!b || !number.count(b)) continue;
    // glTF's column-major array read in order is the engine's row-major
    // grid for row vectors: the same transform, and the frames agree.
    for (int k = 0; k < 16; ++k) b->inv_mat.grid[k / 4][k % 4] = v.Float(i, k);
  }
}

}  // namespace gltf_detail
}  // namespace kestrel
