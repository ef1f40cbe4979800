// RenderTest: a GLTest with the engine started on the shared test display and
// an empty world, plus the geometry every render test uses.
//
// SetUp runs Graphics3D at the fixture's size (the platform keeps the
// fixture's context) and removes the default texture filter, so textures
// keep the flags a test gives them. TearDown empties the world (ResetWorld).
//
// Screen mapping of the standard view (MakeCamera: a camera at z = -5 looking
// along +z, zoom 1): on the plane z = 0 one unit is 25.6 pixels in x and y
// (90 degrees across 256 pixels, the vertical range follows the aspect), and
// the world origin is pixel (128, 96) in OpenGL window coordinates.
#pragma once

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "commands/commands.h"
#include "debug/hardware_info.h"
#include "platform/display.h"
#include "support/gl_fixture.h"
#include "support/image_files.h"
#include "support/temp_dir.h"
#include "support/world_reset.h"
#include "world/render_list.h"

namespace kestrel::test {

class RenderTest : public GLTest {
 protected:
  static constexpr float kPixelsPerUnit = 25.6f;

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TEntity::entity_list.IsEmpty()) << "a previous test left entities behind";
    Graphics3D(kWidth, kHeight, 0, 2, 60, -1);
    ClearTextureFilters();
  }

  void TearDown() override { ResetWorld(); }

  // The standard view: at z = -5, looking along +z.
  static Ref<TCamera> MakeCamera() {
    Ref<TCamera> cam = CreateCamera();
    PositionEntity(cam, 0, 0, -5);
    return cam;
  }

  // Window pixel of a point on the plane z = 0 in the standard view.
  static int PixelX(float x) { return static_cast<int>(std::lround(128.0f + x * kPixelsPerUnit)); }
  static int PixelY(float y) { return static_cast<int>(std::lround(96.0f + y * kPixelsPerUnit)); }

  // A mesh of one quad x0..x1, y0..y1 in its plane z = 0, facing -z, with
  // normals towards -z and texture coordinates 0..1 (v = 0 at the top).
  static TSurface* AddQuad(TMesh* m, float x0, float y0, float x1, float y1, TBrush* brush = nullptr) {
    TSurface* s = m->CreateSurface(brush);
    const int a = s->AddVertex(x0, y0, 0, 0, 1);
    const int b = s->AddVertex(x0, y1, 0, 0, 0);
    const int c = s->AddVertex(x1, y1, 0, 1, 0);
    const int d = s->AddVertex(x1, y0, 0, 1, 1);
    for (int v = a; v <= d; ++v) s->VertexNormal(v, 0, 0, -1);
    s->AddTriangle(a, b, c);
    s->AddTriangle(a, c, d);
    return s;
  }
  static Ref<TMesh> MakeQuad(float x0 = -1, float y0 = -1, float x1 = 1, float y1 = 1) {
    Ref<TMesh> m = CreateMesh();
    AddQuad(m, x0, y0, x1, y1);
    return m;
  }

  // A quad split into cells x cells squares (2 * cells * cells triangles) on
  // one surface, -1..1 in x and y, facing -z.
  static TSurface* AddGrid(TMesh* m, int cells) {
    TSurface* s = m->CreateSurface();
    for (int j = 0; j <= cells; ++j) {
      for (int i = 0; i <= cells; ++i) {
        const float u = static_cast<float>(i) / cells, v = static_cast<float>(j) / cells;
        const int id = s->AddVertex(-1 + 2 * u, 1 - 2 * v, 0, u, v);
        s->VertexNormal(id, 0, 0, -1);
      }
    }
    for (int j = 0; j < cells; ++j) {
      for (int i = 0; i < cells; ++i) {
        const int tl = j * (cells + 1) + i, tr = tl + 1, bl = tl + cells + 1, br = bl + 1;
        s->AddTriangle(bl, tl, tr);
        s->AddTriangle(bl, tr, br);
      }
    }
    return s;
  }

  // Writes the image as a PNG into the test's directory and loads it.
  Ref<TTexture> TextureFromImage(const Image& image, int flags, const char* name = "tex.png") {
    const std::string path = dir_.Write(name, EncodePng(image));
    return LoadTexture(path, flags);
  }
  // A 2 x 2 arrangement of colour blocks, each block `block` texels square:
  // top-left red, top-right green, bottom-left blue, bottom-right white.
  static Image Quadrants(int block = 4) {
    Image img(block * 2, block * 2, 3);
    img.Fill(0, 0, block, block, 255, 0, 0);
    img.Fill(block, 0, block, block, 0, 255, 0);
    img.Fill(0, block, block, block, 0, 0, 255);
    img.Fill(block, block, block, block, 255, 255, 255);
    return img;
  }
  static Image Solid(int r, int g, int b, int size = 4) {
    Image img(size, size, 3);
    img.Fill(0, 0, size, size, r, g, b);
    return img;
  }

  static constexpr Rgba kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
      kBlack{0, 0, 0};

  TempDir dir_;
};

}  // namespace kestrel::test
