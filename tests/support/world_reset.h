// ResetWorld: the one way fixtures put the engine back to a freshly started
// world between tests.
//
// It frees every entity (roots and children, each through its kind's
// FreeEntity, so cameras, lights, collision types and picks leave their lists
// too) and every texture, removes every texture filter (a fresh engine has
// none; Graphics3D adds the default one) and puts back the settings tests
// change: anti-aliasing off with a zeroed jitter table, ambient light 0.5,
// vertex buffers as the driver report says, and the light-slot rotation at
// its start. The display, its size and the collision rules stay.
//
// Works without a display: a freed texture deletes its OpenGL names only
// while one is open, and lights, the one kind whose free calls OpenGL, exist
// only where one is.
#pragma once

namespace kestrel::test {

void ResetWorld();

}  // namespace kestrel::test
