// Hand-made glTF files through LoadAnimMesh, LoadMesh and LoadAnimSeq: what
// each part of a file becomes in the scene, and the animation commands on it.
#include "commands/commands.h"
#include "gltf_fixtures.h"
#include "material/brush.h"
#include "support/image_files.h"

namespace kestrel::test {
namespace {

class GltfLoaderTest : public AnimTest {
 protected:
  Ref<TMesh> LoadGlb(const gltf::Document& d, TEntity* parent = nullptr, const std::string& name = "model.glb") {
    return TModel::LoadAnimMesh(dir_.Write(name, gltf::Glb(d)), parent);
  }
  Ref<TMesh> LoadText(const std::string& json, const std::string& name = "model.gltf") {
    return TModel::LoadAnimMesh(dir_.Write(name, json));
  }
  // A 2 x 2 PNG: red, green / blue, white.
  static std::vector<unsigned char> Checker() {
    Image img(2, 2, 3);
    const unsigned char px[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::copy(px, px + 12, img.pixels.begin());
    return EncodePng(img);
  }
  static void ExpectRedTopLeft(const TTexture* t) {
    ASSERT_TRUE(t && t->pixmap);
    const std::uint8_t* p = t->pixmap->Row(0);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
  }
};

TEST_F(GltfLoaderTest, StaticTexturedMeshWithAnExternalImage) {
  dir_.Write("checker.png", Checker());
  gltf::Document d = QuadDocument(0);
  d.images.push_back("{\"uri\":\"checker.png\"}");
  d.textures.push_back("{\"source\":0}");
  d.materials.push_back(
      "{\"name\":\"paint\",\"doubleSided\":true,\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0.5,0.25,0.75],"
      "\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0.3}}");
  Ref<TPivot> parent = TPivot::CreatePivot();
  Ref<TMesh> m = LoadGlb(d, parent);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "quad");
  EXPECT_EQ(m->EntityClass(), "Mesh");
  EXPECT_EQ(m->parent, parent.get());
  EXPECT_EQ(m->anim, 0);
  ASSERT_EQ(m->CountSurfaces(), 1);
  TSurface* s = m->GetSurface(1);
  ASSERT_EQ(s->CountVertices(), 4);
  ASSERT_EQ(s->CountTriangles(), 2);
  // Command coordinates are left-handed: glTF's z comes out negated.
  EXPECT_EQ(s->VertexX(2), 1.0f);
  EXPECT_EQ(s->VertexY(2), 1.0f);
  EXPECT_EQ(s->VertexZ(2), 0.0f);
  EXPECT_EQ(s->VertexNZ(0), -1.0f);
  EXPECT_EQ(s->VertexU(1), 1.0f);
  EXPECT_EQ(s->VertexV(1), 1.0f);
  ASSERT_TRUE(s->brush);
  EXPECT_EQ(s->brush->name, "paint");
  EXPECT_FLOAT_EQ(s->brush->red, 1.0f);
  EXPECT_FLOAT_EQ(s->brush->green, 0.5f);
  EXPECT_FLOAT_EQ(s->brush->blue, 0.25f);
  // The default alpha mode, OPAQUE, ignores the factor's 0.75.
  EXPECT_FLOAT_EQ(s->brush->alpha, 1.0f);
  EXPECT_EQ(s->brush->fx & 16, 16);  // double-sided: no culling
  ExpectRedTopLeft(s->brush->tex[0]);
  EXPECT_NE(s->brush->tex[0]->file.find("checker.png"), std::string::npos);
}

TEST_F(GltfLoaderTest, DataUriBuffersAndImagesAndImagesInBufferViews) {
  const std::vector<unsigned char> png = Checker();
  // The text form with everything embedded as data URIs.
  gltf::Document d = QuadDocument(0);
  d.images.push_back("{\"uri\":\"data:image/png;base64," + gltf::Base64(png) + "\"}");
  d.textures.push_back("{\"source\":0}");
  d.materials.push_back("{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}");
  Ref<TMesh> a = LoadText(gltf::GltfEmbedded(d));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetSurface(1)->CountTriangles(), 2);
  ExpectRedTopLeft(a->GetSurface(1)->brush->tex[0]);

  // The binary form with the image in a buffer view.
  gltf::Document b = QuadDocument(0);
  const int view = b.AddView(png.data(), png.size());
  b.images.push_back("{\"bufferView\":" + std::to_string(view) + ",\"mimeType\":\"image/png\"}");
  b.textures.push_back("{\"source\":0}");
  b.materials.push_back("{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}");
  Ref<TMesh> c = LoadGlb(b);
  ASSERT_TRUE(c);
  ExpectRedTopLeft(c->GetSurface(1)->brush->tex[0]);
}

TEST_F(GltfLoaderTest, ExternalBufferNextToTheModel) {
  gltf::Document d = QuadDocument();
  dir_.Write("quad.bin", d.bin);
  Ref<TMesh> m = LoadText(gltf::GltfExternal(d, "quad.bin"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetSurface(1)->CountVertices(), 4);
}

TEST_F(GltfLoaderTest, TwoMaterialsMakeTwoSurfacesWithTheirBrushes) {
  gltf::Document d;
  const std::string red = QuadPrimitive(d, 0, 0) + ",\"material\":0}";
  const std::string blue = QuadPrimitive(d, 2, 0) + ",\"material\":1}";
  d.meshes.push_back("{\"primitives\":[" + red + "," + blue + "]}");
  d.materials.push_back("{\"name\":\"red\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]}}");
  d.materials.push_back("{\"name\":\"blue\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,0,1,1]}}");
  d.nodes.push_back("{\"name\":\"pair\",\"mesh\":0}");
  d.scenes.push_back("{\"nodes\":[0]}");
  Ref<TMesh> m = LoadGlb(d);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->CountSurfaces(), 2);
  EXPECT_EQ(m->GetSurface(1)->brush->name, "red");
  EXPECT_EQ(m->GetSurface(1)->brush->blue, 0.0f);
  EXPECT_EQ(m->GetSurface(2)->brush->name, "blue");
  EXPECT_EQ(m->GetSurface(2)->brush->blue, 1.0f);
  EXPECT_EQ(m->GetSurface(2)->VertexX(0), 2.0f);
  // LoadMesh bakes both into one static mesh.
  Ref<TMesh> baked = TModel::LoadMesh(dir_.File("model.glb"));
  EXPECT_EQ(baked->CountVertices(), 8);
  EXPECT_EQ(baked->CountTriangles(), 4);
}

TEST_F(GltfLoaderTest, NodeTransformsComeOutInCommandCoordinates) {
  // glTF: the parent turns +90 degrees about y, which takes +x to -z; its
  // child sits at +x. In the command set's left-handed frame -z is +z.
  gltf::Document d;
  d.nodes.push_back("{\"name\":\"turn\",\"rotation\":[0,0.70710678,0,0.70710678],\"children\":[1]}");
  d.nodes.push_back("{\"name\":\"arm\",\"translation\":[1,0,0]}");
  d.nodes.push_back("{\"name\":\"moved\",\"matrix\":[2,0,0,0, 0,2,0,0, 0,0,2,0, 3,4,5,1]}");
  d.scenes.push_back("{\"name\":\"world\",\"nodes\":[0,2]}");
  Ref<TMesh> root = LoadGlb(d);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "world");  // two scene roots: an empty mesh holds them
  TEntity* arm = root->FindChild("arm");
  ASSERT_TRUE(arm);
  EXPECT_NEAR(arm->EntityX(1), 0.0f, 1e-5f);
  EXPECT_NEAR(arm->EntityY(1), 0.0f, 1e-5f);
  EXPECT_NEAR(arm->EntityZ(1), 1.0f, 1e-5f);
  TEntity* moved = root->FindChild("moved");
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->EntityX(1), 3.0f, 1e-5f);
  EXPECT_NEAR(moved->EntityZ(1), -5.0f, 1e-5f);
  EXPECT_NEAR(moved->EntityScaleX(1), 2.0f, 1e-5f);
}

TEST_F(GltfLoaderTest, FourWeightsSortedAndRenormalised) {
  // Vertex 0: four joints, weights in no order; vertex 1: weights summing to
  // 2; vertex 2: one joint.
  gltf::Document d = SkinDocument(4, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 0, 1, 2, 3, 2, 0, 0, 0},
                                  {0.1f, 0.4f, 0.2f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0});
  // Each joint moves to (k, 0, 2k) at frame 30 (one second).
  std::vector<Channel> ch;
  for (int k = 1; k <= 4; ++k)
    ch.push_back(MakeChannel(d, k - 1, k, "translation", {0, 1}, {0, 0, 0, float(k), 0, 2.0f * k}));
  d.animations.push_back(Animation(ch));
  Ref<TMesh> m = LoadGlb(d);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->bones.size(), 4u);
  EXPECT_EQ(m->anim, 1);
  EXPECT_EQ(m->anim_seqs_last[0], 30);
  const TSurface* a = m->anim_surf_list.First();
  ASSERT_TRUE(a);
  const int b1 = (*a->vert_bone1_no)[0], b2 = (*a->vert_bone2_no)[0], b3 = (*a->vert_bone3_no)[0],
            b4 = (*a->vert_bone4_no)[0];
  EXPECT_EQ(m->bones[static_cast<std::size_t>(b1 - 1)]->name, "j2");
  EXPECT_EQ(m->bones[static_cast<std::size_t>(b2 - 1)]->name, "j4");
  EXPECT_EQ(m->bones[static_cast<std::size_t>(b3 - 1)]->name, "j3");
  EXPECT_EQ(m->bones[static_cast<std::size_t>(b4 - 1)]->name, "j1");
  EXPECT_FLOAT_EQ((*a->vert_weight1)[0], 0.4f);
  EXPECT_FLOAT_EQ((*a->vert_weight4)[0], 0.1f);
  for (auto* w : {a->vert_weight1.get(), a->vert_weight2.get(), a->vert_weight3.get(), a->vert_weight4.get()})
    EXPECT_FLOAT_EQ((*w)[1], 0.25f);
  EXPECT_EQ(m->bones[static_cast<std::size_t>((*a->vert_bone1_no)[2] - 1)]->name, "j3");
  EXPECT_EQ((*a->vert_bone2_no)[2], 0);

  // At the end: vertex 0 at 0.1*(1,0,2) + 0.4*(2,0,4) + 0.2*(3,0,6) + 0.3*(4,0,8),
  // the glTF x,y,z; vertex 1 at the average (2.5, 0, 5).
  m->SetAnimTime(30);
  const float x0 = 0.1f * 1 + 0.4f * 2 + 0.2f * 3 + 0.3f * 4;
  EXPECT_NEAR(a->vert_coords[0], x0, 1e-5f);
  EXPECT_NEAR(a->vert_coords[2], 2 * x0, 1e-5f);
  EXPECT_NEAR(a->vert_coords[3], 2.5f, 1e-5f);
  EXPECT_NEAR(a->vert_coords[5], 5.0f, 1e-5f);
  EXPECT_NEAR(a->vert_coords[6], 3.0f, 1e-5f);
  // Halfway, linear keys give half the way.
  m->SetAnimTime(15);
  EXPECT_NEAR(a->vert_coords[3], 1.25f, 1e-5f);

  // A copy numbers its bones the same way and skins alike.
  Ref<TEntity> copy = m->CopyEntity();
  auto* cm = dynamic_cast<TMesh*>(copy.get());
  ASSERT_TRUE(cm);
  cm->SetAnimTime(30);
  EXPECT_NEAR(cm->anim_surf_list.First()->vert_coords[0], x0, 1e-5f);
}

TEST_F(GltfLoaderTest, StepKeysHoldUntilTheNextKey) {
  gltf::Document d = SkinDocument(2, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
                                  {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  // j1 steps from y = 0 to y = 6 at 10/30 s; j2 goes there linearly.
  d.animations.push_back(Animation({MakeChannel(d, 0, 1, "translation", {0, 10 / 30.0f, 20 / 30.0f}, {0, 0, 0, 0, 6, 0, 0, 6, 0}, "STEP"),
                                    MakeChannel(d, 1, 2, "translation", {0, 10 / 30.0f, 20 / 30.0f}, {0, 0, 0, 0, 6, 0, 0, 6, 0})}));
  Ref<TMesh> m = LoadGlb(d);
  ASSERT_TRUE(m);
  struct Case {
    float frame, step_y, linear_y;
  } cases[] = {{0, 0, 0}, {5.5f, 0, 3.3f}, {9, 0, 5.4f}, {10, 6, 6}, {15, 6, 6}, {20, 6, 6}};
  for (const Case& c : cases) {
    m->SetAnimTime(c.frame);
    EXPECT_NEAR(m->bones[0]->ky, c.step_y, 1e-5f) << c.frame;
    EXPECT_NEAR(m->bones[1]->ky, c.linear_y, 1e-5f) << c.frame;
  }
}

TEST_F(GltfLoaderTest, CubicSplineSampledAtEachFrame) {
  gltf::Document d = SkinDocument(1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  // x from 0 to 1 over one second, leaving with slope 3 and arriving flat:
  // in-tangent, value, out-tangent per key.
  d.animations.push_back(Animation({MakeChannel(d, 0, 1, "translation", {0, 1},
                                                {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, "CUBICSPLINE")}));
  Ref<TMesh> m = LoadGlb(d);
  ASSERT_TRUE(m);
  // Hermite at s: (-2s^3 + 3s^2) + 3(s^3 - 2s^2 + s).
  for (int f : {0, 6, 15, 24, 30}) {
    const float s = f / 30.0f;
    const float expect = (-2 * s * s * s + 3 * s * s) + 3 * (s * s * s - 2 * s * s + s);
    m->SetAnimTime(static_cast<float>(f));
    EXPECT_NEAR(m->bones[0]->kx, expect, 1e-5f) << f;
  }
}

TEST_F(GltfLoaderTest, TwoAnimationsBecomeTwoSequences) {
  gltf::Document d = SkinDocument(2, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
                                  {0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0});
  // "walk": j1 moves to x = 3 over one second. "wave": j2 turns a quarter
  // turn about z over half a second; j1 does nothing there.
  d.animations.push_back(Animation({MakeChannel(d, 0, 1, "translation", {0, 1}, {0, 0, 0, 3, 0, 0})}, "walk"));
  d.animations.push_back(Animation(
      {MakeChannel(d, 0, 2, "rotation", {0, 0.5f}, {0, 0, 0, 1, 0, 0, 0.70710678f, 0.70710678f})}, "wave"));
  Ref<TMesh> m = LoadGlb(d);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->no_seqs, 2);
  EXPECT_EQ(m->anim_seqs_first, (std::vector<int>{0, 0, 31}));
  EXPECT_EQ(m->anim_seqs_last, (std::vector<int>{46, 30, 46}));

  m->Animate(3, 1, 1);
  EXPECT_EQ(m->AnimLength(), 30);
  m->SetAnimTime(30, 1);
  EXPECT_NEAR(m->bones[0]->kx, 3.0f, 1e-5f);
  // In "wave" j1 is at rest, not carried over from "walk".
  m->SetAnimTime(15, 2);
  EXPECT_NEAR(m->bones[0]->kx, 0.0f, 1e-5f);
  // j2's quarter turn about z (glTF +z is the engine's -z; stored as the B3D
  // loader stores rotations: -w, x, y, z of the glTF quaternion).
  EXPECT_NEAR(m->bones[1]->kqw, -0.70710678f, 1e-5f);
  EXPECT_NEAR(m->bones[1]->kqz, 0.70710678f, 1e-5f);
  // The playback commands run over the frames as for a B3D model.
  m->Animate(3, 2, 2);
  for (int i = 0; i < 20; ++i) TAnimation::UpdateAnimations(1);
  EXPECT_EQ(m->Animating(), 0);
  EXPECT_EQ(m->AnimSeq(), 2);
}

TEST_F(GltfLoaderTest, FrameRateCommandSetsTheKeyRateOfLaterLoads) {
  gltf::Document d = SkinDocument(1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  d.animations.push_back(Animation({MakeChannel(d, 0, 1, "translation", {0, 2}, {0, 0, 0, 4, 0, 0})}));
  ASSERT_EQ(TGltfModel::FrameRate(), 30.0f);
  GltfFrameRate(10);
  Ref<TMesh> m = LoadGlb(d);
  GltfFrameRate(30);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->anim_seqs_last[0], 20);
  m->SetAnimTime(5);
  EXPECT_NEAR(m->bones[0]->kx, 1.0f, 1e-5f);

  // Refused rates leave the rate alone and say so.
  struct Log {
    static void Handler(LogLevel level, std::string_view line, void* user) {
      if (level == LogLevel::kError) static_cast<std::string*>(user)->append(line);
    }
  };
  std::string said;
  SetDebugLogHandler(&Log::Handler, &said);
  GltfFrameRate(0);
  GltfFrameRate(std::nanf(""));
  SetDebugLogHandler(&StderrLogHandler);
  EXPECT_EQ(TGltfModel::FrameRate(), 30.0f);
  EXPECT_NE(said.find("GltfFrameRate"), std::string::npos) << said;
}

TEST_F(GltfLoaderTest, FormatComesFromTheContentNotTheName) {
  const gltf::Document d = QuadDocument();
  // A .glb under a B3D name, and glTF text with white space before it.
  Ref<TMesh> a = TModel::LoadAnimMesh(dir_.Write("really_glb.b3d", gltf::Glb(d)));
  Ref<TMesh> b = TModel::LoadAnimMesh(dir_.Write("model.dat", "\n  " + gltf::GltfEmbedded(d)));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->CountVertices(), 4);
  EXPECT_EQ(b->CountVertices(), 4);
  // A B3D file under a glTF name still loads as B3D.
  b3d::Model model;
  model.roots.push_back(MeshNode("b3d", QuadStrip(1)));
  Ref<TMesh> c = TModel::LoadAnimMesh(dir_.Write("b3d.glb", b3d::Write(model)));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "b3d");
  // A missing file gives the cube a missing B3D file gives.
  Ref<TMesh> cube = TModel::LoadAnimMesh(dir_.File("absent.glb"));
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->CountVertices(), 24);
}

TEST_F(GltfLoaderTest, LoadAnimSeqAppendsAGlbAnimation) {
  gltf::Document d = SkinDocument(1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  gltf::Document other = d;
  d.animations.push_back(Animation({MakeChannel(d, 0, 1, "translation", {0, 1}, {0, 0, 0, 1, 0, 0})}));
  other.animations.push_back(Animation({MakeChannel(other, 0, 1, "translation", {0, 0.5f}, {0, 5, 0, 0, 9, 0})}));
  Ref<TMesh> m = LoadGlb(d);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->LoadAnimSeq(dir_.Write("other.glb", gltf::Glb(other))), 1);
  EXPECT_EQ(m->anim_seqs_first[1], 30);
  EXPECT_EQ(m->anim_seqs_last[1], 45);
  m->SetAnimTime(15, 1);
  EXPECT_NEAR(m->bones[0]->ky, 9.0f, 1e-5f);
}

}  // namespace
}  // namespace kestrel::test
