// GraphicsTest: a GLTest that starts the engine on the shared test display.
//
// SetUp calls Graphics3D at the fixture's window size with the default
// buffers: the platform keeps the fixture's context (same buffers, still a
// window) and only resizes, so every test of this binary runs Graphics3D for
// real. TearDown empties the world (ResetWorld), so tests do not see each
// other's cameras, lights, textures or anti-alias setup.
#pragma once

#include "platform/gl.h"
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/gl_fixture.h"
#include "support/world_reset.h"

namespace kestrel::test {

class GraphicsTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    Graphics3D(kWidth, kHeight, 0, 2, 60, -1);
  }

  void TearDown() override { ResetWorld(); }

  static GLenum LightEnum(int slot) { return static_cast<GLenum>(GL_LIGHT0 + slot); }
};

}  // namespace kestrel::test
