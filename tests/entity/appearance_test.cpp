// Entity appearance and simple queries: the entity brush setters, texture
// layers, painting, fading, names, visibility, the fixed cull radius and the
// yaw and pitch towards another entity.
#include <gtest/gtest.h>

#include <vector>

#include "entity/pivot.h"
#include "support/entity_fixture.h"
#include "material/brush.h"
#include "material/texture.h"

namespace kestrel {
namespace {

// Adds nothing to the shared entity fixture; it only gives these cases a suite name of their own.
class AppearanceTest : public test::EntityTest {};

// Makes a bare texture with no image behind it. The frame count is the one field set, because
// EntityTexture clamps the requested frame against it.
Ref<TTexture> TextureWithFrames(int frames) {
  Ref<TTexture> t = MakeRef<TTexture>();
  t->no_frames = frames;
  return t;
}

TEST_F(AppearanceTest, ColourAlphaShineAndFxGoToTheEntityBrush) {
  Ref<TPivot> p = TPivot::CreatePivot();
  // Kept as a raw pointer before any setter runs, so the last check can tell a changed brush from
  // a replaced one.
  TBrush* b = p->brush;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(p->EntityColor(255, 128, 0), 0);
  EXPECT_FLOAT_EQ(b->red, 1.0f);
  // Colours are given in 0..255 and stored divided by 255, so 128 becomes about 0.502.
  EXPECT_FLOAT_EQ(b->green, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(b->blue, 0.0f);
  EXPECT_EQ(p->EntityAlpha(0.25f), 0);
  EXPECT_FLOAT_EQ(b->alpha, 0.25f);
  EXPECT_EQ(p->EntityShininess(0.75f), 0);
  EXPECT_FLOAT_EQ(b->shine, 0.75f);
  EXPECT_EQ(p->EntityFX(1 + 16), 0);
  EXPECT_EQ(b->fx, 17);
  EXPECT_EQ(p->brush.get(), b) << "the setters change the brush, they do not replace it";
}

TEST_F(AppearanceTest, EntityTextureLayersAndFrames) {
  struct Step {
    int frames;  // of the texture passed; 0 passes null
    int frame, index;
    // The brush state after this step, including what earlier steps of the same case left behind.
    int want_frame, want_no_texs;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The frame is clamped to 0..frames - 1, so frame 10 of a 4-frame texture gives 3. no_texs
  // becomes index + 1 when that is larger and never shrinks: layer 5 gives 6, and setting layer 1
  // afterwards leaves 6. A null texture has no frame count, so 5 stays 5 while -2 still becomes 0.
  const Case cases[] = {
      {"frame past a one-frame texture", {{1, 5, 2, 0, 3}}},
      {"negative frame", {{1, -1, 0, 0, 1}}},
      {"frame within an animated texture", {{4, 2, 0, 2, 1}}},
      {"frame past an animated texture", {{4, 10, 1, 3, 2}}},
      {"lower layer keeps no_texs", {{1, 0, 5, 0, 6}, {1, 0, 1, 0, 6}}},
      {"one frame for all layers", {{4, 3, 0, 3, 1}, {4, 1, 1, 1, 2}}},
      {"null raises no_texs, clamps only below", {{0, 5, 3, 5, 4}, {0, -2, 0, 0, 4}}},
      {"layer 7 is the last", {{1, 0, 7, 0, 8}}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh pivot, since no_texs only grows and would carry over from the case
    // before.
    Ref<TPivot> p = TPivot::CreatePivot();
    for (const Step& s : c.steps) {
      Ref<TTexture> tex = s.frames ? TextureWithFrames(s.frames) : nullptr;
      EXPECT_EQ(p->EntityTexture(tex, s.frame, s.index), 0);
      EXPECT_EQ(p->brush->tex[s.index].get(), tex.get()) << c.name;
      EXPECT_EQ(p->brush->tex_frame, s.want_frame) << c.name;
      EXPECT_EQ(p->brush->no_texs, s.want_no_texs) << c.name;
    }
    p->FreeEntity();
  }
}

TEST_F(AppearanceTest, EntityTextureOutsideTheEightLayersDoesNothing) {
  Ref<TPivot> p = TPivot::CreatePivot();
  Ref<TTexture> tex = TextureWithFrames(1);
  // Filling layer 0 first gives a known state, no_texs 1 and one extra reference, that the
  // rejected indices below must leave as it is.
  p->EntityTexture(tex, 0, 0);
  for (int index : {8, -1, 100, -100}) {
    EXPECT_EQ(p->EntityTexture(tex, 0, index), 0);
    EXPECT_EQ(p->brush->no_texs, 1) << index;
  }
  EXPECT_EQ(tex->RefCount(), 2) << "held once by the test and once by layer 0";
}

TEST_F(AppearanceTest, EntityTextureReleasesThePreviousTexture) {
  Ref<TPivot> p = TPivot::CreatePivot();
  Ref<TTexture> first = TextureWithFrames(1), second = TextureWithFrames(1);
  // The brush layer holds its own reference. Replacing the texture, or passing null, has to drop
  // that reference, so each count falls from 2 back to 1.
  p->EntityTexture(first, 0, 2);
  EXPECT_EQ(first->RefCount(), 2);
  p->EntityTexture(second, 0, 2);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 2);
  p->EntityTexture(nullptr, 0, 2);
  EXPECT_EQ(second->RefCount(), 1);
  EXPECT_EQ(p->brush->tex[2].get(), nullptr);
}

TEST_F(AppearanceTest, PaintEntityCopiesValuesIntoTheOwnBrush) {
  Ref<TPivot> p = TPivot::CreatePivot();
  TBrush* own = p->brush;
  // Frame 6 differs from the tex_frame of 1 in the brush painted below, so the test can see which
  // one survives. The texture in layer 0 is there to be overwritten by an empty layer.
  p->EntityTexture(TextureWithFrames(8), 6, 0);
  Ref<TBrush> b = MakeRef<TBrush>();
  Ref<TTexture> tex = TextureWithFrames(1);
  b->name = "painted";
  b->red = 0.1f, b->green = 0.2f, b->blue = 0.3f, b->alpha = 0.4f, b->shine = 0.5f;
  b->blend = 3, b->fx = 4, b->no_texs = 2, b->tex_frame = 1;
  b->tex[1] = tex;
  EXPECT_EQ(p->PaintEntity(b), 0);
  EXPECT_EQ(p->brush.get(), own) << "the entity keeps its own brush object";
  EXPECT_EQ(own->name, "painted");
  EXPECT_FLOAT_EQ(own->red, 0.1f);
  EXPECT_FLOAT_EQ(own->green, 0.2f);
  EXPECT_FLOAT_EQ(own->blue, 0.3f);
  EXPECT_FLOAT_EQ(own->alpha, 0.4f);
  EXPECT_FLOAT_EQ(own->shine, 0.5f);
  EXPECT_EQ(own->blend, 3);
  EXPECT_EQ(own->fx, 4);
  EXPECT_EQ(own->no_texs, 2);
  EXPECT_EQ(own->tex[0].get(), nullptr) << "all eight layers are taken, empty ones too";
  EXPECT_EQ(own->tex[1].get(), tex.get()) << "textures are shared";
  EXPECT_EQ(own->tex_frame, 6) << "the frame stays the entity's";
  // Later changes to the given brush do not reach the entity.
  b->red = 0.9f;
  // Clears only the given brush's layer; the entity's layer has its own reference to the texture.
  b->tex[1] = nullptr;
  EXPECT_FLOAT_EQ(own->red, 0.1f);
  EXPECT_EQ(own->tex[1].get(), tex.get());
}

TEST_F(AppearanceTest, AutoFadeSwitchesOn) {
  Ref<TPivot> p = TPivot::CreatePivot();
  EXPECT_EQ(p->auto_fade, 0);
  // One call stores the near and far distances and also turns the flag on.
  EXPECT_EQ(p->EntityAutoFade(10, 50), 0);
  EXPECT_EQ(p->auto_fade, 1);
  EXPECT_FLOAT_EQ(p->fade_near, 10);
  EXPECT_FLOAT_EQ(p->fade_far, 50);
}

TEST_F(AppearanceTest, NamesAndClass) {
  Ref<TPivot> p = TPivot::CreatePivot();
  EXPECT_EQ(p->EntityName(), "");
  EXPECT_EQ(p->EntityClass(), "Pivot");
  // The name holds a character outside ASCII and has to come back byte for byte.
  EXPECT_EQ(p->NameEntity("Gate Ünter"), 0);
  EXPECT_EQ(p->EntityName(), "Gate Ünter");
  p->NameEntity("");
  EXPECT_EQ(p->EntityName(), "");
}

// Hidden() is 1 when the entity or some ancestor has its own hide flag set. The tree is a parent
// with two children, one of which has a grandchild.
TEST_F(AppearanceTest, HiddenLooksAtTheAncestors) {
  Ref<TPivot> parent = TPivot::CreatePivot();
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  Ref<TPivot> grandchild = TPivot::CreatePivot(child);
  Ref<TPivot> other = TPivot::CreatePivot(parent);
  struct Step {
    const char* what;
    TEntity* e;
    bool hide;
    int parent_h, child_h, grandchild_h, other_h;
  };
  // The steps build on each other, so their order matters. For example, showing the grandchild
  // while child is still hidden leaves it hidden, and only showing child brings it back.
  const Step steps[] = {
      {"hide parent", parent, true, 1, 1, 1, 1},
      {"show parent", parent, false, 0, 0, 0, 0},
      {"hide grandchild", grandchild, true, 0, 0, 1, 0},
      {"hide parent again", parent, true, 1, 1, 1, 1},
      {"show parent, grandchild still hidden", parent, false, 0, 0, 1, 0},
      {"hide child", child, true, 0, 1, 1, 0},
      {"show grandchild", grandchild, false, 0, 1, 1, 0},
      {"show child", child, false, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.hide ? s.e->HideEntity() : s.e->ShowEntity(), 0);
    EXPECT_EQ(parent->Hidden(), s.parent_h) << s.what;
    EXPECT_EQ(child->Hidden(), s.child_h) << s.what;
    EXPECT_EQ(grandchild->Hidden(), s.grandchild_h) << s.what;
    EXPECT_EQ(other->Hidden(), s.other_h) << s.what;
  }
  // After the last step every flag is clear, so a child flag of 1 here could only come from this
  // call.
  parent->HideEntity();
  EXPECT_EQ(child->hide, 0) << "hiding a parent leaves the children's own flags";
}

TEST_F(AppearanceTest, MeshCullRadiusStoresTheNegatedRadius) {
  Ref<TPivot> p = TPivot::CreatePivot();
  EXPECT_EQ(p->MeshCullRadius(5), 0);
  EXPECT_FLOAT_EQ(p->cull_radius, -5);
  // Negating zero may give -0.0, which compares equal to 0.0.
  p->MeshCullRadius(0);
  EXPECT_EQ(p->cull_radius, 0.0f);
}

TEST_F(AppearanceTest, EntityOrderDoesNotMoveAnEntityInTheList) {
  Ref<TPivot> a = TPivot::CreatePivot(), b = TPivot::CreatePivot();
  EXPECT_EQ(b->EntityOrder(5), 0);
  EXPECT_EQ(b->order, 5);
  // The order value is stored, but entity_list stays in creation order. Cameras differ: their own
  // list is sorted by order.
  EXPECT_EQ(TEntity::entity_list.First(), a.get());
  EXPECT_EQ(TEntity::entity_list.Last(), b.get());
}

TEST_F(AppearanceTest, DeltaYawAndPitchTowardsATarget) {
  Ref<TPivot> from = TPivot::CreatePivot();
  Ref<TPivot> to = TPivot::CreatePivot();
  struct Case {
    float x, y, z;
    float yaw, pitch;
  };
  // Yaw is minus the angle of the horizontal offset from +z towards +x, and pitch is negative for
  // a target above. For (3, 4, 0) the horizontal distance is 3 and the height 4, so the pitch is
  // -atan(4 / 3), about -53.13 degrees.
  const Case cases[] = {
      {1, 0, 0, -90, 0},   {0, 1, 1, 0, -45}, {0, 0, 5, 0, 0},     {-1, 0, 0, 90, 0},
      {0, -1, 1, 0, 45},   {1, 0, 1, -45, 0}, {3, 4, 0, -90, -53.130102f},
  };
  // The same directions from the origin and from somewhere else.
  for (const float origin : {0.0f, 1.0f}) {
    // The second round starts from (5, -2, 7); the angles must depend on the difference between
    // the positions alone.
    const float ox = 5 * origin, oy = -2 * origin, oz = 7 * origin;
    from->PositionEntity(ox, oy, oz);
    for (const Case& c : cases) {
      to->PositionEntity(ox + c.x, oy + c.y, oz + c.z);
      EXPECT_NEAR(from->DeltaYaw(to), c.yaw, 1e-4) << c.x << "," << c.y << "," << c.z << " from " << ox;
      EXPECT_NEAR(from->DeltaPitch(to), c.pitch, 1e-4) << c.x << "," << c.y << "," << c.z << " from " << ox;
    }
  }
  from->PositionEntity(0, 0, 0);
  // The entity's own rotation is not subtracted.
  from->RotateEntity(30, 70, 10);
  // The target is straight along global +z, so both angles are 0 although the entity itself is
  // turned.
  to->PositionEntity(0, 0, 5);
  EXPECT_NEAR(from->DeltaYaw(to), 0, 1e-5);
  EXPECT_NEAR(from->DeltaPitch(to), 0, 1e-5);
  // Global positions, through parents.
  Ref<TPivot> parent = TPivot::CreatePivot();
  parent->PositionEntity(10, 0, 0);
  parent->RotateEntity(0, 90, 0);
  Ref<TPivot> child = TPivot::CreatePivot(parent);
  child->PositionEntity(0, 0, 10);  // yaw 90 takes local +z to global -x: the world origin
  Ref<TPivot> far = TPivot::CreatePivot();
  far->PositionEntity(0, 0, 7);
  // Had the local position (0, 0, 10) been used, the target would lie 3 units towards -z and the
  // yaw would be 180 instead of 0.
  EXPECT_NEAR(child->DeltaYaw(far), 0, 1e-4);
  far->PositionEntity(-4, 0, 0);
  EXPECT_NEAR(child->DeltaYaw(far), 90, 1e-4);
}

}  // namespace
}  // namespace kestrel
