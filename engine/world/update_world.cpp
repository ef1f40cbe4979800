// TGlobal::UpdateWorld: one frame of simulation.
#include "../anim/animation.h"
#include "global.h"

namespace kestrel {

int TGlobal::UpdateWorld(float anim_speed) {
  // There is no collision step yet. The collision pass, once it exists, runs
  // here, before animation, so that animation poses entities at the positions
  // collisions corrected.

  // Every entity of entity_list, in list order, whose animation is playing.
  TAnimation::UpdateAnimations(anim_speed);
  return 0;
}

}  // namespace kestrel
