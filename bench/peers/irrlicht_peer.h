// Irrlicht 1.8's side of the peer comparison (bench/peers/collision_peer.cpp).
#pragma once

#include "peers/peer_run.h"

namespace kestrel::peers {

// 100 characters walking with gravity over the 100,000-triangle level
// (support/level_scene.h), each through a collision response animator.
Run IrrlichtLevelWalk();

}  // namespace kestrel::peers
