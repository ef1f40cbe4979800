// Posing a glTF model by the format's rule: channel sampling, node world
// matrices down the whole hierarchy, skinning matrices from the file's
// inverse bind matrices (see gltf_rig.h).
#include "gltf_rig.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../math/quaternion.h"
#include "animation.h"
#include "bone.h"
#include "gltf_model.h"

namespace kestrel {

namespace {

constexpr int kStride = 10;  // t (3), r (4), s (3) a node in the work arrays

void Normalise(float* q) {
  const double n = std::sqrt(static_cast<double>(q[0]) * q[0] + static_cast<double>(q[1]) * q[1] +
                             static_cast<double>(q[2]) * q[2] + static_cast<double>(q[3]) * q[3]);
  if (!(n > 1e-12) || !std::isfinite(n)) {
    q[0] = q[1] = q[2] = 0, q[3] = 1;
    return;
  }
  for (int c = 0; c < 4; ++c) q[c] = static_cast<float>(q[c] / n);
}

// Shortest-path spherical interpolation of (x, y, z, w) quaternions,
// normalised; for every pair, however close (nearly equal ones by the
// normalised lerp the arc tends to, 1e-6 apart).
void Slerp(const float* a, const float* b, double s, float* out) {
  double qa[4], qb[4];
  double dot = 0;
  for (int c = 0; c < 4; ++c) qa[c] = a[c], qb[c] = b[c], dot += qa[c] * qb[c];
  if (dot < 0) {
    for (double& v : qb) v = -v;
    dot = -dot;
  }
  double ka = 1 - s, kb = s;
  if (dot < 1 - 1e-6) {
    const double theta = std::acos(std::min(dot, 1.0));
    const double sin_theta = std::sin(theta);
    ka = std::sin((1 - s) * theta) / sin_theta;
    kb = std::sin(s * theta) / sin_theta;
  }
  for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(ka * qa[c] + kb * qb[c]);
  Normalise(out);
}

// glTF's local matrix T x R x S in the engine's layout (grid[column][row]
// of the column-vector matrix, the order glTF stores matrices in).
void LocalMatrix(const float* l, TMatrix& m) {
  const float x = l[3], y = l[4], z = l[5], w = l[6];
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                         {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                         {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  for (int c = 0; c < 3; ++c) {
    for (int row = 0; row < 3; ++row) m.grid[c][row] = r[row][c] * l[7 + c];
    m.grid[c][3] = 0;
  }
  m.grid[3][0] = l[0], m.grid[3][1] = l[1], m.grid[3][2] = l[2], m.grid[3][3] = 1;
}

// The inverse of an affine matrix (any 3 x 3 block with an inverse), in
// double; a block without one gives the identity.
TMatrix AffineInverse(const TMatrix& m) {
  const auto& g = m.grid;
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = g[i][j];
  double c[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
    }
  const double det = a[0][0] * c[0][0] + a[0][1] * c[0][1] + a[0][2] * c[0][2];
  TMatrix r;
  r.LoadIdentity();
  if (det == 0 || !std::isfinite(det)) return r;
  double inv[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = c[j][i] / det;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.grid[i][j] = static_cast<float>(inv[i][j]);
  // Row vectors: p' = p x A + t, so p = (p' - t) x inverse(A).
  for (int j = 0; j < 3; ++j)
    r.grid[3][j] = static_cast<float>(-(g[3][0] * inv[0][j] + g[3][1] * inv[1][j] + g[3][2] * inv[2][j]));
  return r;
}

// The model's pose state, made for a copy at its first pose: the copy's
// entities in the same places of its tree as the original's.
TGltfPose* Instance(TMesh* root) {
  auto* p = dynamic_cast<TGltfPose*>(root->gltf_pose.get());
  if (!p) return nullptr;
  if (p->owner == root) return p;
  std::vector<TEntity*> walk{root};
  root->ForEachBelow([&walk](TEntity* e) { walk.push_back(e); });
  const TGltfRig& rig = *p->rig;
  Ref<TGltfPose> mine = MakeRef<TGltfPose>();
  mine->rig = p->rig;
  mine->owner = root;
  mine->nodes.resize(rig.nodes.size());
  for (std::size_t i = 0; i < rig.nodes.size(); ++i) {
    const int at = rig.nodes[i].preorder;
    if (at < 0 || static_cast<std::size_t>(at) >= walk.size()) return nullptr;
    mine->nodes[i] = walk[static_cast<std::size_t>(at)];
  }
  mine->local.assign(rig.nodes.size() * kStride, 0.0f);
  mine->last = p->last;
  mine->moved.assign(rig.nodes.size(), 0);
  mine->world.resize(rig.nodes.size());
  root->gltf_pose = Ref<TObject>(mine.get());
  return mine.get();
}

void Rest(TGltfPose& p) {
  const TGltfRig& rig = *p.rig;
  for (std::size_t i = 0; i < rig.nodes.size(); ++i) {
    const TGltfRig::Node& n = rig.nodes[i];
    float* l = &p.local[i * kStride];
    std::copy(n.t, n.t + 3, l);
    std::copy(n.r, n.r + 4, l + 3);
    std::copy(n.s, n.s + 3, l + 7);
    p.moved[i] = 0;
  }
}

// The animation that frame `frame` belongs to.
const TGltfRig::Animation& AnimationAt(const TGltfRig& rig, float frame) {
  const TGltfRig::Animation* anim = &rig.animations.front();
  for (const TGltfRig::Animation& a : rig.animations) {
    if (frame < static_cast<float>(a.first)) break;
    anim = &a;
  }
  return *anim;
}

// Whether the file's own channels pose `frame` of the range first..last:
// frames past them (sequences LoadAnimSeq appended, which start on the
// file's last frame) pose through the key tracks.
bool Ours(const TGltfRig& rig, float frame, int first, int last) {
  const int end = rig.animations.empty() ? 0 : rig.animations.back().last;
  if (last <= end) return true;
  return first < end && frame <= static_cast<float>(end);
}

float* Slot(TGltfPose& p, const TGltfRig::Channel& c) {
  const std::size_t at = static_cast<std::size_t>(c.node) * kStride;
  return &p.local[at + (c.path == TGltfRig::kTranslation ? 0 : c.path == TGltfRig::kRotation ? 3 : 7)];
}

// The locals at `frame`.
void Sampled(TGltfPose& p, float frame) {
  const TGltfRig& rig = *p.rig;
  Rest(p);
  if (rig.animations.empty()) return;
  const TGltfRig::Animation& anim = AnimationAt(rig, frame);
  const float t = (frame - static_cast<float>(anim.first)) / rig.rate;
  for (const TGltfRig::Channel& c : anim.channels) {
    TGltfRig::Sample(c, t, Slot(p, c));
    p.moved[static_cast<std::size_t>(c.node)] = 1;
  }
}

// The locals a transition into first..last heads for: each channel's first
// key inside the range (as B3D tracks blend into their first key), the
// channel's value at the range's start where no key falls inside.
void FirstKeys(TGltfPose& p, int first, int last) {
  const TGltfRig& rig = *p.rig;
  Rest(p);
  if (rig.animations.empty()) return;
  const TGltfRig::Animation& anim = AnimationAt(rig, static_cast<float>(first));
  const float t0 = static_cast<float>(first - anim.first) / rig.rate;
  const float t1 = static_cast<float>(last - anim.first) / rig.rate;
  for (const TGltfRig::Channel& c : anim.channels) {
    const auto key = std::lower_bound(c.times.begin(), c.times.end(), t0);
    const float t = key != c.times.end() && *key <= t1 ? *key : t0;
    TGltfRig::Sample(c, t, Slot(p, c));
    p.moved[static_cast<std::size_t>(c.node)] = 1;
  }
}

// Writes the locals into the entities and builds world and skinning
// matrices, then skins the root's surfaces.
void Place(TGltfPose& p, TMesh* root) {
  const TGltfRig& rig = *p.rig;
  const std::size_t n = rig.nodes.size();
  p.world[0] = root->mat;
  TMatrix local;
  for (std::size_t i = 1; i < n; ++i) {
    const TGltfRig::Node& node = rig.nodes[i];
    TEntity* e = p.nodes[i].get();
    const float* l = &p.local[i * kStride];
    if (node.has_matrix && !p.moved[i]) {
      local = node.matrix;
    } else {
      LocalMatrix(l, local);
    }
    TMatrix& w = p.world[i];
    w = p.world[static_cast<std::size_t>(node.parent)];
    w.Multiply(local);
    if (!e) continue;
    e->mat = w;
    // The entity's own fields as the loader set them, so that a later
    // refresh of the tree (the root moved) rebuilds the same pose.
    e->px = l[0], e->py = l[1], e->pz = l[2];
    e->sx = l[7], e->sy = l[8], e->sz = l[9];
    e->qw = l[6], e->qx = l[3], e->qy = l[4], e->qz = -l[5];
    float pitch, yaw, roll;
    TQuaternion::QuatToEuler(l[6], l[3], l[4], l[5], pitch, yaw, roll);
    e->rx = -pitch, e->ry = yaw, e->rz = roll;
    if (node.joint) {
      auto* b = static_cast<TBone*>(e);
      b->kx = l[0], b->ky = l[1], b->kz = l[2];
      b->kqw = -l[6], b->kqx = l[3], b->kqy = l[4], b->kqz = l[5];
      b->ksx = l[7], b->ksy = l[8], b->ksz = l[9];
    }
    // Entities the user attached follow their node.
    if (e->child_list.Count() > static_cast<int>(node.children.size())) {
      for (TEntity* c : e->child_list) {
        bool ours = false;
        for (int k : node.children) ours = ours || p.nodes[static_cast<std::size_t>(k)].get() == c;
        if (ours) continue;
        c->mat = w;
        c->UpdateMat(0);
        if (!c->child_list.IsEmpty()) TEntity::UpdateChildren(c);
      }
    }
  }
  if (root->bones.empty()) return;
  const TMatrix to_root = AffineInverse(p.world[0]);
  for (std::size_t i = 0; i < root->bones.size() && i < rig.bone_nodes.size(); ++i) {
    TBone* b = root->bones[i].get();
    const int at = rig.bone_nodes[i];
    if (!b || at < 0) continue;
    TMatrix& t = b->tform_mat;
    t = to_root;
    t.Multiply(p.world[static_cast<std::size_t>(at)]);
    b->mat2 = t;
    t.Multiply(rig.nodes[static_cast<std::size_t>(at)].inverse_bind);
  }
  root->anim_render = 1;
  TAnimation::VertexDeform(root);
}

}  // namespace

void TGltfRig::Sample(const Channel& c, float t, float* out) {
  const int comps = c.path == kRotation ? 4 : 3;
  const std::size_t n = c.times.size();
  if (n == 0) return;
  const std::size_t stride = static_cast<std::size_t>(c.interpolation == kCubic ? 3 * comps : comps);
  const std::size_t mid = c.interpolation == kCubic ? static_cast<std::size_t>(comps) : 0;
  const auto value = [&](std::size_t k) { return &c.values[k * stride + mid]; };
  const std::size_t hi = static_cast<std::size_t>(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin());
  if (hi == 0 || hi == n || c.interpolation == kStep) {
    const float* v = value(hi == 0 ? 0 : hi - 1);
    std::copy(v, v + comps, out);
  } else {
    const double t0 = c.times[hi - 1], t1 = c.times[hi];
    const double dt = t1 - t0;
    const double s = (t - t0) / dt;
    const float* a = value(hi - 1);
    const float* b = value(hi);
    if (c.interpolation == kCubic) {
      const float* out_tangent = &c.values[(hi - 1) * stride + 2 * static_cast<std::size_t>(comps)];
      const float* in_tangent = &c.values[hi * stride];
      const double s2 = s * s, s3 = s2 * s;
      const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
      for (int k = 0; k < comps; ++k)
        out[k] = static_cast<float>(h00 * a[k] + h10 * dt * out_tangent[k] + h01 * b[k] + h11 * dt * in_tangent[k]);
    } else if (c.path == kRotation) {
      Slerp(a, b, s, out);
    } else {
      for (int k = 0; k < comps; ++k) out[k] = static_cast<float>(a[k] + (b[k] - a[k]) * s);
    }
  }
  if (c.path == kRotation) Normalise(out);
}

bool TGltfPose::Pose(TMesh* root, float frame, int first, int last) {
  TGltfPose* p = Instance(root);
  if (!p) return false;
  if (frame > static_cast<float>(last)) frame = static_cast<float>(last);
  if (!(frame >= static_cast<float>(first))) frame = static_cast<float>(first);
  if (!Ours(*p->rig, frame, first, last)) return false;
  Sampled(*p, frame);
  Place(*p, root);
  p->last = p->local;
  return true;
}

bool TGltfPose::Blend(TMesh* root, float t, int first, int last) {
  TGltfPose* p = Instance(root);
  if (!p || last < first || !Ours(*p->rig, static_cast<float>(first), first, last)) return false;
  FirstKeys(*p, first, last);
  if (p->last.size() != p->local.size()) p->last = p->local;
  for (std::size_t i = 0; i < p->moved.size(); ++i) {
    float* to = &p->local[i * kStride];
    const float* from = &p->last[i * kStride];
    for (int k : {0, 1, 2, 7, 8, 9}) to[k] = from[k] + (to[k] - from[k]) * t;
    float q[4];
    Slerp(from + 3, to + 3, t, q);
    std::copy(q, q + 4, to + 3);
    p->moved[i] = 1;
  }
  Place(*p, root);
  return true;
}

void TGltfPose::PoseRest(TMesh* root) {
  TGltfPose* p = Instance(root);
  if (!p) return;
  Rest(*p);
  Place(*p, root);
  p->last = p->local;
}

int TGltfModel::FindAnimSeq(TEntity* ent, const std::string& name) {
  auto* mesh = dynamic_cast<TMesh*>(ent);
  auto* p = mesh ? dynamic_cast<TGltfPose*>(mesh->gltf_pose.get()) : nullptr;
  if (!p) return -1;
  const std::vector<TGltfRig::Animation>& anims = p->rig->animations;
  for (std::size_t i = 0; i < anims.size(); ++i)
    if (anims[i].name == name) return anims.size() == 1 ? 0 : static_cast<int>(i) + 1;
  return -1;
}

}  // namespace kestrel
