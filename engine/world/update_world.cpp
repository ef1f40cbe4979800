// TGlobal::UpdateWorld: one frame of simulation.
#include "../anim/animation.h"
#include "global.h"

namespace kestrel {

int TGlobal::UpdateWorld(float anim_speed) {
  // 1. Collision pass. It runs first so that animation poses entities at the
  //    positions collisions corrected. The collision subsystem's pass
  //    (UpdateCollisions) is called here once it exists.

  // 2. Every entity of entity_list, in list order, whose animation is playing.
  TAnimation::UpdateAnimations(anim_speed);
  return 0;
}

}  // namespace kestrel
