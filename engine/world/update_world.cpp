// TGlobal::UpdateWorld: one frame of simulation.
#include <cmath>
#include <string>

#include "../anim/animation.h"
#include "../core/debug_log.h"
#include "../collision/collision_pass.h"
#include "../sound/sound.h"
#include "global.h"

namespace kestrel {

int TGlobal::UpdateWorld(float anim_speed) {
  if (!std::isfinite(anim_speed)) {
    // Added to every playing animation's time, it would stay there for good.
    LogError("UpdateWorld: animation speed ", std::to_string(anim_speed) + " is not finite; the frame was not run");
    return 0;
  }
  // Collisions first: they see the positions the application set since the
  // last frame, and animation then poses entities where collisions left them.
  UpdateCollisions();

  // Every entity of entity_list, in list order, whose animation is playing.
  TAnimation::UpdateAnimations(anim_speed);

  // Sound last: emitters and the listener are heard where this frame left them.
  TSoundSystem::Update();
  return 0;
}

}  // namespace kestrel
