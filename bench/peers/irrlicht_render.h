// Irrlicht 1.8's side of render_peer: the cube field drawn through its
// OpenGL driver, as a game would draw it (mesh scene nodes sharing one cube
// mesh, one directional light, the scene manager's drawAll). Compiled as
// C++17, apart from the engine's headers.
#pragma once

#include "peers/cube_field.h"

namespace kestrel::peers {

// Opens an OpenGL device on the window size of CubeField, builds the field of
// n cubes (blended: alpha 0.5), draws frames until `seconds` have passed (at
// least three after two warm-up frames), each ended by a buffer swap and
// glFinish. Exits the process when Irrlicht cannot open its OpenGL device.
FrameTimes IrrlichtDrawCubes(int n, bool blended, double seconds);

}  // namespace kestrel::peers
