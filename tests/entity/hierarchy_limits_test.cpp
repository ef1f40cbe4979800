// Hierarchies at their limits: a chain of a million levels built, moved,
// copied, searched and freed without running out of call stack; destruction
// of a long chain held only by its child lists; the remembered Hidden()
// answers against a plain walk up the parents; and the order the iterative
// walks visit a branched tree in, which must stay the recursive pre-order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/bone.h"
#include "b3d_writer/b3d_writer.h"
#include "commands/commands.h"
#include "support/entity_fixture.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

class HierarchyLimitsTest : public test::EntityTest {};

constexpr int kDeep = 1'000'000;

// The entity `levels` steps down the first-child line below `e`, or null.
TEntity* Descend(TEntity* e, int levels) {
  for (int i = 0; i < levels && e; ++i) e = e->GetChild(1);
  return e;
}

int ChainLength(TEntity* e) {
  int n = 0;
  for (; e; e = e->GetChild(1)) ++n;
  return n;
}

TEST_F(HierarchyLimitsTest, MillionLevelChainIsBuiltMovedCopiedSearchedAndFreed) {
  Ref<TPivot> root = CreatePivot();
  TEntity* leaf = root;
  for (int i = 1; i < kDeep; ++i) leaf = CreatePivot(leaf);  // each level in its parent's place
  NameEntity(leaf, "leaf");
  ASSERT_EQ(TEntity::entity_list.Count(), kDeep);

  // Moving the root refreshes every level.
  PositionEntity(root, 3, 4, 5);
  EXPECT_FLOAT_EQ(EntityX(leaf, 1), 3);
  EXPECT_FLOAT_EQ(EntityZ(leaf, 1), 5);
  TEntity* middle = Descend(root, kDeep / 2);
  ASSERT_NE(middle, nullptr);
  EXPECT_FLOAT_EQ(EntityY(middle, 1), 4);

  EXPECT_EQ(FindChild(root, "leaf"), leaf);
  EXPECT_EQ(FindChild(root, "nowhere"), nullptr);
  EXPECT_EQ(CountChildren(root), 1);
  EXPECT_EQ(TEntity::CountAllChildren(root), kDeep - 1);
  int counted = 0;
  EXPECT_EQ(root->GetChildFromAll(kDeep - 1, counted), leaf);

  // Every level asked in list order, top first, as a render pass asks its
  // meshes: a walk to the root for each would be half a million million steps.
  HideEntity(middle);
  int hidden = 0;
  for (TEntity* e : TEntity::entity_list) hidden += e->Hidden();
  EXPECT_EQ(hidden, kDeep - kDeep / 2);
  EXPECT_EQ(leaf->Hidden(), 1);
  ShowEntity(middle);
  HideEntity(root);
  EXPECT_EQ(leaf->Hidden(), 1);
  ShowEntity(root);
  EXPECT_EQ(leaf->Hidden(), 0);

  Ref<TEntity> copy = CopyEntity(root);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(TEntity::entity_list.Count(), 2 * kDeep);
  EXPECT_EQ(ChainLength(copy), kDeep);
  TEntity* copied_leaf = FindChild(copy, "leaf");
  ASSERT_NE(copied_leaf, nullptr);
  EXPECT_NE(copied_leaf, leaf);
  PositionEntity(copy, -1, 0, 0);
  EXPECT_FLOAT_EQ(EntityX(copied_leaf, 1), -1);
  EXPECT_FLOAT_EQ(EntityX(leaf, 1), 3);

  FreeEntity(copy);
  EXPECT_EQ(TEntity::entity_list.Count(), kDeep);
  EXPECT_EQ(copy->CountChildren(), 0);
  FreeEntity(root);
  EXPECT_TRUE(TEntity::entity_list.IsEmpty());
  EXPECT_TRUE(root->Freed());
  EXPECT_EQ(CountChildren(root), 0);
}

// The other walks over a whole hierarchy, on one chain of bones with a mesh
// at the bottom: a collision type given to the tree, the bone list a mesh
// copy builds, and collapsing a model into one mesh.
TEST_F(HierarchyLimitsTest, MillionLevelChainTakesATypeListsItsBonesAndCollapses) {
  Ref<TMesh> top = CreateMesh();
  TEntity* last = top;
  for (int i = 1; i < kDeep; ++i) {
    Ref<TBone> bone = MakeRef<TBone>();
    bone->AddParent(last);
    bone->EntityListAdd(TEntity::entity_list);  // as the loader registers its bones
    last = bone;
  }
  PositionEntity(Descend(top, 10), 2, 0, 0);
  Ref<TMesh> bottom = CreateMesh(last);
  TSurface* s = CreateSurface(bottom);
  AddVertex(s, 0, 0, 0);
  AddVertex(s, 1, 0, 0);
  AddVertex(s, 0, 1, 0);
  AddTriangle(s, 0, 1, 2);

  EntityType(top, 7, 1);
  EXPECT_EQ(GetEntityType(bottom), 7);
  EXPECT_EQ(GetEntityType(Descend(top, kDeep / 2)), 7);

  std::vector<Ref<TBone>> bones;
  int count = 0;
  TMesh::CopyBonesList(top, bones, count);
  ASSERT_EQ(count, kDeep - 1);
  ASSERT_EQ(bones.size(), static_cast<std::size_t>(kDeep - 1));
  EXPECT_EQ(bones.front().get(), top->GetChild(1));
  EXPECT_EQ(bones.back().get(), last);
  bones.clear();

  // The triangle, moved by the level that was positioned.
  Ref<TMesh> flat = top->CollapseAnimMesh();
  ASSERT_NE(flat, nullptr);
  ASSERT_EQ(CountSurfaces(flat), 1);
  TSurface* merged = GetSurface(flat, 1);
  ASSERT_EQ(CountTriangles(merged), 1);
  EXPECT_FLOAT_EQ(VertexX(merged, 1), 3);
  FreeEntity(top);
  FreeEntity(flat);
  EXPECT_TRUE(TEntity::entity_list.IsEmpty());
}

// Entities outside the world (as the loader holds them before registering)
// live only through their parent's child list: dropping the root releases a
// million levels through the destructors.
TEST_F(HierarchyLimitsTest, MillionLevelChainHeldOnlyByChildListsIsDestroyed) {
  int deleted = 0;
  SetDebugLogLevel(LogLevel::kDebug);
  SetDebugLogHandler(
      [](LogLevel, std::string_view line, void* user) {
        if (line == "Del TPivot") ++*static_cast<int*>(user);
      },
      &deleted);
  {
    Ref<TPivot> root = MakeRef<TPivot>();
    TEntity* e = root;
    for (int i = 1; i < kDeep; ++i) {
      Ref<TPivot> c = MakeRef<TPivot>();
      c->AddParent(e);
      e = c;
    }
  }
  SetDebugLogHandler(&StderrLogHandler);
  SetDebugLogLevel(LogLevel::kInfo);
  EXPECT_EQ(deleted, kDeep);
}

// The remembered answers must follow every change that can alter them.
TEST_F(HierarchyLimitsTest, HiddenFollowsHidesShowsParentsAndFrees) {
  Ref<TPivot> a = CreatePivot();
  Ref<TPivot> b = CreatePivot(a);
  Ref<TPivot> c = CreatePivot(b);
  Ref<TPivot> d = CreatePivot();
  std::vector<Ref<TEntity>> all{a, b, c, d};

  auto plain = [](const TEntity* e) {
    for (; e; e = e->parent)
      if (e->hide == 1) return 1;
    return 0;
  };
  auto expect_all = [&](const char* step) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      // Twice: the first answer is worked out, the second remembered.
      EXPECT_EQ(all[i]->Hidden(), plain(all[i])) << step << ", entity " << i;
      EXPECT_EQ(all[i]->Hidden(), plain(all[i])) << step << ", entity " << i << ", again";
    }
  };

  struct Step {
    const char* what;
    void (*apply)(std::vector<Ref<TEntity>>&);
  };
  const Step steps[] = {
      {"nothing hidden", [](auto&) {}},
      {"middle hidden", [](auto& v) { HideEntity(v[1]); }},
      {"top hidden too", [](auto& v) { HideEntity(v[0]); }},
      {"middle shown", [](auto& v) { ShowEntity(v[1]); }},
      {"top shown", [](auto& v) { ShowEntity(v[0]); }},
      {"other root hidden", [](auto& v) { HideEntity(v[3]); }},
      {"bottom moved under the hidden root", [](auto& v) { EntityParent(v[2], v[3]); }},
      {"middle moved under the bottom", [](auto& v) { EntityParent(v[1], v[2]); }},
      {"bottom back at the world root", [](auto& v) { EntityParent(v[2], nullptr, 1); }},
      {"new child of the hidden root", [](auto& v) { v.push_back(CreatePivot(v[3])); }},
      {"copy of the hidden root", [](auto& v) { v.push_back(CopyEntity(v[3])); }},
      {"copy under the hidden root", [](auto& v) { v.push_back(CopyEntity(v[0], v[3])); }},
      {"hidden root freed", [](auto& v) { FreeEntity(v[3]); }},
  };
  for (const Step& s : steps) {
    s.apply(all);
    expect_all(s.what);
  }
}

// A branched tree with a name used twice: the walks must keep the pre-order
// of a recursive walk (FindChild's "first" and GetChildFromAll's numbering
// depend on it), and a copy must register its entities in that order too.
TEST_F(HierarchyLimitsTest, WalksKeepDepthFirstPreOrder) {
  //  root
  //  ├─ a
  //  │  ├─ a1 ("twin")
  //  │  │  └─ a1x
  //  │  └─ a2
  //  └─ b ("twin")
  //     └─ b1
  Ref<TPivot> root = CreatePivot();
  auto make = [](TEntity* parent, const char* name) {
    Ref<TPivot> p = CreatePivot(parent);
    NameEntity(p, name);
    return p;
  };
  Ref<TPivot> a = make(root, "a");
  Ref<TPivot> a1 = make(a, "twin");
  Ref<TPivot> a1x = make(a1, "a1x");
  Ref<TPivot> a2 = make(a, "a2");
  Ref<TPivot> b = make(root, "twin");
  Ref<TPivot> b1 = make(b, "b1");
  const std::vector<TEntity*> pre_order{a, a1, a1x, a2, b, b1};

  EXPECT_EQ(FindChild(root, "twin"), a1.get());
  EXPECT_EQ(FindChild(b, "b1"), b1.get());
  EXPECT_EQ(FindChild(a1x, "a1x"), nullptr);  // descendants only
  EXPECT_EQ(TEntity::CountAllChildren(root), 6);
  EXPECT_EQ(TEntity::CountAllChildren(a), 3);
  for (int i = 1; i <= 6; ++i) {
    int counted = 0;
    EXPECT_EQ(root->GetChildFromAll(i, counted), pre_order[static_cast<std::size_t>(i - 1)]) << i;
  }
  int counted = 0;
  EXPECT_EQ(root->GetChildFromAll(7, counted), nullptr);
  EXPECT_EQ(counted, 6);

  const int before = TEntity::entity_list.Count();
  Ref<TEntity> copy = CopyEntity(root);
  std::vector<std::string> registered;
  for (TList<TEntity>::Link* l = TEntity::entity_list.LastLink(); l && l->Value() != copy; l = l->PrevLink())
    registered.insert(registered.begin(), l->Value()->name);
  EXPECT_EQ(TEntity::entity_list.Count(), before + 7);
  EXPECT_EQ(registered, (std::vector<std::string>{"a", "twin", "a1x", "a2", "twin", "b1"}));
  ASSERT_EQ(CountChildren(copy), 2);
  EXPECT_EQ(GetChild(copy, 1)->name, "a");
  EXPECT_EQ(CountChildren(GetChild(copy, 1)), 2);
}

// A copy placed inside its own source copies the tree as it was before.
TEST_F(HierarchyLimitsTest, CopyUnderItsOwnSourceCopiesTheTreeOnce) {
  Ref<TPivot> root = CreatePivot();
  Ref<TPivot> mid = CreatePivot(root);
  Ref<TPivot> low = CreatePivot(mid);
  Ref<TEntity> copy = CopyEntity(root, low);
  EXPECT_EQ(copy->GetParent(), low.get());
  EXPECT_EQ(TEntity::CountAllChildren(copy), 2);
  EXPECT_EQ(TEntity::entity_list.Count(), 6);
}

// A mesh copied below the top of a copy lists its bones after its children
// exist, as a mesh copied on its own does.
TEST_F(HierarchyLimitsTest, MeshCopiedInsideATreeListsItsCopiedBones) {
  b3d::Node bone;
  bone.name = "bone";
  bone.bone = true;
  bone.influences = {{0, 1.0f}};
  b3d::Node root;
  root.name = "body";
  b3d::Mesh mesh;
  for (int i = 0; i < 3; ++i) {
    b3d::Vertex v;
    v.x = static_cast<float>(i), v.y = static_cast<float>(i % 2), v.z = 0;
    mesh.vertices.push_back(v);
  }
  b3d::TriangleChunk tris;
  tris.triangles.push_back({0, 1, 2});
  mesh.triangle_chunks.push_back(tris);
  root.mesh = mesh;
  root.animation = b3d::Animation{0, 2, 30};
  root.children.push_back(bone);
  b3d::Model model;
  model.roots.push_back(root);
  test::TempDir dir;
  Ref<TPivot> holder = CreatePivot();
  Ref<TPivot> deeper = CreatePivot(holder);
  Ref<TMesh> body = LoadAnimMesh(dir.Write("boned.b3d", b3d::Write(model)), deeper);
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->bones.size(), 1u);

  Ref<TEntity> copy = CopyEntity(holder);
  auto* body_copy = dynamic_cast<TMesh*>(FindChild(copy, "body"));
  ASSERT_NE(body_copy, nullptr);
  ASSERT_EQ(body_copy->bones.size(), 1u);
  EXPECT_NE(body_copy->bones[0].get(), body->bones[0].get());
  EXPECT_EQ(body_copy->bones[0]->GetParent(), body_copy);
}

}  // namespace
}  // namespace kestrel
