// The flat commands of the entity core: each forwards its arguments unchanged
// and in order to the method of its first argument, reaching the kind's
// override, and hands the result back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/commands.h"
#include "entity/pivot.h"
#include "support/entity_fixture.h"

namespace kestrel {
namespace {

// The flat commands are tested in two ways. A counting subclass of the pivot shows that copying
// and freeing by command arrive at the virtual overrides, for the entity itself and for its child.
// The other tests compare results: a transform command runs on one pivot and the matching method
// on its twin, and query commands are set beside the method's return value or the field a setter
// changed. Those comparisons mostly use exact equality, since both sides should run the same
// arithmetic on the same input.
class CommandsTest : public test::EntityTest {};

// A kind that counts the calls reaching its overrides.
class CountingPivot : public TPivot {
 public:
  // Counted per class, not per object, so calls made on children by the recursive copy and free
  // are seen too. The values outlive a test, hence the reset before use.
  static inline int frees = 0, copies = 0;
  static Ref<CountingPivot> Create(TEntity* parent = nullptr) {
    Ref<CountingPivot> p = MakeRef<CountingPivot>();
    p->AttachNew(parent);
    return p;
  }
  // Only counts, then leaves the work to the base; the copy of the children must come back through
  // this virtual call to be counted.
  Ref<TEntity> CopyEntity(TEntity* new_parent) override {
    ++copies;
    return TPivot::CopyEntity(new_parent);
  }
  int FreeEntity() override {
    ++frees;
    return TPivot::FreeEntity();
  }
};

TEST_F(CommandsTest, CopyAndFreeReachTheKindsOverride) {
  CountingPivot::frees = CountingPivot::copies = 0;
  Ref<CountingPivot> root = CountingPivot::Create();
  Ref<CountingPivot> child = CountingPivot::Create(root);
  // The command enters the override for root, giving 1, and the base copy then calls it for child,
  // giving 2. A command bound to the base version would miss the first count.
  Ref<TEntity> copy = CopyEntity(root, nullptr);
  EXPECT_EQ(CountingPivot::copies, 2) << "the command and the copy of the child";
  EXPECT_EQ(EntityClass(copy), "Pivot");
  EXPECT_EQ(FreeEntity(root), 0);
  EXPECT_EQ(CountingPivot::frees, 2) << "the command and the child's free through the common clean-up";
  // The handle still held here keeps child alive after the free, so its absence from the registry
  // can be checked on a valid object.
  EXPECT_FALSE(TEntity::entity_list.Contains(child));
}

// Each transform command on one pivot and the method on a twin must agree;
// a swapped or dropped argument shows as a different matrix.
TEST_F(CommandsTest, TransformCommandsForwardArgumentsInOrder) {
  // Both functions share one signature so a single loop can drive every case; a lambda leaves the
  // parameters it does not need unnamed.
  struct Case {
    const char* name;
    std::function<void(TEntity*, TEntity* parent, TEntity* target)> by_command, by_method;
  };
  const Case cases[] = {
      {"PositionEntity", [](TEntity* e, TEntity*, TEntity*) { PositionEntity(e, 1, 2, 3, 1); },
       [](TEntity* e, TEntity*, TEntity*) { e->PositionEntity(1, 2, 3, 1); }},
      {"MoveEntity", [](TEntity* e, TEntity*, TEntity*) { MoveEntity(e, 1, 2, 3); },
       [](TEntity* e, TEntity*, TEntity*) { e->MoveEntity(1, 2, 3); }},
      {"TranslateEntity", [](TEntity* e, TEntity*, TEntity*) { TranslateEntity(e, 1, 2, 3, 1); },
       [](TEntity* e, TEntity*, TEntity*) { e->TranslateEntity(1, 2, 3, 1); }},
      {"ScaleEntity", [](TEntity* e, TEntity*, TEntity*) { ScaleEntity(e, 1, 2, 3, 1); },
       [](TEntity* e, TEntity*, TEntity*) { e->ScaleEntity(1, 2, 3, 1); }},
      {"RotateEntity", [](TEntity* e, TEntity*, TEntity*) { RotateEntity(e, 10, 20, 30, 1); },
       [](TEntity* e, TEntity*, TEntity*) { e->RotateEntity(10, 20, 30, 1); }},
      {"TurnEntity", [](TEntity* e, TEntity*, TEntity*) { TurnEntity(e, 10, 20, 30, 0); },
       [](TEntity* e, TEntity*, TEntity*) { e->TurnEntity(10, 20, 30, 0); }},
      {"PointEntity", [](TEntity* e, TEntity*, TEntity* t) { PointEntity(e, t, 25); },
       [](TEntity* e, TEntity*, TEntity* t) { e->PointEntity(t, 25); }},
      {"EntityParent", [](TEntity* e, TEntity*, TEntity* t) { EntityParent(e, t, 0); },
       [](TEntity* e, TEntity*, TEntity* t) { e->EntityParent(t, 0); }},
  };
  for (const Case& c : cases) {
    // The parent is moved, turned and scaled so that local and global space differ. A lost global
    // flag of 1 then gives another matrix instead of passing unnoticed.
    Ref<TPivot> parent = TPivot::CreatePivot();
    parent->PositionEntity(4, 5, 6);
    parent->RotateEntity(15, 25, 35);
    parent->ScaleEntity(2, 2, 2);
    Ref<TPivot> target = TPivot::CreatePivot();
    target->PositionEntity(-3, 7, 2);
    target->RotateEntity(0, 45, 0);
    // The twins share a parent and get the same starting pose below, so the call under test is the
    // only thing that can set them apart.
    Ref<TPivot> a = TPivot::CreatePivot(parent), b = TPivot::CreatePivot(parent);
    for (TEntity* e : {static_cast<TEntity*>(a), static_cast<TEntity*>(b)}) {
      e->PositionEntity(0.5f, -1, 2);
      e->RotateEntity(5, 6, 7);
    }
    c.by_command(a, parent, target);
    c.by_method(b, parent, target);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(a->mat.grid[i][j], b->mat.grid[i][j]) << c.name << " [" << i << "][" << j << "]";
    // Matters most for EntityParent, where both twins must have moved under target.
    EXPECT_EQ(GetParent(a), b->GetParent()) << c.name;
    test::ResetWorld();
  }
}

// The parent has a different scale on each axis and a rotation about all three, so a command that
// reads the wrong axis or ignores the flag returns a different number.
TEST_F(CommandsTest, QueryCommandsReturnTheMethodsResults) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(1, 2, 3);
  parent->RotateEntity(10, 50, 20);
  parent->ScaleEntity(2, 3, 4);
  Ref<TPivot> e = TPivot::CreatePivot(parent);
  e->PositionEntity(4, 5, 6);
  e->RotateEntity(7, 8, 9);
  e->ScaleEntity(0.5f, 0.25f, 2);
  for (int g : {0, 1}) {
    EXPECT_EQ(EntityX(e, g), e->EntityX(g));
    EXPECT_EQ(EntityY(e, g), e->EntityY(g));
    EXPECT_EQ(EntityZ(e, g), e->EntityZ(g));
    EXPECT_EQ(EntityPitch(e, g), e->EntityPitch(g));
    EXPECT_EQ(EntityYaw(e, g), e->EntityYaw(g));
    EXPECT_EQ(EntityRoll(e, g), e->EntityRoll(g));
    EXPECT_EQ(EntityScaleX(e, g), e->EntityScaleX(g));
    EXPECT_EQ(EntityScaleY(e, g), e->EntityScaleY(g));
    EXPECT_EQ(EntityScaleZ(e, g), e->EntityScaleZ(g));
  }
  // The defaults of the trailing global flags are local.
  EXPECT_EQ(EntityZ(e), 6.0f);
  // These are the values set on e itself; the global ones would also include the parent's rotation
  // and scale.
  EXPECT_EQ(EntityPitch(e), 7.0f);
  EXPECT_EQ(EntityScaleY(e), 0.25f);
  EXPECT_EQ(GetParent(e), parent.get());
  EXPECT_EQ(NameEntity(e, "e"), 0);
  EXPECT_EQ(EntityName(e), "e");
  EXPECT_EQ(EntityClass(e), "Pivot");
  EXPECT_EQ(FindChild(parent, "e"), e.get());
  EXPECT_EQ(CountChildren(parent), 1);
  // Child indices start at 1, so this is the first and only child.
  EXPECT_EQ(GetChild(parent, 1), e.get());
  EXPECT_EQ(HideEntity(parent), 0);
  // Only the parent was hidden, yet the child reports hidden: the state is worked out through the
  // ancestors.
  EXPECT_EQ(e->Hidden(), 1);
  EXPECT_EQ(ShowEntity(parent), 0);
  EXPECT_EQ(e->Hidden(), 0);
  EXPECT_EQ(EntityColor(e, 0, 255, 51), 0);
  // Colours go in as 0 to 255 and are stored as fractions: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(e->brush->blue, 0.2f);
  EXPECT_EQ(EntityAlpha(e, 0.5f), 0);
  EXPECT_EQ(EntityShininess(e, 0.3f), 0);
  EXPECT_EQ(EntityFX(e, 2), 0);
  EXPECT_EQ(EntityBlend(e, 3), 0);
  EXPECT_EQ(EntityAutoFade(e, 1, 2), 0);
  EXPECT_EQ(EntityOrder(e, -2), 0);
  EXPECT_EQ(MeshCullRadius(e, 3), 0);
  // The setters return 0 whatever they were given, so the forwarded values are read back from the
  // fields.
  EXPECT_FLOAT_EQ(e->brush->alpha, 0.5f);
  EXPECT_FLOAT_EQ(e->brush->shine, 0.3f);
  EXPECT_EQ(e->brush->fx, 2);
  EXPECT_EQ(e->brush->blend, 3);
  EXPECT_FLOAT_EQ(e->fade_far, 2);
  EXPECT_EQ(e->order, -2);
  // The command's radius is stored negated: 3 becomes -3.
  EXPECT_FLOAT_EQ(e->cull_radius, -3);
  Ref<TPivot> t = TPivot::CreatePivot();
  t->PositionEntity(-1, 4, 9);
  EXPECT_EQ(DeltaYaw(e, t), e->DeltaYaw(t));
  EXPECT_EQ(DeltaPitch(e, t), e->DeltaPitch(t));
  EXPECT_EQ(EntityDistance(e, t), e->EntityDistance(t));
  // Row 2, column 1 lies off the diagonal, so swapped indices would read grid[1][2] instead.
  EXPECT_EQ(GetMatElement(e, 2, 1), e->mat.grid[2][1]);
  EXPECT_EQ(VectorYaw(1, 0, 0), TVector::VectorYaw(1, 0, 0));
  EXPECT_EQ(VectorPitch(0, 1, 0), TVector::VectorPitch(0, 1, 0));
  Ref<TPivot> made = CreatePivot(e);
  EXPECT_EQ(made->GetParent(), e.get());
  EXPECT_EQ(EntityClass(made), "Pivot");
}

}  // namespace
}  // namespace kestrel
