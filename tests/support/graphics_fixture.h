// GraphicsTest: a GLTest that starts the engine on the shared test display.
//
// SetUp calls Graphics3D at the fixture's window size with the default
// buffers: the platform keeps the fixture's context (same buffers, still a
// window) and only resizes, so every test of this binary runs Graphics3D for
// real. TearDown frees every entity, the texture filters and puts the world
// settings back to their start values, so tests do not see each other's
// cameras, lights or anti-alias setup.
#pragma once

#include "platform/gl.h"
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "support/gl_fixture.h"

namespace kestrel::test {

class GraphicsTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    Graphics3D(kWidth, kHeight, 0, 2, 60, -1);
  }

  void TearDown() override {
    while (TEntity* e = TEntity::entity_list.First()) e->FreeEntity();
    TTexture::ClearTextureFilters();
    ResetWorldSettings();
  }

  static void ResetWorldSettings() {
    TGlobal::anti_alias = 0;
    TGlobal::aa_samples = 0;
    TGlobal::aa_pass = 0;
    for (auto& row : TGlobal::jitter) row[0] = row[1] = 0;
    TGlobal::ambient_red = TGlobal::ambient_green = TGlobal::ambient_blue = 0.5f;
    TLight::light_no = 0;
  }

  static GLenum LightEnum(int slot) { return static_cast<GLenum>(GL_LIGHT0 + slot); }
};

}  // namespace kestrel::test
