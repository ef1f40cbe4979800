// TAnimationKeys: one bone's key-frame tracks.
//
// Eleven parallel arrays indexed by frame number (0 to `frames`): a flag word
// per frame (bit 0 position, bit 1 scale, bit 2 rotation key present) and the
// position, scale and rotation values. A frame whose flag bit is clear has no
// key of that kind and its values mean nothing. Positions are stored with z
// mirrored and rotations as (-w, x, y, -z) of the file's quaternion, so they
// feed the engine's right-handed matrices directly.
//
// Does not: interpolate (TAnimation does) or validate that the arrays keep one
// length. Readers must treat a frame beyond any array's end as "no key"
// (ValidLength gives the bound); sequence appending can leave tracks of
// different lengths on bones of one skeleton.
//
// Ownership: a bone holds its tracks through a Ref; copies of a bone get their
// own copy (Copy), never a shared one. Cost: 11 arrays of frames + 1 entries.
#pragma once

#include <cstddef>
#include <vector>

#include "../core/object.h"

namespace kestrel {

class TAnimationKeys : public TObject {
 public:
  enum : int { kPosition = 1, kScale = 2, kRotation = 4 };

  int frames = 0;  // last frame number of the tracks
  std::vector<int> flags = std::vector<int>(1, 0);
  std::vector<float> px = std::vector<float>(1, 0.0f);
  std::vector<float> py = std::vector<float>(1, 0.0f);
  std::vector<float> pz = std::vector<float>(1, 0.0f);
  std::vector<float> sx = std::vector<float>(1, 0.0f);
  std::vector<float> sy = std::vector<float>(1, 0.0f);
  std::vector<float> sz = std::vector<float>(1, 0.0f);
  std::vector<float> qw = std::vector<float>(1, 0.0f);
  std::vector<float> qx = std::vector<float>(1, 0.0f);
  std::vector<float> qy = std::vector<float>(1, 0.0f);
  std::vector<float> qz = std::vector<float>(1, 0.0f);

  TAnimationKeys();
  // Tracks of frames + 1 entries each (a negative count taken as 0), every
  // entry 0: Resize(frames) without first making the one-entry arrays.
  explicit TAnimationKeys(int frames);
  ~TAnimationKeys() override;

  // frames copied, each array copied element for element at its full length.
  Ref<TAnimationKeys> Copy() const;

  // Sets `frames` and makes all eleven arrays frames + 1 long; kept entries
  // stay, new ones are 0. A negative frame count is taken as 0.
  void Resize(int new_frames);

  // Number of leading frames for which the flags and every value array of the
  // given kind (kPosition, kScale or kRotation) have an entry.
  // Inline: the posing pass asks for it twice a bone every frame.
  std::size_t ValidLength(int kind) const {
    std::size_t n = flags.size();
    const auto shorter = [&n](const std::vector<float>& a) {
      if (a.size() < n) n = a.size();
    };
    if (kind == kPosition) {
      shorter(px), shorter(py), shorter(pz);
    } else if (kind == kScale) {
      shorter(sx), shorter(sy), shorter(sz);
    } else if (kind == kRotation) {
      shorter(qw), shorter(qx), shorter(qy), shorter(qz);
    }
    return n;
  }
};

}  // namespace kestrel
