// TGlobal::UpdateWorld: one frame of simulation.
#include "../anim/animation.h"
#include "../collision/collision_pass.h"
#include "global.h"

namespace kestrel {

int TGlobal::UpdateWorld(float anim_speed) {
  // Collisions first: they see the positions the application set since the
  // last frame, and animation then poses entities where collisions left them.
  UpdateCollisions();

  // Every entity of entity_list, in list order, whose animation is playing.
  TAnimation::UpdateAnimations(anim_speed);
  return 0;
}

}  // namespace kestrel
