// A freed entity never becomes a parent. Every way of hanging an entity under
// one (each creator, both loaders, a copy, EntityParent with global 0 and 1)
// is refused with an error naming the command; the new entity goes to the
// root, a moved one stays where it was. Then the last handle to the freed
// parent goes and the world is rendered, updated and asked for parents: under
// the sanitizers any pointer left to the freed parent fails here. (Lights need
// the context, and RenderWorld a display, hence a GL suite.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "b3d_writer/b3d_writer.h"
#include "support/entity_fixture.h"
#include "support/render_fixture.h"

namespace kestrel {
namespace {

class FreedParentTest : public test::RenderTest {
 protected:
  void SetUp() override {
    test::RenderTest::SetUp();
    SetDebugLogHandler(
        [](LogLevel level, std::string_view line, void* user) {
          if (level == LogLevel::kError) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
        },
        &errors_);
  }
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    test::RenderTest::TearDown();
  }
  std::vector<std::string> errors_;
};

// One triangle in a B3D file, for the loaders' rows.
std::vector<std::uint8_t> TriangleModel() {
  b3d::Mesh mesh;
  for (int i = 0; i < 3; ++i) {
    b3d::Vertex v;
    v.x = static_cast<float>(i), v.y = static_cast<float>(i % 2), v.z = 0;
    mesh.vertices.push_back(v);
  }
  b3d::TriangleChunk tris;
  tris.triangles.push_back({0, 1, 2});
  mesh.triangle_chunks.push_back(tris);
  b3d::Node root;
  root.name = "tri";
  root.mesh = mesh;
  b3d::Model model;
  model.roots.push_back(root);
  return b3d::Write(model);
}

struct Variant {
  const char* name;
  const char* command;  // what the error line starts with
  // Hangs something under `freed`; returns it. `home` is the live parent an
  // existing entity starts under (its place must not change).
  std::function<Ref<TEntity>(TEntity* freed, TEntity* home, const std::string& model)> attach;
  bool moved;  // an existing entity (stays under `home`) rather than a new one (goes to the root)
};

TEST_F(FreedParentTest, NothingHangsUnderAFreedParent) {
  const std::string model = dir_.Write("tri.b3d", TriangleModel());
  auto existing = [](TEntity* home) {
    Ref<TMesh> c = CreateCube(home);
    PositionEntity(c, 1, 2, 3);
    return c;
  };
  const std::vector<Variant> variants = {
      {"CreatePivot", "CreatePivot", [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> { return CreatePivot(p); }, false},
      {"CreateCamera", "CreateCamera", [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> { return CreateCamera(p); }, false},
      {"CreateLight", "CreateLight", [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> { return CreateLight(2, p); }, false},
      {"CreateSprite", "CreateSprite", [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> { return CreateSprite(p); }, false},
      {"CreateMesh", "CreateMesh", [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> { return CreateMesh(p); }, false},
      // The shapes are made by CreateMesh, which is the name the refusal gives.
      {"CreateCube", "CreateMesh", [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> { return CreateCube(p); }, false},
      {"CreateSphere", "CreateMesh", [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> { return CreateSphere(6, p); },
       false},
      {"LoadMesh", "LoadMesh",
       [](TEntity* p, TEntity*, const std::string& f) -> Ref<TEntity> { return LoadMesh(f, p); }, false},
      {"LoadAnimMesh", "LoadAnimMesh",
       [](TEntity* p, TEntity*, const std::string& f) -> Ref<TEntity> { return LoadAnimMesh(f, p); }, false},
      {"CopyEntity", "CopyEntity",
       [](TEntity* p, TEntity*, auto&) -> Ref<TEntity> {
         Ref<TPivot> src = CreatePivot();
         CreateCube(src);  // a child, so the copy's own subtree is copied too
         return CopyEntity(src, p);
       },
       false},
      {"EntityParent global 0", "EntityParent",
       [&](TEntity* p, TEntity* home, auto&) -> Ref<TEntity> {
         Ref<TEntity> c = existing(home);
         EntityParent(c, p, 0);
         return c;
       },
       true},
      {"EntityParent global 1", "EntityParent",
       [&](TEntity* p, TEntity* home, auto&) -> Ref<TEntity> {
         Ref<TEntity> c = existing(home);
         EntityParent(c, p, 1);
         return c;
       },
       true},
  };

  for (const Variant& v : variants) {
    for (bool freed_child : {false, true}) {  // the freed parent itself, or an entity freed with it
      SCOPED_TRACE(std::string(v.name) + (freed_child ? ", under a freed child" : ""));
      Ref<TCamera> cam = MakeCamera();
      Ref<TPivot> home = CreatePivot();
      PositionEntity(home, -1, 0, 0);
      // Away from the origin, so a new entity placed from the freed parent's
      // matrix shows it.
      Ref<TPivot> doomed = CreatePivot();
      PositionEntity(doomed, 0, 5, 0);
      Ref<TPivot> doomed_child = CreatePivot(doomed);
      FreeEntity(doomed);
      TEntity* target = freed_child ? static_cast<TEntity*>(doomed_child) : doomed;
      const int live_before = TEntity::entity_list.Count();

      errors_.clear();
      FlushDebugLog();  // each variant's refusal is heard, not counted as a repeat of the last
      Ref<TEntity> e = v.attach(target, home, model);
      ASSERT_NE(e, nullptr);
      ASSERT_FALSE(errors_.empty());
      EXPECT_EQ(errors_.back().rfind(std::string(v.command) + ": ", 0), 0u) << errors_.back();
      EXPECT_EQ(target->CountChildren(), 0);
      EXPECT_EQ(e->GetParent(), v.moved ? static_cast<TEntity*>(home) : nullptr);
      EXPECT_GT(TEntity::entity_list.Count(), live_before);
      if (v.moved) { EXPECT_TRUE(test::GlobalPositionNear(e, {0, 2, 3}, 1e-5)); }
      if (!v.moved) { EXPECT_TRUE(test::GlobalPositionNear(e, {0, 0, 0}, 1e-5)); }

      // The last handles to the freed entities go; nothing may still reach them.
      doomed_child = nullptr;
      target = nullptr;
      doomed = nullptr;
      RenderWorld();
      UpdateWorld();
      EXPECT_EQ(e->GetParent(), v.moved ? static_cast<TEntity*>(home) : nullptr);
      EXPECT_EQ(e->Hidden(), 0);
      PositionEntity(e, 1, 1, 1, 1);
      EXPECT_TRUE(test::GlobalPositionNear(e, {1, 1, 1}, 1e-5));
      test::ResetWorld();
    }
  }
}

}  // namespace
}  // namespace kestrel
