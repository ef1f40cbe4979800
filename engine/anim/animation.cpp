#include "animation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../math/degrees.h"
#include "../math/quaternion.h"
#include "animation_keys.h"
#include "bone.h"

namespace kestrel {

namespace {

// Serial of the posing pass in progress; a bone carries the serial of the last
// pass that posed it, which tells a pass which children it poses itself.
unsigned g_pose_serial = 0;

// Key searches over one kind of key. `len` is the number of frames the track
// really has (ValidLength), so frames outside 0..len-1 count as frames
// without a key, whatever first and last say. The ranges are clipped to the
// track before walking: a frame outside it can never hold a key, and a huge
// sequence range must not turn into a long walk.
class KeyTrack {
 public:
  KeyTrack(const std::vector<int>& flags, std::size_t len, int bit)
      : flags_(flags.data()), hi_(len == 0 ? -1 : static_cast<long long>(len) - 1), bit_(bit) {}

  // Previous key: f, f-1, ... first; then last, last-1, ... down to f+1.
  bool Previous(int f, int first, int last, int& out) const {
    const long long lo = std::max<long long>(first, 0);
    for (long long i = std::min<long long>(f, hi_); i >= lo; --i)
      if (Has(i)) return out = static_cast<int>(i), true;
    const long long lo2 = std::max<long long>(lo, static_cast<long long>(f) + 1);
    for (long long i = std::min<long long>(last, hi_); i >= lo2; --i)
      if (Has(i)) return out = static_cast<int>(i), true;
    return false;
  }

  // Next key: f+1, ... last; then first, ... up to f.
  bool Next(int f, int first, int last, int& out) const {
    const long long top = std::min<long long>(last, hi_);
    for (long long i = std::max<long long>(static_cast<long long>(f) + 1, 0); i <= top; ++i)
      if (Has(i)) return out = static_cast<int>(i), true;
    const long long top2 = std::min<long long>(top, f);
    for (long long i = std::max<long long>(first, 0); i <= top2; ++i)
      if (Has(i)) return out = static_cast<int>(i), true;
    return false;
  }

  // First key in first..last.
  bool FirstIn(int first, int last, int& out) const {
    const long long top = std::min<long long>(last, hi_);
    for (long long i = std::max<long long>(first, 0); i <= top; ++i)
      if (Has(i)) return out = static_cast<int>(i), true;
    return false;
  }

 private:
  bool Has(long long i) const { return (flags_[i] & bit_) != 0; }
  const int* flags_;
  long long hi_;
  int bit_;
};

bool IsAnimatedMesh(TEntity* ent, TMesh*& mesh) {
  if (!ent || ent->anim == 0) return false;
  mesh = dynamic_cast<TMesh*>(ent);
  return mesh != nullptr;
}

// The bind rotation in the form the key tracks store rotations in: the file's
// (w, x, y, z) mirrored to (-w, x, y, -z). Posing with the unmirrored rest
// quaternion would turn a bone without rotation keys away from its bind pose.
inline void RestRotation(const TBone* b, float& w, float& x, float& y, float& z) {
  w = -b->n_qw;
  x = b->n_qx;
  y = b->n_qy;
  z = -b->n_qz;
}

// Steps 6 to 9 of posing: matrices, Euler angles and position fields, the
// pose relative to the mesh, the skinning matrix, and the bone's followers.
void PlaceBone(TBone* b, float px, float py, float pz, float qw, float qx, float qy, float qz) {
  TMatrix& m = b->mat;
  TQuaternion::QuatToMat(qw, qx, qy, qz, m);
  // The Euler angles QuatToEuler would give, read from the rotation just built
  // (QuatToEuler builds the same matrix again).
  const float(&g)[4][4] = m.grid;
  const float pitch = ATan2Deg(g[2][1], std::sqrt(g[2][0] * g[2][0] + g[2][2] * g[2][2]));
  const float yaw = ATan2Deg(g[2][0], g[2][2]);
  const float roll = ATan2Deg(g[0][1], g[1][1]);
  m.grid[3][0] = px;
  m.grid[3][1] = py;
  m.grid[3][2] = pz;
  b->rx = -pitch;
  b->ry = yaw;
  b->rz = roll;
  b->px = px;
  b->py = py;
  b->pz = pz;

  b->mat2.Overwrite(m);
  if (TEntity* parent = b->parent) {
    TMatrix world(parent->mat);
    world.Multiply(m);
    m.Overwrite(world);
    if (auto* pb = dynamic_cast<TBone*>(parent)) {
      TMatrix rel(pb->mat2);
      rel.Multiply(b->mat2);
      b->mat2.Overwrite(rel);
    }
  }
  b->tform_mat.Overwrite(b->mat2);
  b->tform_mat.Multiply(b->inv_mat);

  // Entities attached to the bone follow it. Child bones posed by this same
  // pass are skipped: their own step sets their matrices and their followers'.
  if (!b->child_list.IsEmpty()) {
    for (TEntity* c : b->child_list) {
      if (auto* cb = dynamic_cast<TBone*>(c); cb && cb->pose_serial == g_pose_serial) continue;
      c->mat.Overwrite(m);
      c->UpdateMat(0);
      if (!c->child_list.IsEmpty()) TEntity::UpdateChildren(c);
    }
  }
}

void StampBones(TMesh* mesh) {
  ++g_pose_serial;
  if (g_pose_serial == 0) ++g_pose_serial;  // 0 is what a fresh bone carries
  for (const Ref<TBone>& b : mesh->bones)
    if (b) b->pose_serial = g_pose_serial;
}

}  // namespace

int TAnimation::AnimateMesh(TEntity* ent, float frame, int first, int last) {
  TMesh* mesh;
  if (!IsAnimatedMesh(ent, mesh)) return 0;
  mesh->anim_render = 1;

  if (frame > last) frame = static_cast<float>(last);
  if (frame < first) frame = static_cast<float>(first);
  const int f = static_cast<int>(frame);

  StampBones(mesh);
  for (const Ref<TBone>& ref : mesh->bones) {
    TBone* b = ref.get();
    if (!b) continue;
    const TAnimationKeys* k = b->keys.get();

    float px = b->n_px, py = b->n_py, pz = b->n_pz;
    float qw, qx, qy, qz;
    RestRotation(b, qw, qx, qy, qz);

    if (k) {
      int prev, next;
      const KeyTrack pos(k->flags, k->ValidLength(TAnimationKeys::kPosition), TAnimationKeys::kPosition);
      if (pos.Previous(f, first, last, prev) && pos.Next(f, first, last, next)) {
        const float pd = frame - static_cast<float>(prev);
        const float nd = static_cast<float>(next) - frame;
        const float total = pd + nd;
        px = k->px[prev], py = k->py[prev], pz = k->pz[prev];
        if (total != 0.0f) {
          px += (k->px[next] - px) * pd / total;
          py += (k->py[next] - py) * pd / total;
          pz += (k->pz[next] - pz) * pd / total;
        }
      }
      const KeyTrack rot(k->flags, k->ValidLength(TAnimationKeys::kRotation), TAnimationKeys::kRotation);
      if (rot.Previous(f, first, last, prev) && rot.Next(f, first, last, next)) {
        const float pd = frame - static_cast<float>(prev);
        const float nd = static_cast<float>(next) - frame;
        const float total = pd + nd;
        qw = k->qw[prev], qx = k->qx[prev], qy = k->qy[prev], qz = k->qz[prev];
        if (total != 0.0f) {
          TQuaternion::Slerp(qw, qx, qy, qz, k->qw[next], k->qx[next], k->qy[next], k->qz[next], qw, qx, qy,
                             qz, pd * (1.0f / total));
        }
      }
    }

    b->kx = px, b->ky = py, b->kz = pz;
    b->kqw = qw, b->kqx = qx, b->kqy = qy, b->kqz = qz;
    PlaceBone(b, px, py, pz, qw, qx, qy, qz);
  }

  VertexDeform(mesh);
  return 0;
}

int TAnimation::AnimateMesh2(TEntity* ent, float t, int first, int last) {
  TMesh* mesh;
  if (!IsAnimatedMesh(ent, mesh)) return 0;
  mesh->anim_render = 1;

  StampBones(mesh);
  for (const Ref<TBone>& ref : mesh->bones) {
    TBone* b = ref.get();
    if (!b) continue;
    const TAnimationKeys* k = b->keys.get();
    const float sum = t + (1.0f - t);

    float px = b->n_px, py = b->n_py, pz = b->n_pz;
    float qw, qx, qy, qz;
    RestRotation(b, qw, qx, qy, qz);
    int key;
    if (k && KeyTrack(k->flags, k->ValidLength(TAnimationKeys::kPosition), TAnimationKeys::kPosition)
                 .FirstIn(first, last, key)) {
      px = b->kx, py = b->ky, pz = b->kz;
      if (sum != 0.0f) {
        px += (k->px[key] - px) * t / sum;
        py += (k->py[key] - py) * t / sum;
        pz += (k->pz[key] - pz) * t / sum;
      }
    }
    if (k && KeyTrack(k->flags, k->ValidLength(TAnimationKeys::kRotation), TAnimationKeys::kRotation)
                 .FirstIn(first, last, key)) {
      qw = b->kqw, qx = b->kqx, qy = b->kqy, qz = b->kqz;
      if (sum != 0.0f)
        TQuaternion::Slerp(qw, qx, qy, qz, k->qw[key], k->qx[key], k->qy[key], k->qz[key], qw, qx, qy, qz,
                           (1.0f / sum) * t);
    }
    PlaceBone(b, px, py, pz, qw, qx, qy, qz);
  }

  VertexDeform(mesh);
  return 0;
}

int TAnimation::VertexDeform(TMesh* mesh) {
  if (!mesh || !mesh->surf_list) return 0;
  const Ref<TBone>* bones = mesh->bones.data();
  const std::size_t no_bones = mesh->bones.size();

  auto rest_link = mesh->surf_list->FirstLink();
  for (auto anim_link = mesh->anim_surf_list.FirstLink(); anim_link && rest_link;
       anim_link = anim_link->NextLink(), rest_link = rest_link->NextLink()) {
    TSurface* a = anim_link->Value();
    const TSurface* s = rest_link->Value();
    a->reset_vbo |= TSurface::kResetCoords;
    if (!a->vert_bone1_no || !a->vert_bone2_no || !a->vert_bone3_no || !a->vert_bone4_no ||
        !a->vert_weight1 || !a->vert_weight2 || !a->vert_weight3 || !a->vert_weight4)
      continue;

    // Every array read or written below has at least n entries.
    std::size_t n = a->no_verts > 0 ? static_cast<std::size_t>(a->no_verts) : 0;
    n = std::min({n, s->vert_coords.size() / 3, a->vert_coords.size() / 3, a->vert_bone1_no->size(),
                  a->vert_bone2_no->size(), a->vert_bone3_no->size(), a->vert_bone4_no->size(),
                  a->vert_weight1->size(), a->vert_weight2->size(), a->vert_weight3->size(),
                  a->vert_weight4->size()});
    const int* bone_no[4] = {a->vert_bone1_no->data.data(), a->vert_bone2_no->data.data(),
                             a->vert_bone3_no->data.data(), a->vert_bone4_no->data.data()};
    const float* weight[4] = {a->vert_weight1->data.data(), a->vert_weight2->data.data(),
                              a->vert_weight3->data.data(), a->vert_weight4->data.data()};
    const float* rest = s->vert_coords.data();
    float* out = a->vert_coords.data();

    for (std::size_t v = 0; v < n; ++v) {
      if (bone_no[0][v] == 0) continue;
      const float x = rest[3 * v], y = rest[3 * v + 1], z = rest[3 * v + 2];
      float ox = 0, oy = 0, oz = 0;
      for (int slot = 0; slot < 4; ++slot) {
        const int no = bone_no[slot][v];
        if (no == 0) break;
        // A number that names no bone of this mesh contributes nothing.
        const std::size_t bi = static_cast<std::size_t>(no) - 1;
        if (bi >= no_bones || !bones[bi]) continue;
        const float(&g)[4][4] = bones[bi]->tform_mat.grid;
        const float w = weight[slot][v];
        ox += w * (x * g[0][0] + y * g[1][0] + z * g[2][0] + g[3][0]);
        oy += w * (x * g[0][1] + y * g[1][1] + z * g[2][1] + g[3][1]);
        oz += w * (x * g[0][2] + y * g[1][2] + z * g[2][2] + g[3][2]);
      }
      out[3 * v] = ox;
      out[3 * v + 1] = oy;
      out[3 * v + 2] = oz;
    }
  }
  return 0;
}

int TAnimation::NormaliseWeights(TMesh* mesh) {
  if (!mesh) return 0;
  for (TSurface* a : mesh->anim_surf_list) {
    if (!a->vert_weight1 || !a->vert_weight2 || !a->vert_weight3 || !a->vert_weight4) continue;
    std::size_t n = a->no_verts > 0 ? static_cast<std::size_t>(a->no_verts) : 0;
    n = std::min({n, a->vert_weight1->size(), a->vert_weight2->size(), a->vert_weight3->size(),
                  a->vert_weight4->size()});
    float* w1 = a->vert_weight1->data.data();
    float* w2 = a->vert_weight2->data.data();
    float* w3 = a->vert_weight3->data.data();
    float* w4 = a->vert_weight4->data.data();
    for (std::size_t v = 0; v < n; ++v) {
      const float sum = w1[v] + w2[v] + w3[v] + w4[v];
      if (sum < 0.99f || sum > 1.01f) {
        const float scale = sum == 0.0f ? 1.0f : 1.0f / sum;
        w1[v] *= scale;
        w2[v] *= scale;
        w3[v] *= scale;
        w4[v] *= scale;
      }
    }
  }
  return 0;
}

int TAnimation::UpdateAnimation(TEntity* ent, float speed) {
  if (!ent || ent->anim == 0 || ent->anim_update != 1) return 0;
  const int seq = ent->anim_seq;
  if (seq < 0 || static_cast<std::size_t>(seq) >= ent->anim_seqs_first.size() ||
      static_cast<std::size_t>(seq) >= ent->anim_seqs_last.size())
    return 0;
  const int first = ent->anim_seqs_first[static_cast<std::size_t>(seq)];
  const int last = ent->anim_seqs_last[static_cast<std::size_t>(seq)];

  if (ent->anim_trans > 0) {
    --ent->anim_trans;
    const bool ending = ent->anim_trans == 1;
    if (ent->anim_trans > 0) {
      ent->anim_time = (1.0f - ent->anim_time) / static_cast<float>(ent->anim_trans) + ent->anim_time;
      AnimateMesh2(ent, ent->anim_time, first, last);
      if (ending) ent->anim_time = static_cast<float>(first);
      return 0;
    }
  }

  AnimateMesh(ent, ent->anim_time, first, last);
  if (ent->anim_mode == 0) ent->anim_update = 0;

  const float d = ent->anim_speed * speed;
  switch (ent->anim_mode) {
    case 1:
      ent->anim_time += d;
      if (ent->anim_time > last) ent->anim_time = first + (ent->anim_time - last);
      break;
    case 2:
      if (ent->anim_dir == 1) {
        ent->anim_time += d;
        if (ent->anim_time > last) {
          ent->anim_time -= d;
          ent->anim_dir = -1;
        }
      }
      if (ent->anim_dir == -1) {
        ent->anim_time -= d;
        if (ent->anim_time < first) {
          ent->anim_time += d;
          ent->anim_dir = 1;
        }
      }
      break;
    case 3:
      ent->anim_time += d;
      if (ent->anim_time > last) {
        ent->anim_time = static_cast<float>(last);
        ent->anim_mode = 0;
      }
      break;
    default:
      break;
  }
  return 0;
}

int TAnimation::UpdateAnimations(float speed) {
  for (TEntity* e : TEntity::entity_list) UpdateAnimation(e, speed);
  return 0;
}

}  // namespace kestrel
