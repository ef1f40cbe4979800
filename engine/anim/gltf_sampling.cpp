// The glTF loader's animation sampling: frame ranges of the animations,
// channels sampled into key tracks, and the frame rate they use.

#include "gltf_model.h"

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

namespace {

float g_frame_rate = 30.0f;

}  // namespace

float TGltfModel::FrameRate() { return g_frame_rate; }

int TGltfModel::SetFrameRate(float frames_per_second) {
  if (!(frames_per_second >= 1.0f && frames_per_second <= 1000.0f)) {
    LogError("GltfFrameRate: ", std::to_string(frames_per_second) + " frames per second is outside 1..1000");
    return 0;
  }
  g_frame_rate = frames_per_second;
  return 0;
}

namespace gltf_detail {

// Frame ranges of the animations, before any bone is made (bones size
// their tracks from the total).
void Loader::LayOutAnimations() {
  int next = 0;
  for (std::size_t a = 0; a < m_.animations.size(); ++a) {
    const tinygltf::Animation& anim = m_.animations[a];
    // Key times checked channel by channel first, so an error names what
    // the user can find in the file.
    for (std::size_t c = 0; c < anim.channels.size(); ++c) {
      const int s = anim.channels[c].sampler;
      if (s < 0 || static_cast<std::size_t>(s) >= anim.samplers.size()) continue;
      const std::string where = "animation " + std::to_string(a) + (anim.name.empty() ? "" : " \"" + anim.name + "\"") +
                                " channel " + std::to_string(c) + " (sampler " + std::to_string(s) + ", input accessor " +
                                std::to_string(anim.samplers[static_cast<std::size_t>(s)].input) + ")";
      const View in = Accessor(anim.samplers[static_cast<std::size_t>(s)].input, where + " input",
                               {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_SCALAR);
      float prev = 0;
      for (std::size_t k = 0; k < in.count; ++k) {
        const float t = in.Float(k, 0);
        if (!std::isfinite(t)) Fail(where + ": key time " + std::to_string(k) + " is not finite (" + std::to_string(t) + ")");
        if (t < 0) Fail(where + ": key time " + std::to_string(k) + " is negative (" + std::to_string(t) + ")");
        if (k > 0 && t < prev) Fail(where + ": key times out of order (key " + std::to_string(k) + " comes before key " + std::to_string(k - 1) + ")");
        prev = t;
      }
    }
    double duration = 0;
    for (std::size_t s = 0; s < anim.samplers.size(); ++s) {
      const View in = Accessor(anim.samplers[s].input, "animation " + std::to_string(a) + " sampler input",
                               {TINYGLTF_COMPONENT_TYPE_FLOAT}, TINYGLTF_TYPE_SCALAR);
      if (in.count == 0) Fail("animation " + std::to_string(a) + " sampler " + std::to_string(s) + " has no keys");
      float prev = -1e30f;
      for (std::size_t k = 0; k < in.count; ++k) {
        const float t = in.Float(k, 0);
        if (!std::isfinite(t) || t < 0) Fail("animation " + std::to_string(a) + " has a key time that is negative or not a number");
        if (t < prev) Fail("animation " + std::to_string(a) + " has key times out of order");
        prev = t;
      }
      duration = std::max<double>(duration, prev);
    }
    const double frames = std::ceil(duration * rate_ - 1e-3);
    if (frames > static_cast<double>(kMaxFrames) || next + frames > static_cast<double>(kMaxFrames))
      Fail("animations longer than " + std::to_string(kMaxFrames) + " frames at " + std::to_string(rate_) + " frames per second");
    const int n = std::max(0, static_cast<int>(frames));
    anim_first_.push_back(next);
    anim_last_.push_back(next + n);
    next += n + 1;
  }
  total_frames_ = anim_last_.empty() ? 0 : anim_last_.back();
}

void Loader::SampleAnimations() {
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
      if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= m_.nodes.size())
        Fail(where + " targets node " + std::to_string(ch.target_node) + ", which does not exist");
      Kind kind;
      if (ch.target_path == "translation") kind = kTranslation;
      else if (ch.target_path == "rotation") kind = kRotation;
      else if (ch.target_path == "scale") kind = kScale;
      else continue;  // morph weights
      auto* bone = dynamic_cast<TBone*>(entity_of_[static_cast<std::size_t>(ch.target_node)]);
      if (!bone) continue;  // only joints carry tracks
      auto& cov = covered[bone];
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
        if (kind == kRotation) rest = {-bone->n_qw, bone->n_qx, bone->n_qy, -bone->n_qz};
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
void Loader::StoreKey(TAnimationKeys& k, Kind kind, int frame, const std::array<float, 4>& v) {
  const std::size_t f = static_cast<std::size_t>(frame);
  if (kind == kTranslation) {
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
std::array<float, 4> Loader::Between(Kind kind, const std::array<float, 4>& va, const std::array<float, 4>& vb, int a,
                                     int b, int f) {
  const float pd = static_cast<float>(f - a);
  const float total = pd + static_cast<float>(b - f);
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
void Loader::WriteReduced(TAnimationKeys& keys, Kind kind, int first) {
  const std::vector<std::array<float, 4>>& v = samples_;
  const int n = static_cast<int>(v.size());
  must_keep_.resize(v.size(), false);
  const auto close = [&](const std::array<float, 4>& x, const std::array<float, 4>& y) {
    for (int c = 0; c < 4; ++c) {
      const float a = x[static_cast<std::size_t>(c)], b = y[static_cast<std::size_t>(c)];
      const float tol = kind == kRotation ? 1e-5f : 1e-5f * std::max(1.0f, std::fabs(a));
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
  while (a < n - 1) {
    int end = a + 1;
    while (end < n - 1 && end - a < kMaxRun && !must_keep_[static_cast<std::size_t>(end)]) ++end;
    int b = end;
    while (b > a + 1 && !rebuilds(a, b)) --b;
    StoreKey(keys, kind, first + b, v[static_cast<std::size_t>(b)]);
    a = b;
  }
  must_keep_.clear();
}

void Loader::SampleChannel(TBone& bone, Kind kind, const tinygltf::AnimationSampler& sampler, int first, int last,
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
  const std::size_t per_key = interp == kCubic ? 3 : 1;
  if (n == 0 || out.count != n * per_key)
    Fail(where + " has " + std::to_string(out.count) + " output values for " + std::to_string(n) + " key times");

  const auto value = [&](std::size_t key, std::size_t part, float* dst) {
    for (int c = 0; c < comps; ++c) dst[c] = out.Float(key * per_key + part, c);
  };
  // Channels may name one bone many times over; what sampling costs is
  // bounded like the tracks are.
  sampled_frames_ += static_cast<std::int64_t>(last - first) + 1;
  if (sampled_frames_ > kMaxTrackBytes / kTrackBytesPerFrame)
    Fail("animation channels cover more than " + std::to_string(kMaxTrackBytes / kTrackBytesPerFrame) + " frames in all");
  samples_.assign(static_cast<std::size_t>(last - first) + 1, std::array<float, 4>{0, 0, 0, 0});
  must_keep_.assign(samples_.size(), false);
  for (std::size_t k = 0; k < n; ++k) {
    // The frames on either side of each key (one frame when it is on one).
    const double at = static_cast<double>(in.Float(k, 0)) * rate_;
    for (double f : {std::floor(at + 1e-3), std::ceil(at - 1e-3)})
      if (f >= 0 && f < static_cast<double>(must_keep_.size())) must_keep_[static_cast<std::size_t>(f)] = true;
  }
  for (int f = first; f <= last; ++f) {
    const float t = static_cast<float>(f - first) / rate_;
    // The first key after t.
    std::size_t hi = 0;
    {
      std::size_t lo = 0, top = n;
      while (lo < top) {
        const std::size_t mid = (lo + top) / 2;
        if (in.Float(mid, 0) <= t) lo = mid + 1;
        else top = mid;
      }
      hi = lo;
    }
    float v[4] = {0, 0, 0, 1};  // glTF order for rotations: x, y, z, w
    const std::size_t mid_part = interp == kCubic ? 1 : 0;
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
        value(hi - 1, 2, out_tan);
        value(hi, 0, in_tan);
        const float s2 = s * s, s3 = s2 * s;
        const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        for (int c = 0; c < comps; ++c) v[c] = h00 * a[c] + h10 * dt * out_tan[c] + h01 * b[c] + h11 * dt * in_tan[c];
      } else if (kind == kRotation) {
        float w, x, y, z;
        TQuaternion::Slerp(a[3], a[0], a[1], a[2], b[3], b[0], b[1], b[2], w, x, y, z, s);
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
      } else {
        for (int c = 0; c < comps; ++c) v[c] = a[c] + (b[c] - a[c]) * s;
      }
    }
    std::array<float, 4>& out = samples_[static_cast<std::size_t>(f - first)];
    if (kind == kRotation) {
      NodeRecord r;
      SetRotation(r, v[0], v[1], v[2], v[3]);
      out = {-r.qw, r.qx, r.qy, -r.qz};
    } else {
      out = {v[0], v[1], v[2], 0};
    }
  }
  WriteReduced(*bone.keys, kind, first);
}

}  // namespace gltf_detail
}  // namespace kestrel
