// TUtility: small numeric helpers for application loops.
//
// UpdateValue eases a value toward a target: called once per frame with a
// rate between 0 and 1, the remaining distance shrinks by that fraction each
// time (rate 1 jumps to the target, 0 stays put). Pure arithmetic: no state,
// no allocation, no failure.
#pragma once

namespace kestrel {

class TUtility {
 public:
  static float UpdateValue(float current, float target, float rate) {
    return current + (target - current) * rate;
  }
};

}  // namespace kestrel
