// The dwarf: a stocky bearded figure made of simple shapes, one skinned mesh
// on a 17-bone skeleton, painted from one texture atlas, with a 30-second
// looping animation (idle, walk in place, wave, idle) in frames 2 to 360.
// Every bone has rotation keys, the hips position keys too, and the right
// hand scale keys.
//
// Units and frame: the model file's own (x to the dwarf's right, y up, z the
// way he faces). He is about 33 units tall; his soles rest at y = 1.6, so a
// viewer that scales him by 1/16 stands him on a floor whose top is at 0.1.
// Played at 0.2 frames per update and 60 updates a second the loop takes
// 358 / 12 = 30 seconds; a walk stride takes 20 frames and a wave 10.
//
// Everything here is deterministic: the same build writes the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "b3d_writer/b3d_writer.h"
#include "dwarf_math.h"

namespace kestrel::dwarf {

constexpr int kLastFrame = 360;     // the animation has frames 0 to 360
constexpr int kLoopFirst = 2;       // frames 2 to 360 loop seamlessly
constexpr int kKeySpacing = 5;      // a key every 5 frames from frame 2 (and at 360)
constexpr float kSoleHeight = 1.6f;

struct BoneDef {
  const char* name;
  int parent;  // index into Skeleton(), -1 for the root bone (under the mesh)
  Vec3 joint;  // joint position at rest, in the model frame
};

// Bones in file order: every parent comes before its children.
const std::vector<BoneDef>& Skeleton();

// The pose at a (fractional) frame: a local rotation per bone (relative to the
// parent bone, which at rest is aligned with the model), and the hip joint's
// position in the model frame.
struct Pose {
  std::vector<Quat> local;
  Vec3 hips;
};
Pose PoseAt(float frame);

// The right hand's scale at a (fractional) frame, the same on every axis:
// 1, swelling to 1.5 while he waves (a cartoon wave). Written as scale keys
// of the hand's bone, which a pose uses only when asked to
// (TAnimation::kScaleKeys); the hand has no child bones, so the other joints
// never depend on it.
float HandScaleAt(float frame);

// Forward kinematics: each bone's rotation in the model frame and its joint's
// position.
struct Frame {
  std::vector<Quat> world;
  std::vector<Vec3> joints;
};
Frame Kinematics(const Pose& pose);
// Joint positions in the model frame for a pose.
std::vector<Vec3> JointPositions(const Pose& pose);

// The frames that carry keys: 0 (rest), then 2, 7, ..., 357, and 360.
std::vector<int> KeyFrames();

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom
};

// The texture atlas the model's brush names.
Image PaintTexture();

// The whole model file; texture_file is the name written into the file.
b3d::Model BuildModel(const std::string& texture_file);

}  // namespace kestrel::dwarf
