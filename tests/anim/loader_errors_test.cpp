// Model files are outside input: whatever they hold, loading either builds a
// model or raises a runtime error, never reads outside the file or an array,
// and after an error leaves every registry, the parent's children and the
// working directory exactly as they were.
#include <filesystem>
#include <functional>

#include "anim_fixtures.h"
#include "material/brush.h"
#include "platform/files.h"
#include "support/image_files.h"

namespace kestrel::test {
namespace {

// A model that uses every chunk kind.
b3d::Model RichModel() {
  b3d::Model model;
  model.textures = {b3d::Texture{"skin.png"}};
  model.brushes = {b3d::Brush{"b", 1, 0.5f, 0.25f, 1, 0, 1, 0, {0}}};
  b3d::Mesh mesh = QuadStrip(2, 0);
  mesh.vertex_flags = 3;
  b3d::Node leaf = BoneNode("leaf", {{4, 1.0f}, {5, 0.5f}});
  leaf.key_chunks = {b3d::KeyChunk{5, {PosKey(0, 1, 2, 3), PosKey(4, 1, 2, 4)}}};
  b3d::Node bone = BoneNode("bone", {{0, 1.0f}, {1, 1.0f}});
  bone.key_chunks = {b3d::KeyChunk{4, {RotKey(0, 1, 0, 0, 0), RotKey(4, 0, 0, 1, 0)}}};
  bone.children.push_back(leaf);
  b3d::Node root = MeshNode("root", mesh);
  root.animation = b3d::Animation{0, 4, 30};
  root.children.push_back(bone);
  model.roots.push_back(root);
  return model;
}

// Nodes nested `depth` levels deep, each with a small mesh.
std::vector<std::uint8_t> Nested(int depth) {
  b3d::Node n = MeshNode("n" + std::to_string(depth - 1), QuadStrip(1));
  for (int i = depth - 2; i >= 0; --i) {
    b3d::Node p = MeshNode("n" + std::to_string(i), QuadStrip(1));
    p.children.push_back(std::move(n));
    n = std::move(p);
  }
  b3d::Model m;
  m.roots.push_back(std::move(n));
  return b3d::Write(m);
}

class LoaderErrorTest : public AnimTest {
 protected:
  // Loads under a parent; on an error checks that nothing changed and
  // returns the message, on success returns "" and leaves the model loaded.
  // in_memory loads through a stream over the bytes instead of a file.
  std::string Try(const std::vector<std::uint8_t>& bytes, Ref<TMesh>* out = nullptr, bool in_memory = false) {
    const std::string file = in_memory ? "" : dir_.Write("case.b3d", bytes);
    const WorldSnapshot before = WorldSnapshot::Take();
    const int children = parent_->CountChildren();
    const std::string cwd = CurrentDir();
    try {
      Ref<TMesh> m;
      if (in_memory) {
        auto s = TStream::FromBytes(bytes, "case.b3d");
        m = TModel::LoadAnimB3D(*s, parent_);
      } else {
        m = TModel::LoadAnimMesh(file, parent_);
      }
      EXPECT_EQ(CurrentDir(), cwd);
      if (out) *out = m;
      return "";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(WorldSnapshot::Take() == before) << e.what();
      EXPECT_EQ(parent_->CountChildren(), children) << e.what();
      EXPECT_EQ(CurrentDir(), cwd) << e.what();
      return e.what();
    }
  }

  void SetUp() override {
    AnimTest::SetUp();
    parent_ = TPivot::CreatePivot();
    dir_.Write("skin.png", EncodePng(Image(8, 8, 4)));
  }

  Ref<TPivot> parent_;
};

TEST_F(LoaderErrorTest, EveryTruncationLoadsOrFailsCleanly) {
  // No texture file behind the name: decoding it once per cut would only
  // slow the sweep down.
  b3d::Model model = RichModel();
  model.textures[0].file = "absent.png";
  const std::vector<std::uint8_t> full = b3d::Write(model);
  Ref<TMesh> whole;
  ASSERT_EQ(Try(full, &whole), "");
  ASSERT_TRUE(whole);
  whole->FreeEntity();

  int failures = 0;
  for (std::size_t cut = 12; cut < full.size(); ++cut) {
    Ref<TMesh> m;
    const std::string error =
        Try(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), &m, true);
    if (!error.empty()) {
      ++failures;
      EXPECT_TRUE(error.find("past end") != std::string::npos || error.find("Unterminated") != std::string::npos)
          << "cut at " << cut << ": " << error;
    } else if (m) {
      m->FreeEntity();
    }
  }
  // Most cuts land inside a record.
  EXPECT_GT(failures, static_cast<int>(full.size()) / 2);
}

TEST_F(LoaderErrorTest, CutInsideAVertexRecordNamesThePlace) {
  std::vector<std::uint8_t> bytes = b3d::Write(RichModel());
  // Cut 6 bytes after the "VRTS" header and its three ints: inside the first vertex.
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find("VRTS");
  ASSERT_NE(at, std::string::npos);
  bytes.resize(at + 8 + 12 + 6);
  const std::string error = Try(bytes);
  EXPECT_NE(error.find("Read past end"), std::string::npos) << error;
  EXPECT_NE(error.find("case.b3d"), std::string::npos) << error;
}

TEST_F(LoaderErrorTest, StructuralFaultsRaiseAClearError) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;  // part of the error text
  };
  auto with = [](const std::function<void(b3d::Model&)>& edit) {
    b3d::Model m = RichModel();
    edit(m);
    return b3d::Write(m);
  };
  const Case cases[] = {
      {"nested 101 levels", Nested(101), "nested deeper than 100 levels"},
      {"triangle index past the vertices", with([](b3d::Model& m) { m.roots[0].mesh->triangle_chunks[0].triangles[1][2] = 8; }),
       "triangle vertex 8 outside the 8 vertices"},
      {"negative triangle index", with([](b3d::Model& m) { m.roots[0].mesh->triangle_chunks[0].triangles[0][0] = -1; }),
       "triangle vertex -1"},
      {"triangles without vertices", with([](b3d::Model& m) { m.roots[0].mesh->vertices.clear(); }), "outside the 0 vertices"},
      {"second root node", with([](b3d::Model& m) { m.roots.push_back(MeshNode("again", QuadStrip(1))); }),
       "a second root node"},
      {"negative frame count", with([](b3d::Model& m) { m.roots[0].animation->frames = -1; }), "frame count -1"},
      {"huge frame count", with([](b3d::Model& m) { m.roots[0].animation->frames = 2000000000; }), "frame count 2000000000"},
  };
  for (const Case& c : cases) {
    const std::string error = Try(c.bytes);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": \"" << error << "\"";
  }
  // 100 levels fit the node table.
  Ref<TMesh> deep;
  EXPECT_EQ(Try(Nested(100), &deep), "");
  ASSERT_TRUE(deep);
  int depth = 1;
  for (TEntity* e = deep; e->CountChildren() > 0; e = e->GetChild(1)) ++depth;
  EXPECT_EQ(depth, 100);
}

TEST_F(LoaderErrorTest, HarmlessBadReferencesAreSkipped) {
  struct Case {
    const char* name;
    std::function<void(b3d::Model&)> edit;
    std::function<void(TMesh*)> check;
  };
  const Case cases[] = {
      {"mesh and triangle brush ids past the list",
       [](b3d::Model& m) {
         m.roots[0].mesh->brush_id = 7;
         m.roots[0].mesh->triangle_chunks[0].brush_id = 1;  // the list has one brush
       },
       [](TMesh* m) {
         EXPECT_EQ(m->GetSurface(1)->brush->name, "");
         EXPECT_FLOAT_EQ(m->brush->green, 1);
       }},
      {"texture id past the list",
       [](b3d::Model& m) { m.brushes[0].texture_ids = {3}; },
       [](TMesh* m) {
         EXPECT_EQ(m->GetSurface(1)->brush->tex[0].get(), nullptr);
         EXPECT_EQ(m->GetSurface(1)->brush->no_texs, 1);
       }},
      {"ten texture ids per brush",
       [](b3d::Model& m) {
         m.brush_texture_count = 10;
         m.brushes[0].texture_ids = {-1, -1, -1, -1, -1, -1, -1, 0, 0, 0};
         m.brushes.push_back(b3d::Brush{"second", 0, 1, 0});
         m.roots[0].mesh->triangle_chunks[0].brush_id = 1;
         m.roots[0].mesh->triangle_chunks.push_back({0, {{0, 1, 2}}});
       },
       [](TMesh* m) {
         ASSERT_EQ(m->CountSurfaces(), 2);
         TBrush* second = m->GetSurface(1)->brush;
         TBrush* first = m->GetSurface(2)->brush;
         EXPECT_EQ(second->name, "second");  // the record after the long one reads right
         EXPECT_FLOAT_EQ(second->green, 1);
         EXPECT_EQ(first->no_texs, 8);
         EXPECT_EQ(first->tex[6].get(), nullptr);
         EXPECT_NE(first->tex[7].get(), nullptr);
       }},
      {"bone influences on vertices that do not exist",
       [](b3d::Model& m) {
         m.roots[0].children[0].influences = {{-3, 1.0f}, {0, 0.75f}, {8, 1.0f}, {1000000, 1.0f}};
       },
       [](TMesh* m) {
         const TSurface* a = m->anim_surf_list.First();
         EXPECT_EQ((*a->vert_bone1_no)[0], 1);
         EXPECT_FLOAT_EQ((*a->vert_weight1)[0], 0.75f);
         EXPECT_EQ((*a->vert_bone1_no)[1], 0);
       }},
      {"key frames outside the animation",
       [](b3d::Model& m) {
         m.roots[0].children[0].key_chunks[0].keys.push_back(RotKey(5, 0, 1, 0, 0));
         m.roots[0].children[0].key_chunks[0].keys.push_back(RotKey(-1, 0, 1, 0, 0));
       },
       [](TMesh* m) {
         const TAnimationKeys& k = *m->bones[0]->keys;
         EXPECT_EQ(k.flags, (std::vector<int>{4, 0, 0, 0, 4}));
       }},
      {"triangles before any mesh, keys before any bone",
       [](b3d::Model&) {},
       [](TMesh*) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b3d::Model model = RichModel();
    c.edit(model);
    Ref<TMesh> m;
    ASSERT_EQ(Try(b3d::Write(model), &m), "");
    ASSERT_TRUE(m);
    c.check(m);
    m->FreeEntity();
  }

  // Chunks that have nowhere to go, and an unknown chunk, in front of the root.
  b3d::ChunkWriter w;
  w.Header();
  w.Begin("TRIS").Int(-1).Int(0).Int(1).Int(2).End();
  w.Begin("KEYS").Int(1).Int(0).Floats({1, 2, 3}).End();
  w.Begin("BONE").Int(0).Float(1).End();
  w.Begin("XTRA").Int(12345).Float(0.5f).End();
  b3d::WriteNode(w, MeshNode("root", QuadStrip(1)));
  // The bone chunk makes a bone outside any node, which takes the root's
  // place: the node after it is a second root.
  EXPECT_NE(Try(w.Finish()).find("a second root node"), std::string::npos);
  Ref<TMesh> m;

  b3d::ChunkWriter w2;
  w2.Header();
  w2.Begin("TRIS").Int(-1).Int(0).Int(1).Int(2).End();
  w2.Begin("KEYS").Int(1).Int(0).Floats({1, 2, 3}).End();
  w2.Begin("XTRA").Int(12345).Float(0.5f).End();
  b3d::WriteNode(w2, MeshNode("root", QuadStrip(1)));
  ASSERT_EQ(Try(w2.Finish(), &m), "");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "root");
  EXPECT_EQ(m->CountTriangles(), 2);
}

TEST_F(LoaderErrorTest, FilesWithoutAMeshRootGiveNullAndLeaveNothing) {
  b3d::Model bone_root;
  bone_root.roots.push_back(BoneNode("bone", {{0, 1}}));
  bone_root.roots[0].children.push_back(MeshNode("mesh", QuadStrip(1)));
  b3d::ChunkWriter header_only;
  header_only.Header();
  for (const auto& bytes : {b3d::Write(bone_root), header_only.Finish()}) {
    const WorldSnapshot before = WorldSnapshot::Take();
    Ref<TMesh> m;
    EXPECT_EQ(Try(bytes, &m), "");
    EXPECT_EQ(m.get(), nullptr);
    EXPECT_TRUE(WorldSnapshot::Take() == before);
    EXPECT_EQ(parent_->CountChildren(), 0);
  }
}

TEST_F(LoaderErrorTest, AnErrorAfterTexturesLoadedTakesThemBackOut) {
  b3d::Model model = RichModel();
  model.roots[0].mesh->triangle_chunks[0].triangles[0][0] = 99;
  const int textures = TTexture::tex_list.Count();
  EXPECT_NE(Try(b3d::Write(model)), "");
  EXPECT_EQ(TTexture::tex_list.Count(), textures);
  // The same model without the fault keeps its texture.
  Ref<TMesh> m;
  EXPECT_EQ(Try(b3d::Write(RichModel()), &m), "");
  EXPECT_EQ(TTexture::tex_list.Count(), textures + 1);
}

TEST_F(LoaderErrorTest, LoadFromAStreamNeedsNoFile) {
  const std::vector<std::uint8_t> bytes = b3d::Write(RichModel());
  auto s = TStream::FromBytes(bytes, "memory");
  Ref<TMesh> m = TModel::LoadAnimB3D(*s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bones.size(), 2u);
  EXPECT_TRUE(s->Eof());
}

}  // namespace
}  // namespace kestrel::test
