// Bad glTF files: whatever they hold, loading either builds a model or raises
// a runtime error naming the file and the fault, and after an error every
// registry, the parent's children and the working directory are as they were.
#include <functional>

#include "gltf_fixtures.h"
#include "platform/files.h"
#include "support/image_files.h"

namespace kestrel::test {
namespace {

// A skinned, textured, animated model: every part the loader reads.
gltf::Document Rich() {
  // Three vertices on two joints: the first two are shared half and half, the third follows joint
  // 1 alone. The fault cases patch the binary data at fixed offsets, so its layout must stay as it
  // is: 36 bytes of positions, 12 of joints, 48 of weights, then the indices at 96.
  gltf::Document d = SkinDocument(2, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
                                  {0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0});
  // The second joint's last key, (0, 0.7071, 0, 0.7071) in x, y, z, w order, is a turn of 90
  // degrees about y.
  d.animations.push_back(Animation({MakeChannel(d, 0, 1, "translation", {0, 1}, {0, 0, 0, 1, 0, 0}),
                                    MakeChannel(d, 1, 2, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0.70710678f, 0, 0.70710678f})}));
  // The material has to land inside the primitive, so it goes in before the three characters that
  // close the primitive, its array and the mesh.
  d.meshes[0].insert(d.meshes[0].size() - 3, ",\"material\":0");
  d.images.push_back("{\"uri\":\"skin.png\"}");
  d.textures.push_back("{\"source\":0}");
  d.materials.push_back("{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}");
  return d;
}

class GltfErrorTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    parent_ = TPivot::CreatePivot();
    // The document names the image by a relative path, so it must lie in the same directory as the
    // model files.
    dir_.Write("skin.png", EncodePng(Image(4, 4, 3)));
  }

  // Loads under the parent. On an error checks that nothing changed and
  // returns the message; on success returns "" (the model stays loaded).
  std::string Try(const std::string& name, const std::vector<std::uint8_t>& bytes, Ref<TMesh>* out = nullptr) {
    const std::string file = dir_.Write(name, bytes);
    // Taken right before the load, so a difference after an error can only come from the load
    // itself.
    const WorldSnapshot before = WorldSnapshot::Take();
    const int children = parent_->CountChildren();
    const std::string cwd = CurrentDir();
    try {
      Ref<TMesh> m = TModel::LoadAnimMesh(file, parent_);
      EXPECT_EQ(CurrentDir(), cwd);
      // The model may be null here even though nothing was thrown, so callers that use it check it
      // first.
      if (out) *out = m;
      return "";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(WorldSnapshot::Take() == before) << e.what();
      EXPECT_EQ(parent_->CountChildren(), children) << e.what();
      EXPECT_EQ(CurrentDir(), cwd) << e.what();
      return e.what();
    }
  }
  // Writes the JSON as a plain .gltf file, with no binary container around it; errors must then
  // name case.gltf.
  std::string TryText(const std::string& json) {
    return Try("case.gltf", std::vector<std::uint8_t>(json.begin(), json.end()));
  }

  Ref<TPivot> parent_;
};

// The baseline for the fault cases: they change one thing each in this document, so their errors
// mean something only while it loads unchanged.
TEST_F(GltfErrorTest, TheRichModelLoads) {
  Ref<TMesh> m;
  ASSERT_EQ(Try("rich.glb", gltf::Glb(Rich()), &m), "");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bones.size(), 2u);
  ASSERT_TRUE(m->GetSurface(1)->brush->tex[0]);
}

TEST_F(GltfErrorTest, FaultsRaiseAnErrorNamingFileAndFault) {
  struct Case {
    const char* name;
    std::function<void(gltf::Document&)> edit;
    const char* message;  // part of the error text
  };
  // Replaces the first match only. A failed assertion leaves just this lambda, not the test, so
  // the case then goes on with an unedited document and fails its message check as well.
  const auto replace = [](std::string& s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
  };
  // Each edit breaks one thing and keeps the rest well formed, so that the load gets as far as the
  // fault named. In the joint case, byte 36 + 4 * 2 = 44 is the first joint of vertex 2, the one
  // that carries its full weight.
  const Case cases[] = {
      {"version 1.0", [](gltf::Document& d) { d.version = "1.0"; }, "version \"1.0\" is not 2.x"},
      {"version 3.0", [](gltf::Document& d) { d.version = "3.0"; }, "is not 2.x"},
      {"required extension", [](gltf::Document& d) { d.extra_top_level = "\"extensionsRequired\":[\"KHR_draco_mesh_compression\"],\"extensionsUsed\":[\"KHR_draco_mesh_compression\"]"; },
       "required extension KHR_draco_mesh_compression"},
      {"accessor past its view",
       [&](gltf::Document& d) { replace(d.accessors[0], "\"count\":3", "\"count\":300"); }, "runs past the end of its buffer view"},
      {"view past its buffer",
       [&](gltf::Document& d) { replace(d.buffer_views[0], "\"byteLength\":36", "\"byteLength\":100000"); },
       "runs past the end of buffer 0"},
      {"index past the vertices",
       // The first index, after 36 + 12 + 48 bytes of positions, joints, weights.
       [](gltf::Document& d) { d.bin[96] = 7; },
       "index 7 past the 3 vertices"},
      {"lines", [&](gltf::Document& d) { replace(d.meshes[0], "\"indices\"", "\"mode\":1,\"indices\""); }, "mode 1 is not a triangle list"},
      {"a fifth weight",
       [&](gltf::Document& d) {
         // Entry 5 is the second weight of vertex 1 in the second set, since 1 * 4 + 1 = 5. That
         // vertex has only two nonzero weights in the first set, so the error is expected for any
         // nonzero weight in the second set, not for a total above four. Adding the data here
         // leaves the earlier offsets alone.
         const int w = d.AddFloats({0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0}, "VEC4");
         const int j = d.AddUints({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, gltf::kUnsignedByte, "VEC4");
         replace(d.meshes[0], "\"POSITION\"", "\"WEIGHTS_1\":" + std::to_string(w) + ",\"JOINTS_1\":" + std::to_string(j) + ",\"POSITION\"");
       },
       "more than 4 weights on vertex 1"},
      {"joint past the skin", [](gltf::Document& d) { d.bin[36 + 4 * 2] = 9; }, "names joint 9 of 2"},
      {"sparse values in a missing view",
       [&](gltf::Document& d) {
         // View 0 exists, so the indices part names a real view and only the values part is at
         // fault.
         replace(d.accessors[0], "\"type\"", "\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":0,\"componentType\":5125},\"values\":{\"bufferView\":99}},\"type\"");
       },
       "sparse values names buffer view 99"},
      {"missing buffer", [](gltf::Document& d) { d.buffer_views[0] = "{\"buffer\":3,\"byteLength\":36}"; }, "names buffer 3"},
      {"child named twice", [](gltf::Document& d) { d.nodes[0] = "{\"name\":\"body\",\"mesh\":0,\"skin\":0,\"children\":[1,1,2]}"; },
       "more than one parent"},
      {"key times backwards",
       [&](gltf::Document& d) {
         // The new index goes in front and the old one becomes the value of an unused key "x":
         // "input":5 would turn into "input":9,"x":5. This keeps the JSON valid without knowing
         // the old number.
         const int t = d.AddFloats({1, 0}, "SCALAR");
         replace(d.animations[0], "\"input\":", "\"input\":" + std::to_string(t) + ",\"x\":");
       },
       "key times out of order"},
      {"unknown interpolation", [&](gltf::Document& d) { replace(d.animations[0], "LINEAR", "BEZIER"); }, "\"BEZIER\""},
      {"huge animation", [&](gltf::Document& d) {
         // Two keys keep the file tiny, but their times lie 1e9 seconds apart, so the limit has to
         // act on the length in frames and not on the number of keys.
         const int t = d.AddFloats({0, 1e9f}, "SCALAR");
         replace(d.animations[0], "\"input\":", "\"input\":" + std::to_string(t) + ",\"x\":");
       },
       "animations longer than 1000000 frames"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case keeps the edits from adding up.
    gltf::Document d = Rich();
    c.edit(d);
    const std::string error = Try("case.glb", gltf::Glb(d));
    // A load that wrongly succeeds returns "", in which no message is found, so it fails here too.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("case.glb"), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(GltfErrorTest, BrokenContainersAndJson) {
  const std::vector<std::uint8_t> glb = gltf::Glb(Rich());
  std::vector<std::uint8_t> v1 = glb;
  // The container's version is the little-endian number at byte 4, after the 4-byte magic.
  v1[4] = 1;
  EXPECT_NE(Try("v1.glb", v1).find("container version 1 is not 2"), std::string::npos);
  std::vector<std::uint8_t> long_json = glb;
  // Bytes 12 to 15 are the first chunk's length; setting the low two to 0xff makes it at least
  // 65535.
  long_json[12] = 0xff, long_json[13] = 0xff;  // JSON chunk longer than the file
  EXPECT_NE(Try("chunk.glb", long_json).find("chunk.glb"), std::string::npos);
  EXPECT_NE(TryText("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"mesh\":").find("case.gltf"), std::string::npos);
  // This parses as JSON but has no asset entry, which glTF requires.
  EXPECT_NE(TryText("{}").find("case.gltf"), std::string::npos);
  EXPECT_NE(TryText("{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":8,\"uri\":\"absent.bin\"}]}")
                .find("absent.bin"),
            std::string::npos);
}

TEST_F(GltfErrorTest, EveryTruncationLoadsOrFailsCleanly) {
  const std::vector<std::uint8_t> full = gltf::Glb(Rich());
  int failures = 0;
  // The first cut leaves an empty file. Later ones end in the header, the JSON or the binary data,
  // and either outcome is accepted as long as an error names the file and leaves the world
  // unchanged.
  for (std::size_t cut = 0; cut < full.size(); cut += 5) {
    Ref<TMesh> m;
    const std::string error =
        Try("cut.glb", std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), &m);
    if (!error.empty()) {
      ++failures;
      EXPECT_NE(error.find("cut.glb"), std::string::npos) << cut << ": " << error;
    } else if (m) {
      // Loaded models stay under the parent, so each is freed before the next cut.
      m->FreeEntity();
    }
  }
  // Guards against a loop that never meets an error and so checks nothing.
  EXPECT_GT(failures, 0);
}

TEST_F(GltfErrorTest, AnImageThatCannotBeDecodedOnlyLosesTheTexture) {
  gltf::Document d = Rich();
  const unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int view = d.AddView(junk, sizeof junk);
  // The image now comes from a buffer view, not from skin.png, and its bytes lack the PNG
  // signature despite the declared type.
  d.images[0] = "{\"bufferView\":" + std::to_string(view) + ",\"mimeType\":\"image/png\"}";
  Ref<TMesh> m;
  ASSERT_EQ(Try("junk_image.glb", gltf::Glb(d), &m), "");
  ASSERT_TRUE(m);
  // The surface keeps its brush; only the texture slot is empty.
  EXPECT_FALSE(m->GetSurface(1)->brush->tex[0]);
}

}  // namespace
}  // namespace kestrel::test
