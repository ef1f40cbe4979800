// The dwarf's skeleton, its animation and the assembly of the model file.
#include "dwarf_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dwarf_mesh.h"
#include "dwarf_skeleton.h"

namespace kestrel::dwarf {

namespace {

Quat RotX(float deg) { return AxisAngle({1, 0, 0}, deg); }  // positive: top forward, a hanging limb back
Quat RotY(float deg) { return AxisAngle({0, 1, 0}, deg); }  // positive: turns to his right
Quat RotZ(float deg) { return AxisAngle({0, 0, 1}, deg); }  // positive: top to his left, a hanging right limb out

float SmoothStep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// 0 before a, rising to 1 at b, 1 until c, falling to 0 at d.
float Window(float f, float a, float b, float c, float d) {
  return SmoothStep(a, b, f) * (1.0f - SmoothStep(c, d, f));
}

// Points of a boot's sole relative to its ankle (x across, z along the foot;
// the sole itself is at kSoleHeight): heel, toe, the widest points and the
// corners of the toe cap.
constexpr Vec3 kSoleCorners[] = {{0, 0, -1.9f},    {0, 0, 4.6f},    {-1.8f, 0, -1.3f}, {1.8f, 0, -1.3f},
                                 {-2.1f, 0, 0.3f}, {2.1f, 0, 0.3f}, {-1.6f, 0, 3.6f},  {1.6f, 0, 3.6f}};

// The file stores a rotation as the quaternion of its inverse in this
// generator's convention: the engine turns points as row vectors, so the
// matrix it builds from (w, x, y, z) turns them the other way round.
Quat FileRotation(Quat q) { return Conjugate(q); }

}  // namespace

const std::vector<BoneDef>& Skeleton() {
  static const std::vector<BoneDef> bones = {
      {"hips", -1, {0, 11.0f, 0}},
      {"spine", kHips, {0, 13.6f, 0}},
      {"chest", kSpine, {0, 17.2f, 0}},
      {"neck", kChest, {0, 21.2f, 0.3f}},
      {"head", kNeck, {0, 23.0f, 0.5f}},
      {"upper_arm_L", kChest, {-6.3f, 19.8f, 0}},
      {"lower_arm_L", kUpperArmL, {-8.3f, 15.0f, 0.2f}},
      {"hand_L", kLowerArmL, {-9.2f, 10.8f, 0.9f}},
      {"upper_arm_R", kChest, {6.3f, 19.8f, 0}},
      {"lower_arm_R", kUpperArmR, {8.3f, 15.0f, 0.2f}},
      {"hand_R", kLowerArmR, {9.2f, 10.8f, 0.9f}},
      {"upper_leg_L", kHips, {-3.0f, 10.4f, 0}},
      {"lower_leg_L", kUpperLegL, {-3.3f, 6.4f, 0.3f}},
      {"foot_L", kLowerLegL, {-3.4f, 3.2f, 0}},
      {"upper_leg_R", kHips, {3.0f, 10.4f, 0}},
      {"lower_leg_R", kUpperLegR, {3.3f, 6.4f, 0.3f}},
      {"foot_R", kLowerLegR, {3.4f, 3.2f, 0}},
  };
  return bones;
}

// The loop, frames 2 to 360 (12 frames a second in the viewer):
//   2 to 62     idle: breathing, looking around
//   62 to 192   walking in place, 20 frames a stride pair, easing in and out
//   200 to 264  waving with the right hand, left fist on the hip
//   264 to 360  idle again, ending in the pose of frame 2
// Every idle motion is periodic over the 358 frames of the loop, and the
// walk and the wave are zero at both ends, so frame 360 equals frame 2.
Pose PoseAt(float f) {
  Pose p;
  p.local.assign(kBoneCount, Quat{});
  p.hips = Skeleton()[kHips].joint;
  if (f < static_cast<float>(kLoopFirst)) return p;  // frames 0 and 1: the rest pose

  const float tau = 2 * kPi * (f - kLoopFirst) / static_cast<float>(kLastFrame - kLoopFirst);
  const float walk = Window(f, 62, 72, 182, 192);
  const float wave = Window(f, 200, 210, 254, 264);
  const float still = 1.0f - walk;

  // Walk phase: keys every 5 frames land on the contact (s = +-1) and passing
  // (s = 0) positions, so the keys themselves hold the stride.
  const float phi = 2 * kPi * (f - 72) / 20.0f;
  const float s = std::sin(phi) * walk;
  const float c = std::cos(phi);
  // Wave phase: keys land on the two ends of the swing.
  const float swing = std::cos(2 * kPi * (f - 202) / 10.0f);

  const float breath = std::sin(10 * tau);
  const float look = (22 * std::sin(3 * tau) + 6 * std::sin(7 * tau)) * still * (1 - 0.8f * wave);
  const float sway = std::sin(2 * tau) * still;

  // Body. The hips' height is settled last, from where the feet end up.
  p.local[kHips] = RotY(-6 * s) * RotZ(1.5f * sway);
  p.local[kSpine] = RotX(4 * walk - 2 * still) * RotY(2 * s) * RotZ(-1.0f * sway);
  p.local[kChest] = RotX(-1.5f * breath) * RotY(4 * s) * RotZ(3 * wave);
  p.local[kNeck] = RotY(0.4f * look);
  p.local[kHead] = RotY(0.6f * look - 5 * s + 6 * wave) * RotX(4 + 3 * std::sin(5 * tau) * still) *
                   RotZ(-7 * wave - 0.5f * sway);

  // Legs: the swing leg bends its knee most as it passes under the body; the
  // foot keeps the sole level.
  auto leg = [&](int upper, int lower, int foot, float side_s, float side_c) {
    const float thigh = -26 * side_s;
    const float knee = walk * (4 + 46 * std::pow(std::max(0.0f, side_c), 1.5f));
    p.local[upper] = RotX(thigh) * RotZ(-1.5f * sway);
    p.local[lower] = RotX(knee);
    p.local[foot] = RotX(-(knee + thigh) * 0.85f);
  };
  leg(kUpperLegR, kLowerLegR, kFootR, s, c);
  leg(kUpperLegL, kLowerLegL, kFootL, -s, -c);

  // Arms swing against the legs; idle arms hang a little forward and sway.
  const float arm_idle_r = (-4 + 2 * std::sin(10 * tau + 1)) * still;
  const float arm_idle_l = (-4 + 2 * std::sin(10 * tau + 2)) * still;

  // Right arm: raised high for the wave, the forearm swinging over the head.
  p.local[kUpperArmR] = RotY(-15 * wave) * RotZ(140 * wave) * RotX((arm_idle_r + 20 * s) * (1 - wave));
  p.local[kLowerArmR] = RotZ(wave * (35 + 25 * swing)) *
                        RotX(-(14 + 14 * std::max(0.0f, -s)) * (1 - wave) - 10 * wave);
  p.local[kHandR] = RotZ(12 * swing * wave) * RotX(-6 * (1 - wave));

  // Left arm: fist on the hip while the right one waves.
  p.local[kUpperArmL] = RotZ(-42 * wave) * RotX((arm_idle_l - 20 * s) * (1 - wave) + 12 * wave);
  p.local[kLowerArmL] = RotZ(82 * wave) * RotX(-(14 + 14 * std::max(0.0f, s)) * (1 - wave) - 25 * wave);
  p.local[kHandL] = RotX(-6 * (1 - wave)) * RotZ(20 * wave);

  // Stand on the floor: lift or lower the whole body so that the lower sole
  // just touches it. As the legs spread in a stride the hips drop; as the
  // pelvis sways one foot carries the weight.
  const Frame fk = Kinematics(p);
  float lowest = 1e9f;
  for (int foot : {kFootL, kFootR}) {
    const Vec3 ankle = Skeleton()[foot].joint;
    for (const Vec3& corner : kSoleCorners) {
      const Vec3 rest{ankle.x + corner.x, kSoleHeight, corner.z};
      lowest = std::min(lowest, (fk.joints[foot] + Rotate(fk.world[foot], rest - ankle)).y);
    }
  }
  p.hips.y += kSoleHeight - lowest;
  return p;
}

float HandScaleAt(float f) { return 1.0f + 0.5f * Window(f, 200, 210, 254, 264); }

Frame Kinematics(const Pose& pose) {
  const auto& bones = Skeleton();
  Frame fk;
  fk.world.resize(bones.size());
  fk.joints.resize(bones.size());
  for (std::size_t b = 0; b < bones.size(); ++b) {
    const int parent = bones[b].parent;
    if (parent < 0) {
      fk.world[b] = pose.local[b];
      fk.joints[b] = pose.hips;
      continue;
    }
    fk.world[b] = fk.world[parent] * pose.local[b];
    const Vec3 offset = bones[b].joint - bones[parent].joint;
    fk.joints[b] = fk.joints[parent] + Rotate(fk.world[parent], offset);
  }
  return fk;
}

std::vector<Vec3> JointPositions(const Pose& pose) { return Kinematics(pose).joints; }

std::vector<int> KeyFrames() {
  std::vector<int> frames = {0};
  for (int f = kLoopFirst; f < kLastFrame; f += kKeySpacing) frames.push_back(f);
  frames.push_back(kLastFrame);
  return frames;
}

namespace {

// Bone nodes nest as the skeleton does; each carries its influences and keys.
b3d::Node BoneNode(int b, const std::vector<std::vector<b3d::Influence>>& influences,
                   const std::vector<Pose>& poses, const std::vector<int>& frames) {
  const auto& bones = Skeleton();
  b3d::Node node;
  node.name = bones[b].name;
  const Vec3 offset = bones[b].parent < 0 ? bones[b].joint
                                          : bones[b].joint - bones[bones[b].parent].joint;
  node.position = {offset.x, offset.y, offset.z};
  node.bone = true;
  node.influences = influences[b];

  b3d::KeyChunk keys;
  keys.flags = b == kHips ? 1 | 4 : 4;  // the hips also move; every bone turns
  for (std::size_t i = 0; i < frames.size(); ++i) {
    b3d::Key k;
    k.frame = frames[i];
    const Quat q = FileRotation(poses[i].local[b]);
    k.rotation = {q.w, q.x, q.y, q.z};
    if (b == kHips) k.position = {poses[i].hips.x, poses[i].hips.y, poses[i].hips.z};
    keys.keys.push_back(k);
  }
  node.key_chunks.push_back(std::move(keys));
  if (b == kHandR) {
    b3d::KeyChunk scale_keys;
    scale_keys.flags = 2;
    for (int f : frames) {
      b3d::Key k;
      k.frame = f;
      const float sc = HandScaleAt(static_cast<float>(f));
      k.scale = {sc, sc, sc};
      scale_keys.keys.push_back(k);
    }
    node.key_chunks.push_back(std::move(scale_keys));
  }

  for (int child = b + 1; child < static_cast<int>(bones.size()); ++child) {
    if (bones[child].parent == b) node.children.push_back(BoneNode(child, influences, poses, frames));
  }
  return node;
}

}  // namespace

b3d::Model BuildModel(const std::string& texture_file) {
  b3d::Model model;

  b3d::Texture tex;
  tex.file = texture_file;
  tex.flags = 1 | 8;  // colour, mipmapped
  tex.blend = 2;      // multiply with the lit brush colour
  model.textures.push_back(tex);

  b3d::Brush brush;
  brush.name = "dwarf";
  brush.shine = 0.1f;
  brush.texture_ids = {0};
  model.brush_texture_count = 1;
  model.brushes.push_back(brush);

  SkinnedMesh skinned = BuildMesh();

  b3d::Node root;
  root.name = "dwarf";
  root.mesh = std::move(skinned.mesh);
  b3d::Animation anim;
  anim.frames = kLastFrame;
  anim.fps = 12;
  root.animation = anim;

  const std::vector<int> frames = KeyFrames();
  std::vector<Pose> poses;
  poses.reserve(frames.size());
  for (int f : frames) poses.push_back(PoseAt(static_cast<float>(f)));
  root.children.push_back(BoneNode(kHips, skinned.influences, poses, frames));

  model.roots.push_back(std::move(root));
  return model;
}

}  // namespace kestrel::dwarf
