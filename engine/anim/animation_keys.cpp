/*
 * Sizes and copies a bone's key tracks; added entries are 0, and a zero flag word means no key, so
 * growing a track adds no keys.
 */
#include "animation_keys.h"

#include "../core/debug_log.h"

namespace kestrel {

TAnimationKeys::TAnimationKeys() { LogDebug("New TAnimationKeys"); }
// Members initialise in declaration order, so flags can use the clamped frames and the value
// arrays can use flags; 10 frames give 11 entries each.
TAnimationKeys::TAnimationKeys(int new_frames)
    : frames(new_frames < 0 ? 0 : new_frames),
      flags(static_cast<std::size_t>(frames) + 1, 0),
      px(flags.size(), 0.0f), py(flags.size(), 0.0f), pz(flags.size(), 0.0f),
      sx(flags.size(), 0.0f), sy(flags.size(), 0.0f), sz(flags.size(), 0.0f),
      qw(flags.size(), 0.0f), qx(flags.size(), 0.0f), qy(flags.size(), 0.0f), qz(flags.size(), 0.0f) {
  LogDebug("New TAnimationKeys");
}
TAnimationKeys::~TAnimationKeys() { LogDebug("Del TAnimationKeys"); }

Ref<TAnimationKeys> TAnimationKeys::Copy() const {
  Ref<TAnimationKeys> k = MakeRef<TAnimationKeys>();
  k->frames = frames;
  // Whole-array assignment keeps unequal track lengths, which Resize would even out.
  k->flags = flags;
  k->px = px, k->py = py, k->pz = pz;
  k->sx = sx, k->sy = sy, k->sz = sz;
  k->qw = qw, k->qx = qx, k->qy = qy, k->qz = qz;
  return k;
}

void TAnimationKeys::Resize(int new_frames) {
  if (new_frames < 0) new_frames = 0;
  frames = new_frames;
  const std::size_t n = static_cast<std::size_t>(new_frames) + 1;
  flags.resize(n, 0);
  for (std::vector<float>* a : {&px, &py, &pz, &sx, &sy, &sz, &qw, &qx, &qy, &qz}) a->resize(n, 0.0f);
}

}  // namespace kestrel
