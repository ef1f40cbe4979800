// TGltfRig and TGltfPose: how a glTF model poses, by the format's own rule.
//
// The loader keeps, beside the entities it builds, what posing needs from
// the file: every node's rest transform and parent, every animation's
// channels with their key times and values exactly as the file has them, and
// each joint's inverse bind matrix. A pose samples every channel of the
// animation at its time (LINEAR: lerp, rotations by shortest-path slerp,
// normalised; STEP; CUBICSPLINE: Hermite with the file's tangents), builds
// every node's world matrix down the hierarchy (scale included) and gives
// each joint the skinning matrix
//   inverse(root world) x joint world x inverse bind,
// so a vertex's position relative to the root is the sum of its weights
// times those matrices times its rest position. The B3D posing options
// (TAnimation::AnimFlags) do not change any of it.
//
// Frames and seconds: animation n of the file covers the frames the loader
// gave it (TGltfModel::FrameRate per second, from its first frame); frame f
// of it is time (f - first) / rate seconds, sampled there, so no key is lost
// or moved whatever the rate. Frames past the file's own (sequences added by
// LoadAnimSeq) pose through the bones' key tracks as for B3D.
//
// TGltfRig is shared and never changes after load; TGltfPose is one model's
// (a copy gets its own at its first pose) and holds its node entities and
// work arrays, so posing allocates nothing.
#pragma once

#include <string>
#include <vector>

#include "../core/object.h"
#include "../math/matrix.h"

namespace kestrel {

class TEntity;
class TMesh;

class TGltfRig final : public TObject {
 public:
  enum Path { kTranslation = 0, kRotation = 1, kScale = 2 };
  enum Interpolation { kLinear = 0, kStep = 1, kCubic = 2 };

  struct Node {
    int parent = -1;  // index in `nodes`; -1 for the root (node 0)
    float t[3] = {0, 0, 0};
    float r[4] = {0, 0, 0, 1};  // x, y, z, w as glTF stores it
    float s[3] = {1, 1, 1};
    bool has_matrix = false;  // rest given as a matrix: used as is unless a channel moves the node
    TMatrix matrix;
    bool joint = false;
    TMatrix inverse_bind;  // identity unless the node is a joint of a skin with matrices
    std::vector<int> children;
    int preorder = 0;  // its place in a pre-order walk of the model from the root (0)
  };
  struct Channel {
    int node = 0;
    Path path = kTranslation;
    Interpolation interpolation = kLinear;
    std::vector<float> times;
    std::vector<float> values;  // 3 or 4 a key; three times that for kCubic (in-tangent, value, out-tangent)
  };
  struct Animation {
    std::string name;
    int first = 0, last = 0;  // its frames
    std::vector<Channel> channels;
  };

  std::vector<Node> nodes;  // parents before children; node 0 is the model's root
  std::vector<Animation> animations;
  float rate = 30.0f;
  // The rig node of each entry of the root's `bones` (-1: none).
  std::vector<int> bone_nodes;

  // One channel at time t (seconds): 3 or 4 floats into out.
  static void Sample(const Channel& c, float t, float* out);
};

class TGltfPose final : public TObject {
 public:
  Ref<TGltfRig> rig;
  TMesh* owner = nullptr;
  std::vector<Ref<TEntity>> nodes;  // the entity of each rig node
  std::vector<float> local;  // 10 a node: t, r (x, y, z, w), s of the pose being built
  std::vector<float> last;   // the last posed locals, where a transition starts
  std::vector<char> moved;  // nodes a channel set in the pose being built
  std::vector<TMatrix> world;

  // The pose of `root` (a glTF model's root, or a copy of one) at `frame`
  // (clamped to first..last). False, with nothing changed, when the frame
  // lies past the file's own animations.
  static bool Pose(TMesh* root, float frame, int first, int last);
  // A transition step: from the last pose towards the pose at frame
  // `first`, by t (0..1). False as above.
  static bool Blend(TMesh* root, float t, int first, int last);
  // Every node at its rest transform, skins included (a model not yet
  // animated is drawn so).
  static void PoseRest(TMesh* root);
};

}  // namespace kestrel
