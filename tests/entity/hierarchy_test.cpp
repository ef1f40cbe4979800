// The scene graph's structure: attaching, re-parenting, copying subtrees,
// freeing them, and the order of registration lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/collision_pair.h"
#include "collision/pick.h"
#include "entity/pivot.h"
#include "support/entity_fixture.h"

namespace kestrel {
namespace {

using test::GlobalPositionNear;
using test::MatNear;
using test::RefLocal;
using test::RefMat;

// Adds nothing to the shared entity fixture; the subclass gives these tests a suite name of their
// own.
class HierarchyTest : public test::EntityTest {};

// Callers may drop the returned handle: a child stays alive through its parent's child list and
// entity_list. Keep the handle when the entity is needed after it has been freed.
Ref<TPivot> Named(const char* name, TEntity* parent = nullptr) {
  Ref<TPivot> p = TPivot::CreatePivot(parent);
  p->NameEntity(name);
  return p;
}

// Reads child_list directly, one level deep and in list order, so a single comparison checks the
// members, their order and the absence of duplicates.
std::vector<std::string> ChildNames(const TEntity* e) {
  std::vector<std::string> names;
  for (TEntity* c : e->child_list) names.push_back(c->EntityName());
  return names;
}

// The same idea for registration lists. Two entities with one name appear twice, which the copy
// tests use to see a source and its copy side by side.
std::vector<std::string> ListNames(const TList<TEntity>& list) {
  std::vector<std::string> names;
  for (TEntity* e : list) names.push_back(e->EntityName());
  return names;
}

// Compares all sixteen elements and goes on after a mismatch, so one run shows the whole
// difference. A tolerance of 0 demands exact equality, which suits matrices that should not have
// been recomputed differently.
void ExpectMatEqual(const TMatrix& a, const TMatrix& b, float tol, const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.grid[i][j], b.grid[i][j], tol) << what << " [" << i << "][" << j << "]";
}

// Sets an entity to the same local transform that a reference RefLocal describes, so l.Matrix()
// times the parent's reference matrix predicts the entity's global matrix.
void SetLocal(TEntity* e, const RefLocal& l) {
  e->PositionEntity(float(l.x), float(l.y), float(l.z));
  e->RotateEntity(float(l.pitch), float(l.yaw), float(l.roll));
  e->ScaleEntity(float(l.sx), float(l.sy), float(l.sz));
}

// --- Attaching ---------------------------------------------------------------

TEST_F(HierarchyTest, ChildrenAreKeptInAttachOrderAndRegistered) {
  Ref<TPivot> root = Named("root");
  Named("a", root);
  Named("b", root);
  Named("c", root);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c"}));
  // The root and its three children; the handles to the children were dropped, so the lists alone
  // keep them alive.
  EXPECT_EQ(TEntity::entity_list.Count(), 4);
  for (TEntity* c : root->child_list) {
    EXPECT_EQ(c->GetParent(), root.get());
    ASSERT_NE(c->link, nullptr);
    EXPECT_EQ(c->link->Value(), c) << "link points at the entity's own entry in entity_list";
  }
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(root->EntityClass(), "Pivot");
}

// --- Re-parenting --------------------------------------------------------------

struct Scene {
  // e starts under old_parent and kid under e, which lets a test see both the moved entity and
  // whether the change reaches its subtree. new_parent starts with no children.
  Ref<TPivot> old_parent, new_parent, e, kid;
};

// Both parents are turned on all three axes but scaled uniformly, 2 and 0.5, so no shear arises
// and scale can be carried over exactly. e keeps local scale 1 and therefore has global scale 2.
// Several tests repeat these numbers by hand, so a change here must be made there too.
Scene MakeScene() {
  Scene s;
  s.old_parent = Named("old");
  s.old_parent->PositionEntity(1, 2, 3);
  s.old_parent->RotateEntity(10, 30, -20);
  s.old_parent->ScaleEntity(2, 2, 2);
  s.new_parent = Named("new");
  s.new_parent->PositionEntity(-4, 5, 1);
  s.new_parent->RotateEntity(-25, 60, 15);
  s.new_parent->ScaleEntity(0.5f, 0.5f, 0.5f);
  s.e = Named("e", s.old_parent);
  s.e->PositionEntity(1, -1, 2);
  s.e->RotateEntity(5, -40, 12);
  s.kid = Named("kid", s.e);
  s.kid->PositionEntity(0, 0, 3);
  return s;
}

TEST_F(HierarchyTest, ReparentGlobalKeepsThePlaceInTheWorld) {
  Scene s = MakeScene();
  // The rotation is carried over as a difference of Euler angles, exact when
  // the new parent only yaws (yaw is applied last); position and scale are
  // exact under any uniformly scaled parent.
  s.new_parent->RotateEntity(0, 60, 0);
  // Copied by value, because the re-parenting below rewrites the matrices in place.
  TMatrix before = s.e->mat;
  TMatrix kid_before = s.kid->mat;
  s.e->EntityParent(s.new_parent, 1);
  EXPECT_EQ(s.e->GetParent(), s.new_parent.get());
  ExpectMatEqual(s.e->mat, before, 2e-4, "e keeps its global matrix");
  ExpectMatEqual(s.kid->mat, kid_before, 2e-4, "its child follows");
  EXPECT_TRUE(s.old_parent->child_list.IsEmpty());
  EXPECT_EQ(ChildNames(s.new_parent), std::vector<std::string>{"e"});
  // The local values changed: the matrix is local composed onto the new parent.
  RefLocal l;
  // Reads back the new local values and composes them onto the new parent independently. This
  // catches a global matrix that was merely left alone while the local fields went stale, an error
  // that would only show at the next refresh.
  l.x = s.e->EntityX(0), l.y = s.e->EntityY(0), l.z = s.e->EntityZ(0);
  l.pitch = s.e->EntityPitch(0), l.yaw = s.e->EntityYaw(0), l.roll = s.e->EntityRoll(0);
  l.sx = s.e->EntityScaleX(0), l.sy = s.e->EntityScaleY(0), l.sz = s.e->EntityScaleZ(0);
  RefMat parent_ref;
  // The parent's matrix is taken from the engine rather than rebuilt, so the check concerns only
  // the step from e's local values to its global matrix.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) parent_ref.g[i][j] = s.new_parent->mat.grid[i][j];
  EXPECT_TRUE(MatNear(s.e->mat, l.Matrix() * parent_ref, 2e-4));
  // The local scale must make up for the parent: 2 / 0.5 = 4.
  EXPECT_NEAR(s.e->EntityScaleX(0), 4, 1e-4) << "global scale 2 under a parent scaled 0.5";
}

// The new parent keeps its pitch and roll here, so the carried-over angles need not reproduce the
// rotation. Only position and scale are checked, not the whole matrix.
TEST_F(HierarchyTest, ReparentGlobalUnderAnyTurnedParentKeepsThePosition) {
  Scene s = MakeScene();
  const float gx = s.e->EntityX(1), gy = s.e->EntityY(1), gz = s.e->EntityZ(1);
  s.e->EntityParent(s.new_parent, 1);
  EXPECT_TRUE(GlobalPositionNear(s.e, {gx, gy, gz}, 1e-4));
  // Local scale 4 under the parent's 0.5 gives the old global 2 again.
  EXPECT_NEAR(s.e->EntityScaleY(1), 2, 1e-5);
}

// With global 0 the old global numbers are stored unchanged as local ones, so the entity jumps to
// wherever the new parent places them. This is neither keeping its old local values nor keeping
// its place in the world.
TEST_F(HierarchyTest, ReparentLocalKeepsTheOldGlobalValuesAsLocal) {
  Scene s = MakeScene();
  // These have to be read before the move, since afterwards the global getters answer for the new
  // place.
  const float gx = s.e->EntityX(1), gy = s.e->EntityY(1), gz = s.e->EntityZ(1);
  const float gp = s.e->EntityPitch(1), gyaw = s.e->EntityYaw(1), gr = s.e->EntityRoll(1);
  s.e->EntityParent(s.new_parent, 0);
  EXPECT_FLOAT_EQ(s.e->EntityX(0), gx);
  EXPECT_FLOAT_EQ(s.e->EntityY(0), gy);
  EXPECT_FLOAT_EQ(s.e->EntityZ(0), gz);
  EXPECT_NEAR(s.e->EntityPitch(0), gp, 1e-5);
  EXPECT_NEAR(s.e->EntityYaw(0), gyaw, 1e-5);
  EXPECT_NEAR(s.e->EntityRoll(0), gr, 1e-5);
  // The former global scale 2 is now local; under the parent's 0.5 the entity ends up at global
  // scale 1.
  EXPECT_FLOAT_EQ(s.e->EntityScaleX(0), 2);
  // It now moves with the new parent.
  RefLocal l;
  l.x = gx, l.y = gy, l.z = gz, l.pitch = gp, l.yaw = gyaw, l.roll = gr, l.sx = l.sy = l.sz = 2;
  RefLocal np;
  // Repeats new_parent's transform from MakeScene, so the expected matrices do not depend on the
  // engine's own matrix for it.
  np.x = -4, np.y = 5, np.z = 1, np.pitch = -25, np.yaw = 60, np.roll = 15, np.sx = np.sy = np.sz = 0.5;
  EXPECT_TRUE(MatNear(s.e->mat, l.Matrix() * np.Matrix(), 2e-4));
  // The kid's local transform is only its offset of 3 along z, so its expected matrix is a chain
  // of three: kid, then e, then the new parent.
  RefLocal k;
  k.z = 3;
  EXPECT_TRUE(MatNear(s.kid->mat, k.Matrix() * l.Matrix() * np.Matrix(), 2e-4)) << "child refreshed";
  s.new_parent->TranslateEntity(1, 0, 0);
  // The reference follows the translation, from x = -4 to -3, while e's local values stay as they
  // were.
  np.x += 1;
  EXPECT_TRUE(MatNear(s.e->mat, l.Matrix() * np.Matrix(), 2e-4)) << "follows the new parent";
}

// Without a parent, local and global values are the same thing, so both modes must leave the
// entity where it was and store its old global position as the local one.
TEST_F(HierarchyTest, ReparentToTheWorld) {
  for (int global : {0, 1}) {
    Scene s = MakeScene();
    TMatrix before = s.e->mat;
    TMatrix kid_before = s.kid->mat;
    const float gz = s.e->EntityZ(1);
    s.e->EntityParent(nullptr, global);
    EXPECT_EQ(s.e->GetParent(), nullptr) << global;
    EXPECT_TRUE(s.old_parent->child_list.IsEmpty()) << global;
    ExpectMatEqual(s.e->mat, before, 2e-4, global ? "to null, global" : "to null, local");
    ExpectMatEqual(s.kid->mat, kid_before, 2e-4, "child");
    EXPECT_FLOAT_EQ(s.e->EntityZ(0), gz) << global;
    // A count of 3 would mean the old parent's child list still held a reference.
    EXPECT_EQ(s.e->RefCount(), 2) << "held by the test and entity_list only";
    // Clears the first round's entities out of the world before the second mode builds its own
    // scene.
    test::ResetWorld();
  }
}

TEST_F(HierarchyTest, ReparentMovesToTheEndOfTheNewChildList) {
  Ref<TPivot> a = Named("a"), b = Named("b");
  Ref<TPivot> x = Named("x", a), y = Named("y", a), z = Named("z", a);
  Named("w", b);
  y->EntityParent(b, 0);
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(ChildNames(b), (std::vector<std::string>{"w", "y"}));
  x->EntityParent(a, 1);  // to the same parent: taken out and appended
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"z", "x"}));
  // Had the entity been appended without first being taken out, the second child-list entry would
  // raise this to 4.
  EXPECT_EQ(x->RefCount(), 3) << "test, entity_list and one child-list entry";
}

// Attaching an entity to itself or to something below it would close a loop that no walk up the
// parents or down the children could leave. The refusal returns 0 and must come before anything is
// changed, so links, local values and matrix are all compared with their state beforehand.
TEST_F(HierarchyTest, ReparentUnderOwnDescendantIsRefused) {
  Ref<TPivot> root = Named("root");
  Ref<TPivot> a = Named("a", root);
  Ref<TPivot> b = Named("b", a);
  Ref<TPivot> c = Named("c", b);
  a->PositionEntity(1, 2, 3);
  a->RotateEntity(10, 20, 30);
  const TMatrix a_mat = a->mat;
  const float apx = a->px, apz = a->pz, arx = a->rx;
  // The casts give the braced list a single element type; it covers the entity itself, its child
  // and its grandchild.
  for (TEntity* target : {static_cast<TEntity*>(a), static_cast<TEntity*>(b), static_cast<TEntity*>(c)}) {
    for (int global : {0, 1}) {
      EXPECT_EQ(a->EntityParent(target, global), 0);
      EXPECT_EQ(a->GetParent(), root.get()) << target->EntityName();
      EXPECT_EQ(ChildNames(root), std::vector<std::string>{"a"});
      EXPECT_EQ(ChildNames(a), std::vector<std::string>{"b"});
      EXPECT_EQ(ChildNames(b), std::vector<std::string>{"c"});
      EXPECT_TRUE(c->child_list.IsEmpty());
      EXPECT_EQ(a->px, apx);
      EXPECT_EQ(a->pz, apz);
      EXPECT_EQ(a->rx, arx);
      // Exact comparison: even detaching and attaching again at the same place could leave
      // rounding differences.
      ExpectMatEqual(a->mat, a_mat, 0, "unchanged");
    }
  }
  // Moving a descendant up is allowed.
  c->EntityParent(root, 1);
  // c leaves b and is appended behind a, because a move always goes to the end of the new child
  // list.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "c"}));
}

// --- Copying -----------------------------------------------------------------

TEST_F(HierarchyTest, CopyDuplicatesTheSubtreeInOrder) {
  Ref<TPivot> root = Named("root");
  Ref<TPivot> a = Named("a", root);
  Named("a1", a);
  Named("a2", a);
  Ref<TPivot> b = Named("b", root);
  Named("b1", b);
  const int before = TEntity::entity_list.Count();
  Ref<TEntity> copy = root->CopyEntity(nullptr);
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_NE(copy.get(), root.get());
  // Six entities become twelve, so each one was copied and registered exactly once.
  EXPECT_EQ(TEntity::entity_list.Count(), 2 * before);
  EXPECT_EQ(copy->EntityName(), "root");
  EXPECT_EQ(copy->EntityClass(), "Pivot");
  EXPECT_NE(dynamic_cast<TPivot*>(copy.get()), nullptr) << "same kind";
  EXPECT_EQ(copy->GetParent(), nullptr);
  EXPECT_EQ(ChildNames(copy), (std::vector<std::string>{"a", "b"}));
  // GetChild counts from 1, so these are the copies of a and b.
  EXPECT_EQ(ChildNames(copy->GetChild(1)), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(ChildNames(copy->GetChild(2)), std::vector<std::string>{"b1"});
  EXPECT_NE(copy->GetChild(1), a.get());
  EXPECT_EQ(copy->GetChild(1)->GetParent(), copy.get());
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b"})) << "source untouched";
  // Each copy needs a link to its own entry; a link taken over from the source would make freeing
  // the copy unlink the wrong entity.
  for (TEntity* e : TEntity::entity_list) EXPECT_EQ(e->link->Value(), e);
}

TEST_F(HierarchyTest, CopyTakesTheTransformAndTheListedFields) {
  Ref<TPivot> src = Named("src");
  src->PositionEntity(1, 2, 3);
  src->RotateEntity(10, 20, 30);
  src->ScaleEntity(2, 3, 4);
  // These four do not form a unit quaternion and do not match the rotation set above, so finding
  // them in the copy shows that they were copied and not worked out again from the angles.
  src->qw = 0.5f, src->qx = 0.1f, src->qy = 0.2f, src->qz = 0.3f;
  src->order = 3;
  src->cull_radius = -7;
  src->radius_x = 2, src->radius_y = 3;
  src->box_x = 1, src->box_y = 2, src->box_z = 3, src->box_w = 4, src->box_h = 5, src->box_d = 6;
  src->obscurer = 1;
  src->HideEntity();
  src->EntityColor(255, 0, 0);
  Ref<TEntity> c = src->CopyEntity();
  EXPECT_EQ(c->px, src->px);
  EXPECT_EQ(c->pz, src->pz);
  EXPECT_EQ(c->rx, src->rx);
  EXPECT_EQ(c->rz, src->rz);
  EXPECT_EQ(c->sy, src->sy);
  EXPECT_EQ(c->qw, 0.5f);
  EXPECT_EQ(c->qz, 0.3f);
  EXPECT_EQ(c->order, 3);
  EXPECT_EQ(c->cull_radius, -7.0f);
  EXPECT_EQ(c->radius_x, 2.0f);
  EXPECT_EQ(c->radius_y, 3.0f);
  EXPECT_EQ(c->box_x, 1.0f);
  EXPECT_EQ(c->box_d, 6.0f);
  EXPECT_EQ(c->obscurer, 1);
  EXPECT_EQ(c->hide, 0) << "a copy of a hidden entity is visible";
  EXPECT_EQ(src->hide, 1);
  ExpectMatEqual(c->mat, src->mat, 0, "same global matrix at the same place");
  ASSERT_NE(c->brush.get(), nullptr);
  // With a shared brush, colouring the copy would recolour the source as well.
  EXPECT_NE(c->brush.get(), src->brush.get()) << "the copy owns its own brush";
}

TEST_F(HierarchyTest, CopyUnderANewParentComposesOntoIt) {
  Ref<TPivot> parent = Named("parent");
  parent->RotateEntity(0, 45, 0);
  Ref<TPivot> child = Named("child", parent);
  RefLocal cl;
  cl.x = 1, cl.y = 2, cl.z = 3, cl.pitch = 10, cl.yaw = 20, cl.roll = 5;
  SetLocal(child, cl);
  // Hidden below the top of the copied tree, to show that the reset of hide is not limited to the
  // entity CopyEntity was called on.
  child->HideEntity();

  Ref<TPivot> holder = Named("holder");
  RefLocal hl;
  hl.x = -5, hl.y = 1, hl.z = 2, hl.pitch = -30, hl.yaw = 100, hl.roll = 10, hl.sx = 2, hl.sy = 2, hl.sz = 2;
  SetLocal(holder, hl);
  Ref<TEntity> copy = parent->CopyEntity(holder);
  EXPECT_EQ(copy->GetParent(), holder.get());
  EXPECT_EQ(ChildNames(holder), std::vector<std::string>{"parent"});
  RefLocal pl;
  pl.yaw = 45;
  EXPECT_TRUE(MatNear(copy->mat, pl.Matrix() * hl.Matrix(), 1e-4));
  TEntity* child_copy = copy->GetChild(1);
  ASSERT_NE(child_copy, nullptr);
  // Global matrices are composed from the innermost level outwards: child, parent, holder. The
  // child's copy must be refreshed through its new ancestors and not keep the source's matrix.
  EXPECT_TRUE(MatNear(child_copy->mat, cl.Matrix() * pl.Matrix() * hl.Matrix(), 1e-4));
  EXPECT_TRUE(GlobalPositionNear(child_copy, test::RefApplyPoint(pl.Matrix() * hl.Matrix(), {1, 2, 3}), 1e-4));
  EXPECT_EQ(child_copy->hide, 0) << "hide is reset all through the copied subtree";
}

TEST_F(HierarchyTest, CopiesJoinTheCollisionAndPickListsOfTheirSource) {
  Ref<TPivot> root = Named("root");
  Ref<TPivot> typed = Named("typed", root);
  Ref<TPivot> pickable = Named("pickable", root);
  Ref<TPivot> plain = Named("plain", root);
  // The type field and the type list are separate records, so the test sets both; the same goes
  // for pick_mode and pick_list below.
  typed->collision_type = 4;
  TCollisionPair::AddToTypeList(typed, 4);
  pickable->pick_mode = 2;
  TPick::pick_list.AddLast(pickable);

  Ref<TEntity> copy = root->CopyEntity();
  TEntity* typed_copy = copy->FindChild("typed");
  TEntity* pick_copy = copy->FindChild("pickable");
  TEntity* plain_copy = copy->FindChild("plain");
  ASSERT_TRUE(typed_copy && pick_copy && plain_copy);
  ASSERT_TRUE(TCollisionPair::type_lists[4]);
  // One entry is the source and the other its copy; the names cannot tell them apart, so the next
  // check looks for the copy by pointer.
  EXPECT_EQ(ListNames(*TCollisionPair::type_lists[4]), (std::vector<std::string>{"typed", "typed"}));
  EXPECT_TRUE(TCollisionPair::type_lists[4]->Contains(typed_copy));
  EXPECT_EQ(typed_copy->collision_type, 4);
  EXPECT_EQ(ListNames(TPick::pick_list), (std::vector<std::string>{"pickable", "pickable"}));
  EXPECT_TRUE(TPick::pick_list.Contains(pick_copy));
  EXPECT_EQ(pick_copy->pick_mode, 2);
  EXPECT_EQ(plain_copy->collision_type, 0);
  EXPECT_EQ(plain_copy->pick_mode, 0);
  // A type's list pointer may be null, so it is tested before use. The plain copy must not have
  // strayed into another type's list.
  for (int t = 0; t < TCollisionPair::kTypeCount; ++t)
    if (t != 4 && TCollisionPair::type_lists[t]) { EXPECT_FALSE(TCollisionPair::type_lists[t]->Contains(plain_copy)); }

  // Freeing the copy takes exactly the copies out again.
  copy->FreeEntity();
  EXPECT_EQ(TCollisionPair::type_lists[4]->Count(), 1);
  EXPECT_EQ(TCollisionPair::type_lists[4]->First(), typed.get());
  EXPECT_EQ(TPick::pick_list.Count(), 1);
  EXPECT_EQ(TPick::pick_list.First(), pickable.get());
}

TEST_F(HierarchyTest, CopyUnderItselfCopiesTheTreeAsItWas) {
  // Copying an entity into its own subtree must not copy the copy being made.
  Ref<TPivot> root = Named("root");
  Ref<TPivot> a = Named("a", root);
  Named("b", root);
  Ref<TEntity> under_self = root->CopyEntity(root);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "root"}));
  EXPECT_EQ(ChildNames(under_self), (std::vector<std::string>{"a", "b"}));
  // Three entities in the source and three in the copy. If the walk had met the growing copy among
  // root's children, the count would be higher.
  EXPECT_EQ(TEntity::entity_list.Count(), 6);

  // The first copy is by now an ordinary child of root, so this time all six entities are copied,
  // which gives the twelve below.
  Ref<TEntity> under_child = root->CopyEntity(a);
  // Source tree at that moment: root{a, b, root{a, b}}; the copy lands in a.
  EXPECT_EQ(ChildNames(a), std::vector<std::string>{"root"});
  EXPECT_EQ(ChildNames(under_child), (std::vector<std::string>{"a", "b", "root"}));
  EXPECT_TRUE(under_child->GetChild(1)->child_list.IsEmpty()) << "a had no children before the copy";
  EXPECT_EQ(ChildNames(under_child->GetChild(3)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(TEntity::entity_list.Count(), 12);
}

// A kind whose copy does its own registration instead of the common steps;
// it still copies its children through CopyChildren.
class BareKind : public TPivot {
 public:
  static Ref<BareKind> Create(TEntity* parent) {
    Ref<BareKind> b = MakeRef<BareKind>();
    b->class_name = "Bare";
    b->AttachNew(parent);
    return b;
  }
  // The copy is attached before RefreshMatrix so that its matrix is composed onto the new parent,
  // and the children come last so that they hang under a copy already in place. Only the name and
  // class are carried over here; the transform is not.
  Ref<TEntity> CopyEntity(TEntity* new_parent) override {
    Ref<BareKind> copy = MakeRef<BareKind>();
    copy->AddParent(new_parent);
    copy->EntityListAdd(entity_list);
    copy->name = name;
    copy->class_name = class_name;
    copy->RefreshMatrix();
    CopyChildren(copy);
    return copy;
  }
};

TEST_F(HierarchyTest, CopyOfACopyMadeTreeKeepsItsChildrenWhateverTheKind) {
  // Copies carry the stamp of the copy that made them; a later copy of their
  // subtree, started by a kind that skips the common copy steps, must still
  // see them as children to copy.
  Ref<TPivot> root = Named("root");
  Ref<BareKind> bare = BareKind::Create(root);
  bare->NameEntity("bare");
  Named("tip", bare);
  Ref<TEntity> first = root->CopyEntity();
  TEntity* bare_copy = first->FindChild("bare");
  ASSERT_NE(bare_copy, nullptr);
  EXPECT_EQ(bare_copy->EntityClass(), "Bare");
  ASSERT_EQ(bare_copy->CountChildren(), 1);
  // The children of bare_copy still carry the stamp of the first copy. If that stamp were taken
  // for the current one, tip would be skipped as part of a copy in progress and this list would be
  // empty.
  Ref<TEntity> second = bare_copy->CopyEntity(nullptr);
  EXPECT_EQ(ChildNames(second), std::vector<std::string>{"tip"});
  // The opposite risk: the new copy sits among the children being walked, so it must be recognised
  // and left out, even though this kind skips the common steps.
  Ref<TEntity> third = bare->CopyEntity(bare);  // into itself, through the bare kind
  EXPECT_EQ(ChildNames(bare), (std::vector<std::string>{"tip", "bare"}));
  EXPECT_EQ(ChildNames(third), std::vector<std::string>{"tip"});
}

// --- Freeing -----------------------------------------------------------------

TEST_F(HierarchyTest, FreeingAParentFreesTheSubtreeEverywhere) {
  Ref<TPivot> keep = Named("keep");
  Ref<TPivot> root = Named("root");
  Ref<TPivot> a = Named("a", root);
  Ref<TPivot> a1 = Named("a1", a);
  Ref<TPivot> b = Named("b", root);
  a1->collision_type = 7;
  TCollisionPair::AddToTypeList(a1, 7);
  b->pick_mode = 1;
  TPick::pick_list.AddLast(b);
  keep->pick_mode = 1;
  TPick::pick_list.AddLast(keep);

  root->FreeEntity();
  EXPECT_EQ(ListNames(TEntity::entity_list), std::vector<std::string>{"keep"});
  EXPECT_EQ(TCollisionPair::type_lists[7]->Count(), 0);
  EXPECT_EQ(ListNames(TPick::pick_list), std::vector<std::string>{"keep"});
  // Freeing must take each entity out of the world completely while the test's handles keep the
  // objects themselves alive, which is what makes these reads valid.
  for (TPivot* e : {root.get(), a.get(), a1.get(), b.get()}) {
    // The handles held here are all that is left, and they stay readable.
    EXPECT_EQ(e->RefCount(), 1) << e->EntityName();
    EXPECT_EQ(e->GetParent(), nullptr) << e->EntityName();
    EXPECT_TRUE(e->child_list.IsEmpty()) << e->EntityName();
    EXPECT_EQ(e->link, nullptr) << e->EntityName();
  }
  EXPECT_EQ(a1->EntityName(), "a1");
  keep->FreeEntity();
}

TEST_F(HierarchyTest, FreeingAChildKeepsTheSiblingsInOrder) {
  Ref<TPivot> root = Named("root");
  for (const char* n : {"a", "b", "c", "d", "e"}) Named(n, root);
  // Positions count from 1 and shift after each removal: child 2 is b, then child 4 of a, c, d, e
  // is e, and child 1 is a. That covers the middle, the end and the front of the list.
  root->GetChild(2)->FreeEntity();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "c", "d", "e"}));
  root->GetChild(4)->FreeEntity();
  root->GetChild(1)->FreeEntity();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(ListNames(TEntity::entity_list), (std::vector<std::string>{"root", "c", "d"}));
  EXPECT_EQ(root->CountChildren(), 2);
}

TEST_F(HierarchyTest, FreeingWhileWalkingTheEntityList) {
  Ref<TPivot> r1 = Named("r1");
  Named("r1a", r1);
  Named("r1b", r1);
  Ref<TPivot> r2 = Named("r2");
  Named("r2a", r2);
  Ref<TPivot> r3 = Named("r3");
  std::vector<std::string> visited;
  // The walk has to survive the removal of the entry it stands on together with the entries right
  // behind it, here r1 with r1a and r1b, and also the removal of the last entry, r3.
  for (TEntity* e : TEntity::entity_list) {
    visited.push_back(e->EntityName());
    if (e->EntityName() == "r1" || e->EntityName() == "r3") e->FreeEntity();
  }
  // r1's children were freed with it, after the walk had passed r1 but before
  // it reached them, so they are skipped.
  EXPECT_EQ(visited, (std::vector<std::string>{"r1", "r2", "r2a", "r3"}));
  EXPECT_EQ(ListNames(TEntity::entity_list), (std::vector<std::string>{"r2", "r2a"}));
}

TEST_F(HierarchyTest, FreeingAChildWhileWalkingItsParentsChildren) {
  Ref<TPivot> root = Named("root");
  for (const char* n : {"a", "b", "c", "d"}) Named(n, root);
  std::vector<std::string> visited;
  for (TEntity* c : root->child_list) {
    visited.push_back(c->EntityName());
    if (c->EntityName() == "b") {
      // The test holds no handle to b, so c must not be used after this call. With b gone the
      // children are a, c, d, which makes child 2 the entry the walk would have reached next.
      c->FreeEntity();
      root->GetChild(2)->FreeEntity();  // "c", ahead of the walk
    }
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "d"}));
}

TEST_F(HierarchyTest, FreeingLeavesEntityListIntactAfterAddingToAnotherList) {
  // EntityListAdd on another ordered list (a kind list) records that list's
  // link; FreeEntity must still leave entity_list, and never unlink the
  // foreign entry from it.
  TList<TEntity> kind_list;
  Ref<TPivot> a = Named("a"), b = Named("b"), c = Named("c");
  // From here b's recorded link belongs to kind_list, so it can no longer serve to find b's entry
  // in entity_list.
  b->EntityListAdd(kind_list);
  c->EntityListAdd(kind_list);
  EXPECT_TRUE(kind_list.Owns(b->link));
  b->FreeEntity();
  EXPECT_EQ(ListNames(TEntity::entity_list), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ListNames(kind_list), (std::vector<std::string>{"b", "c"})) << "the kind removes itself from its own list";
  EXPECT_EQ(b->RefCount(), 2) << "the test and kind_list";
  test::ResetWorld();
  // Resetting the world frees a and c but leaves a list it does not know about untouched.
  EXPECT_EQ(kind_list.Count(), 2);
  kind_list.Clear();
}

// --- Registration order --------------------------------------------------------

TEST_F(HierarchyTest, EntityListAddKeepsOrderLargestFirst) {
  struct Case {
    std::vector<int> orders;    // in creation order
    std::vector<int> expected;  // positions (0-based creation index) in the list
  };
  // For 0, 5, -5, 0, 5, -5 the fives lead with the newest first (4, 1), then the zeros as they
  // arrived (0, 3), then the negatives as they arrived (2, 5).
  const Case cases[] = {
      {{2, 0, -1, 2}, {3, 0, 1, 2}},              // second 2, first 2, 0, -1
      {{0, 0, 0}, {0, 1, 2}},                     // zeros keep arrival order
      {{-1, -1, -1}, {0, 1, 2}},                  // so do equal negatives
      {{1, 1, 1}, {2, 1, 0}},                     // equal positives: newest first
      {{3, 1, 2}, {0, 2, 1}},
      {{-3, -1, -2}, {1, 2, 0}},
      {{-1, 1}, {1, 0}},
      {{0, 5, -5, 0, 5, -5}, {4, 1, 0, 3, 2, 5}},
      {{-2, 0, 3, -2, 0, 3}, {5, 2, 1, 4, 0, 3}},
  };
  for (const Case& c : cases) {
    TList<TEntity> list;
    std::vector<Ref<TPivot>> made;
    for (size_t i = 0; i < c.orders.size(); ++i) {
      made.push_back(TPivot::CreatePivot());
      // Creation has already registered the pivot in entity_list, so the order set here affects
      // only its insertion into the separate list on the next line.
      made.back()->order = c.orders[i];
      made.back()->EntityListAdd(list);
    }
    std::vector<int> got;
    // Translates the list back into creation indexes by comparing pointers, since entities with
    // equal orders could not be told apart by value.
    for (TEntity* e : list)
      for (size_t i = 0; i < made.size(); ++i)
        if (made[i].get() == e) got.push_back(static_cast<int>(i));
    std::string orders;
    for (int o : c.orders) orders += std::to_string(o) + " ";
    EXPECT_EQ(got, c.expected) << "orders " << orders;
    EXPECT_TRUE(list.Owns(made.back()->link)) << "the new link is recorded";
    test::ResetWorld();
    list.Clear();
  }
}

TEST_F(HierarchyTest, EntityListAddRecordsTheEntityListLink) {
  Ref<TPivot> p = TPivot::CreatePivot();
  ASSERT_NE(p->link, nullptr);
  EXPECT_EQ(p->link->Value(), p.get());
  // The only entity in the world is also the last in the list, so its recorded link must be the
  // tail.
  EXPECT_EQ(TEntity::entity_list.LastLink(), p->link);
}

}  // namespace
}  // namespace kestrel
