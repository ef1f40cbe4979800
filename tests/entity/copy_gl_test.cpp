// Every kind's CopyEntity against one table: how much of the common entity
// record it takes over, and the links and per-pass state it always gets new.
// A kind naming the wrong share, or a field left out of the common copy, shows
// here for every kind at once (lights need the context, hence a GL suite).
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "anim/bone.h"
#include "collision/collision_pair.h"
#include "collision/pick.h"
#include "commands/commands.h"
#include "support/graphics_fixture.h"

namespace kestrel {
namespace {

class EntityCopyTest : public test::GraphicsTest {};

// How much of the record a copy takes; each share includes the ones before.
enum Share { kPlacement, kShape, kAppearance, kAnimation };

struct KindCase {
  const char* kind;
  Ref<TEntity> (*make)();
  Share share;
};

// The loader makes bones this way; there is no creator for them.
Ref<TEntity> MakeBone() {
  Ref<TBone> b = MakeRef<TBone>();
  b->AddParent(nullptr);
  b->EntityListAdd(TEntity::entity_list);
  b->RefreshMatrix();
  return b;
}

// Every field of the common record away from its default.
void MoveEveryField(TEntity* e) {
  e->PositionEntity(1, 2, 3);
  e->RotateEntity(10, 20, 30);
  e->ScaleEntity(2, 3, 4);
  e->qw = 0.5f, e->qx = 0.1f, e->qy = 0.2f, e->qz = 0.3f;
  e->NameEntity("src");
  e->order = 3;
  e->HideEntity();
  e->alpha_order = 7;
  e->fade_alpha = 0.5f;
  e->EntityAutoFade(10, 20);
  e->EntityColor(255, 0, 0);
  e->cull_radius = -7;
  e->radius_x = 2, e->radius_y = 3;
  e->box_x = 1, e->box_y = 2, e->box_z = 3, e->box_w = 4, e->box_h = 5, e->box_d = 6;
  e->collision_type = 4;
  TCollisionPair::AddToTypeList(e, 4);
  e->pick_mode = 2;
  e->obscurer = 1;
  TPick::pick_list.AddLast(e);
  e->no_collisions = 1;
  e->collision.emplace_back();
  e->anim = 1;
  e->anim_render = 1;
  e->anim_mode = 2;
  e->anim_time = 5;
  e->anim_speed = 0.5f;
  e->anim_seq = 1;
  e->anim_trans = 3;
  e->anim_dir = -1;
  e->anim_seqs_first = {0, 4};
  e->anim_seqs_last = {10, 8};
  e->no_seqs = 1;
  e->anim_update = 1;
  e->old_x = 4, e->old_y = 5, e->old_z = 6;
}

TEST_F(EntityCopyTest, EveryKindTakesItsShareOfTheRecordAndNewLinks) {
  const std::vector<KindCase> cases = {
      {"Pivot", [] { return Ref<TEntity>(CreatePivot()); }, kShape},
      {"Camera", [] { return Ref<TEntity>(CreateCamera()); }, kShape},
      {"Light", [] { return Ref<TEntity>(CreateLight(2)); }, kShape},
      {"Mesh", [] { return Ref<TEntity>(CreateMesh()); }, kAnimation},
      {"Sprite", [] { return Ref<TEntity>(CreateSprite()); }, kAppearance},
      {"Bone", MakeBone, kPlacement},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Ref<TEntity> src = c.make();
    ASSERT_TRUE(src);
    EXPECT_EQ(src->EntityClass(), c.kind);
    MoveEveryField(src);
    Ref<TPivot> kid = CreatePivot(src);
    kid->NameEntity("kid");
    Ref<TPivot> holder = CreatePivot();

    Ref<TEntity> copy = src->CopyEntity(holder);
    ASSERT_TRUE(copy);
    const TEntity& copy_ref = *copy;
    const TEntity& src_ref = *src;
    EXPECT_EQ(typeid(copy_ref), typeid(src_ref));
    EXPECT_EQ(copy->EntityClass(), c.kind);

    // New links: its own parent, entity_list entry and children.
    EXPECT_EQ(copy->GetParent(), holder.get());
    EXPECT_EQ(holder->GetChild(1), copy.get());
    ASSERT_NE(copy->link, nullptr);
    EXPECT_TRUE(TEntity::entity_list.Owns(copy->link));
    EXPECT_EQ(copy->link->Value(), copy.get());
    ASSERT_EQ(copy->CountChildren(), 1);
    EXPECT_NE(copy->GetChild(1), kid.get());
    EXPECT_EQ(copy->GetChild(1)->EntityName(), "kid");
    EXPECT_EQ(copy->GetChild(1)->GetParent(), copy.get());
    EXPECT_EQ(src->CountChildren(), 1);

    // Taken by every kind: the transform (the holder sits at the origin, so
    // the global matrix is the source's), the name and the order.
    EXPECT_EQ(copy->px, 1.0f);
    EXPECT_EQ(copy->pz, -3.0f);
    EXPECT_EQ(copy->rx, -10.0f);
    EXPECT_EQ(copy->ry, 20.0f);
    EXPECT_EQ(copy->rz, 30.0f);
    EXPECT_EQ(copy->sy, 3.0f);
    EXPECT_EQ(copy->qw, 0.5f);
    EXPECT_EQ(copy->qz, 0.3f);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(copy->mat.grid[i][j], src->mat.grid[i][j]) << i << ", " << j;
    EXPECT_EQ(copy->EntityName(), "src");
    EXPECT_EQ(copy->order, 3);

    // Never taken: visibility, the per-render values, the last collision pass.
    EXPECT_EQ(copy->hide, 0);
    EXPECT_EQ(copy->alpha_order, 0.0f);
    EXPECT_EQ(copy->fade_alpha, 0.0f);
    EXPECT_EQ(copy->no_collisions, 0);
    EXPECT_TRUE(copy->collision.empty());
    // A typed copy starts its sweep history where it stands, not where the
    // source was at its last pass (nor at the origin); an untyped one has none.
    const bool typed = c.share >= kShape;
    ASSERT_EQ(copy->collision_type != 0, typed);
    EXPECT_EQ(copy->old_x, typed ? copy->EntityX(1) : 0.0f);
    EXPECT_EQ(copy->old_z, typed ? copy->EntityZ(1) : 0.0f);
    EXPECT_NE(copy->old_x, src->old_x);

    const bool shape = c.share >= kShape;
    EXPECT_EQ(copy->cull_radius, shape ? -7.0f : 0.0f);
    EXPECT_EQ(copy->radius_x, shape ? 2.0f : 1.0f);
    EXPECT_EQ(copy->radius_y, shape ? 3.0f : 1.0f);
    EXPECT_EQ(copy->box_x, shape ? 1.0f : -1.0f);
    EXPECT_EQ(copy->box_d, shape ? 6.0f : 2.0f);
    EXPECT_EQ(copy->collision_type, shape ? 4 : 0);
    EXPECT_EQ(TCollisionPair::type_lists[4]->Contains(copy), shape);
    EXPECT_EQ(copy->pick_mode, shape ? 2 : 0);
    EXPECT_EQ(copy->obscurer, shape ? 1 : 0);
    EXPECT_EQ(TPick::pick_list.Contains(copy), shape);

    const bool appearance = c.share >= kAppearance;
    ASSERT_TRUE(copy->brush);
    EXPECT_NE(copy->brush.get(), src->brush.get()) << "a copy never shares the brush";
    EXPECT_EQ(copy->brush->green, appearance ? 0.0f : 1.0f);
    EXPECT_EQ(copy->auto_fade, appearance ? 1 : 0);
    EXPECT_EQ(copy->fade_near, appearance ? 10.0f : 0.0f);
    EXPECT_EQ(copy->fade_far, appearance ? 20.0f : 0.0f);

    const bool animation = c.share >= kAnimation;
    EXPECT_EQ(copy->anim, animation ? 1 : 0);
    EXPECT_EQ(copy->anim_render, animation ? 1 : 0);
    EXPECT_EQ(copy->anim_mode, animation ? 2 : 0);
    EXPECT_EQ(copy->anim_time, animation ? 5.0f : 0.0f);
    EXPECT_EQ(copy->anim_speed, animation ? 0.5f : 0.0f);
    EXPECT_EQ(copy->anim_seq, animation ? 1 : 0);
    EXPECT_EQ(copy->anim_trans, animation ? 3 : 0);
    EXPECT_EQ(copy->anim_dir, animation ? -1 : 1);
    EXPECT_EQ(copy->anim_seqs_first, animation ? std::vector<int>({0, 4}) : std::vector<int>{0});
    EXPECT_EQ(copy->anim_seqs_last, animation ? std::vector<int>({10, 8}) : std::vector<int>{0});
    EXPECT_EQ(copy->no_seqs, animation ? 1 : 0);
    EXPECT_EQ(copy->anim_update, animation ? 1 : 0);

    test::ResetWorld();
  }
}

}  // namespace
}  // namespace kestrel
