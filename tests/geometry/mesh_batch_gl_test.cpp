// Gathered drawing against surface-by-surface drawing, on real pictures: each
// scene is drawn with the pass gathering small surfaces and again with every
// surface drawn alone, and the two frames must agree. The transform moves
// from the driver to the engine, so a pixel on a triangle's very edge may
// fall to the other side by rounding, and a lit colour may differ by one
// step; a wrong normal, a lost or extra triangle, or a changed drawing order
// would change whole areas.
#include <cstdlib>
#include <string>
#include <vector>

#include "support/render_fixture.h"
#include "world/global.h"

namespace kestrel::test {
namespace {

class MeshBatchTest;

struct Scene {
  const char* name;
  void (*build)(MeshBatchTest&);
};

class MeshBatchTest : public RenderTest, public ::testing::WithParamInterface<Scene> {
 public:
  static constexpr int kClear[3] = {30, 40, 50};

  Ref<TCamera> cam;
  std::vector<Ref<TEntity>> keep;

  void TearDown() override {
    TGlobal::batch_enabled = 1;
    keep.clear();
    cam = nullptr;
    RenderTest::TearDown();
  }

  std::vector<std::uint8_t> Frame(bool batched) {
    TGlobal::batch_enabled = batched ? 1 : 0;
    RenderWorld();
    glFinish();
    return ReadPixels(0, 0, kWidth, kHeight);
  }

  void StandardView() {
    cam = MakeCamera();
    CameraClsColor(cam, kClear[0], kClear[1], kClear[2]);
  }

  void Lights() {
    Ref<TLight> sun = CreateLight(1);
    RotateEntity(sun, 30, 20, 0);
    Ref<TLight> lamp = CreateLight(2);
    PositionEntity(lamp, 2, 2, -3);
    LightRange(lamp, 8);
    LightColor(lamp, 255, 200, 120);
    keep.insert(keep.end(), {sun, lamp});
  }

  // A grid of cols x rows cubes around (cx, cy) at depth z, each turned its
  // own way; paint(i, cube) gives it its look.
  template <class Paint>
  void Cubes(int cols, int rows, float step, float z, Paint paint) {
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < cols; ++i) {
        Ref<TMesh> c = CreateCube();
        PositionEntity(c, (i - (cols - 1) / 2.0f) * step, (j - (rows - 1) / 2.0f) * step, z);
        TurnEntity(c, 13.0f * i + 7, 29.0f * j + 11, 5.0f * (i + j));
        paint(j * cols + i, c.get());
        keep.push_back(c);
      }
    }
  }

  // A textured quad with a masked texture whose black squares are holes.
  Ref<TTexture> MaskedChecker() {
    Image img(8, 8, 3);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool hole = ((x / 2) + (y / 2)) % 2 == 0;
        img.Fill(x, y, 1, 1, hole ? 0 : 250, hole ? 0 : 180, hole ? 0 : 60);
      }
    return TextureFromImage(img, 1 | 4);
  }

  static TSurface* Grid(TMesh* m, int cells) { return AddGrid(m, cells); }
  static TSurface* SurfaceQuad(TMesh* m, float x0, float y0, float x1, float y1, TBrush* brush) {
    return AddQuad(m, x0, y0, x1, y1, brush);
  }
  static Ref<TMesh> Quad(float x0, float y0, float x1, float y1) { return MakeQuad(x0, y0, x1, y1); }

  int Covered(const std::vector<std::uint8_t>& f) const {
    int n = 0;
    for (std::size_t i = 0; i < f.size(); i += 4)
      n += f[i] != kClear[0] || f[i + 1] != kClear[1] || f[i + 2] != kClear[2];
    return n;
  }
};

// The scenes: every kind of surface the gathering takes, and the cases where
// it must step aside.
const Scene kScenes[] = {
    {"CubesAndSpheresOfOneLookTurnedUnevenlyScaledAndMirrored",
     [](MeshBatchTest& t) {
       t.StandardView();
       t.Lights();
       t.Cubes(8, 6, 0.9f, 2, [](int i, TMesh* c) {
         const float mirror = i % 5 == 0 ? -1.0f : 1.0f;
         ScaleEntity(c, 0.3f * mirror, 0.2f + 0.02f * (i % 4), 0.35f);
         EntityColor(c, 200, 150, 100);
         EntityShininess(c, 0.6f);
       });
       // A cube's normals lie along its axes, where an uneven scale cannot
       // turn them; a sphere's lie every way.
       for (int i = 0; i < 6; ++i) {
         Ref<TMesh> ball = CreateSphere(8);
         PositionEntity(ball, -3.0f + 1.2f * i, -2.4f, 1);
         ScaleEntity(ball, 0.5f * (i % 2 == 0 ? -1.0f : 1.0f), 0.25f + 0.1f * i, 0.4f);
         TurnEntity(ball, 20.0f * i, 35, 10);
         EntityColor(ball, 200, 150, 100);
         EntityShininess(ball, 0.6f);
         t.keep.push_back(ball);
       }
     }},
    {"AlternatingLooksWithALargeMeshBetween",
     [](MeshBatchTest& t) {
       t.StandardView();
       t.Lights();
       t.Cubes(6, 4, 1.1f, 2, [&t](int i, TMesh* c) {
         ScaleEntity(c, 0.35f, 0.35f, 0.35f);
         if (i % 2 == 0) {
           EntityColor(c, 220, 60, 60);
         } else {
           EntityColor(c, 60, 200, 90);
         }
         // A sphere of more than 250 triangles is drawn alone, in the middle of the run.
         if (i == 11) {
           Ref<TMesh> ball = CreateSphere(24);
           PositionEntity(ball, 0, 0, 1);
           ScaleEntity(ball, 0.8f, 0.8f, 0.8f);
           t.keep.push_back(ball);
         }
       });
     }},
    {"BlendedOverlappingQuadsWithVertexColours",
     [](MeshBatchTest& t) {
       t.StandardView();
       t.Lights();
       // Each quad nearer and further right than the last; blending makes
       // the order of the overlaps show.
       for (int i = 0; i < 10; ++i) {
         Ref<TMesh> q = MeshBatchTest::Quad(-2.5f + 0.35f * i, -1.5f + 0.1f * i, -0.5f + 0.35f * i,
                                                1.0f + 0.1f * i);
         PositionEntity(q, 0, 0, 3.0f - 0.25f * i);
         TSurface* s = GetSurface(q, 1);
         for (int v = 0; v < CountVertices(s); ++v)
           VertexColor(s, v, (i * 60 + v * 20) % 256, (i * 25) % 256, 255 - i * 20, 1);
         EntityFX(q, 2);
         EntityAlpha(q, 0.5f);
         t.keep.push_back(q);
         // A blended mesh of more than 250 triangles, drawn alone, halfway
         // along the distances: what was gathered before it must be sent first.
         if (i == 4) {
           Ref<TMesh> sheet = CreateMesh();
           MeshBatchTest::Grid(sheet, 12);
           PositionEntity(sheet, 0, 0, 3.0f - 0.25f * 4.5f);
           ScaleEntity(sheet, 2, 0.8f, 1);
           EntityColor(sheet, 250, 250, 40);
           EntityAlpha(sheet, 0.6f);
           t.keep.push_back(sheet);
         }
       }
     }},
    {"VertexColoursAsBytesAndAsFloats",
     [](MeshBatchTest& t) {
       t.StandardView();
       t.Lights();
       // Two runs of one look each: unlit, where a vertex colour is the
       // pixel's, and lit. The colours are values that go as bytes; the half
       // alpha of the eighth quad turns its run into floats after the first
       // quad of it was gathered as bytes.
       static constexpr int kByteSafe[] = {0, 1, 16, 33, 64, 90, 128, 150, 175, 191, 255};
       const auto pick = [](int n) { return kByteSafe[n % 11]; };
       for (int i = 0; i < 12; ++i) {
         const float x = -3.0f + 0.5f * static_cast<float>(i);
         Ref<TMesh> q = MeshBatchTest::Quad(x, -1.5f + 0.1f * static_cast<float>(i), x + 0.45f, 1.5f);
         PositionEntity(q, 0, 0, 3);
         TSurface* s = GetSurface(q, 1);
         for (int v = 0; v < CountVertices(s); ++v)
           VertexColor(s, v, pick(i + 3 * v), pick(2 * i + v + 5), pick(i * 7 + v),
                       i == 7 && v == 1 ? 0.5f : 1.0f);
         EntityFX(q, i < 6 ? 1 | 2 : 2);
         t.keep.push_back(q);
       }
     }},
    {"MaskedTextureOnSecondCoordinateSet",
     [](MeshBatchTest& t) {
       t.StandardView();
       t.Lights();
       Ref<TTexture> tex = t.MaskedChecker();
       TextureCoords(tex, 1);
       for (int i = 0; i < 6; ++i) {
         Ref<TMesh> q = MeshBatchTest::Quad(-3.0f + i, -1, -2.2f + i, 1);
         TSurface* s = GetSurface(q, 1);
         for (int v = 0; v < CountVertices(s); ++v)
           VertexTexCoords(s, v, (v == 2 || v == 3) ? 1.0f + 0.5f * i : 0.0f, (v == 0 || v == 3) ? 1.0f : 0.0f, 0, 1);
         EntityTexture(q, tex);
         t.keep.push_back(q);
       }
     }},
    {"LargeAndSmallSurfacesInOneMesh",
     [](MeshBatchTest& t) {
       t.StandardView();
       t.Lights();
       // Surfaces alternate between drawn alone (grids of more than 250
       // triangles) and gathered; the third, a small quad of a look of its
       // own, faces away and is left out entirely. The last grid must still
       // be drawn with the mesh's own matrix.
       for (int i = 0; i < 3; ++i) {
         Ref<TMesh> m = CreateMesh();
         MeshBatchTest::Grid(m, 12);
         Ref<TBrush> red = CreateBrush(230, 80, 60);
         MeshBatchTest::SurfaceQuad(m, -0.3f, 1.2f, 0.3f, 1.8f, red);
         Ref<TBrush> green = CreateBrush(60, 230, 80);
         TSurface* away = m->CreateSurface(green);
         const int a = away->AddVertex(-0.3f, -1.8f, 0), b = away->AddVertex(-0.3f, -1.2f, 0);
         const int c = away->AddVertex(0.3f, -1.2f, 0), d = away->AddVertex(0.3f, -1.8f, 0);
         for (int v = a; v <= d; ++v) away->VertexNormal(v, 0, 0, 1);
         away->AddTriangle(a, c, b);
         away->AddTriangle(a, d, c);
         TSurface* big2 = MeshBatchTest::Grid(m, 12);
         for (int v = 0; v < CountVertices(big2); ++v)
           VertexCoords(big2, v, VertexX(big2, v) * 0.5f + 1.5f, VertexY(big2, v) * 0.5f, VertexZ(big2, v));
         PositionEntity(m, -3.0f + 3.0f * i, 0, 3);
         TurnEntity(m, 0, 15.0f * (i - 1), 0);
         t.keep.push_back(m);
       }
     }},
    {"SeenFromBehindTwoSidedAndCulled",
     [](MeshBatchTest& t) {
       t.StandardView();
       t.Lights();
       // Quads turned to face away from the camera: the two-sided ones (fx
       // 16) show their backs, the others are culled.
       for (int i = 0; i < 8; ++i) {
         Ref<TMesh> q = MeshBatchTest::Quad(-0.4f, -0.4f, 0.4f, 0.4f);
         PositionEntity(q, -3.5f + i, 0, 0);
         TurnEntity(q, 0, 160.0f + 5.0f * i, 0);
         EntityColor(q, 90, 160, 230);
         if (i % 2 == 0) EntityFX(q, 16);
         t.keep.push_back(q);
       }
     }},
    {"OrthographicCamera",
     [](MeshBatchTest& t) {
       t.StandardView();
       CameraProjMode(t.cam, 2);
       CameraZoom(t.cam, 0.2f);
       t.Lights();
       t.Cubes(5, 4, 1.2f, 2, [](int, TMesh* c) {
         ScaleEntity(c, 0.4f, 0.4f, 0.4f);
         EntityColor(c, 180, 180, 240);
       });
     }},
    {"CameraAmongTheCubes",
     [](MeshBatchTest& t) {
       t.StandardView();
       PositionEntity(t.cam, 0, 0, 0);
       CameraRange(t.cam, 0.05f, 100);
       t.Lights();
       // Cubes beside, behind and cutting the near plane.
       t.Cubes(5, 5, 0.7f, 0.1f, [](int i, TMesh* c) {
         ScaleEntity(c, 0.3f, 0.3f, 0.3f);
         TranslateEntity(c, 0, 0, 0.3f * static_cast<float>(i % 3) - 0.3f);
         EntityColor(c, 240, 200, 80);
       });
     }},
    {"FlatShadedInFogWithSprites",
     [](MeshBatchTest& t) {
       t.StandardView();
       CameraFogMode(t.cam, 1);
       CameraFogRange(t.cam, 2, 10);
       CameraFogColor(t.cam, 100, 100, 100);
       t.Lights();
       t.Cubes(6, 3, 1.0f, 4, [](int i, TMesh* c) {
         ScaleEntity(c, 0.4f, 0.4f, 0.4f);
         TranslateEntity(c, 0, 0, static_cast<float>(i % 4));
         EntityColor(c, 120, 220, 140);
         EntityFX(c, 4);
       });
       for (int i = 0; i < 6; ++i) {
         Ref<TSprite> s = CreateSprite();
         PositionEntity(s, -2.5f + i, -2, 1);
         ScaleSprite(s, 0.3f, 0.3f);
         RotateSprite(s, 15.0f * i);
         EntityColor(s, 250, 120, 40);
         t.keep.push_back(s);
       }
     }},
};

TEST_P(MeshBatchTest, GatheredFrameMatchesSurfaceBySurface) {
  GetParam().build(*this);
  const std::vector<std::uint8_t> alone = Frame(false);
  const std::vector<std::uint8_t> gathered = Frame(true);
  ASSERT_EQ(alone.size(), gathered.size());
  const int covered = Covered(alone);
  EXPECT_GT(covered, kWidth * kHeight / 50) << "the scene draws next to nothing";

  int moved = 0, max_step = 0;
  for (std::size_t i = 0; i < alone.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(alone[i + c] - gathered[i + c]));
    if (d > 3) {
      ++moved;
    } else {
      max_step = std::max(max_step, d);
    }
  }
  // Rounding moves edge pixels only: a few per thousand covered.
  EXPECT_LE(moved, 2 + covered / 500) << "saved to " << SaveFrame("alone") << " and " << SaveFrame("gathered");
  EXPECT_LE(max_step, 2);
}

INSTANTIATE_TEST_SUITE_P(Scenes, MeshBatchTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// A masked texture on one surface used to leave the alpha test on for the
// next surface of the same mesh, so an untextured see-through surface after
// it (alpha below the test's 0.5) vanished. Each surface now sets its own.
TEST_F(MeshBatchTest, SurfaceAfterAMaskedOneIsNotAlphaTested) {
  StandardView();
  Lights();
  Ref<TMesh> m = CreateMesh();
  Ref<TBrush> masked = CreateBrush(255, 255, 255);
  BrushTexture(masked, MaskedChecker());
  AddQuad(m, -3, -1, -1, 1, masked);
  Ref<TBrush> glass = CreateBrush(255, 255, 255);
  BrushAlpha(glass, 0.3f);
  AddQuad(m, 1, -1, 3, 1, glass);
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "gathered" : "alone");
    const std::vector<std::uint8_t> f = Frame(batched);
    const std::size_t at = (static_cast<std::size_t>(PixelY(0)) * kWidth + PixelX(2)) * 4;
    EXPECT_TRUE(f[at] != kClear[0] || f[at + 1] != kClear[1] || f[at + 2] != kClear[2])
        << "the see-through quad is missing; saved to " << SaveFrame("glass");
  }
}

}  // namespace
}  // namespace kestrel::test
