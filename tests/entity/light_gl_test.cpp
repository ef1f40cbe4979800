#include "entity/light.h"

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/graphics_fixture.h"

namespace kestrel {
namespace {

using test::GraphicsTest;

class LightTest : public GraphicsTest {
 protected:
  static std::array<float, 4> LightValue(int slot, GLenum pname) {
    std::array<float, 4> v{};
    glGetLightfv(LightEnum(slot), pname, v.data());
    return v;
  }
  static float LightScalar(int slot, GLenum pname) { return LightValue(slot, pname)[0]; }
  static bool SlotOn(int slot) { return glIsEnabled(LightEnum(slot)) == GL_TRUE; }

  // What a camera leaves for the lights: modelview mode, identity view.
  static void IdentityView() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  // One render's worth of light placement, in list order.
  static void UpdateAll() {
    for (TLight* l : TLight::light_list) l->Update();
  }
};

void ExpectVec4(const std::array<float, 4>& got, std::array<float, 4> want, float tol = 1e-5f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

TEST_F(LightTest, CreateLightTakesTheNextSlotWithItsKindsSettings) {
  Ref<TLight> dir = CreateLight(1);
  Ref<TLight> point = CreateLight(2);
  Ref<TLight> spot = CreateLight(3);
  EXPECT_EQ(EntityClass(dir), "Light");
  EXPECT_EQ(TLight::no_lights, 3);
  EXPECT_EQ(TLight::light_list.Count(), 3);
  EXPECT_TRUE(TEntity::entity_list.Contains(spot));
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_TRUE(SlotOn(slot)) << slot;
    ExpectVec4(LightValue(slot, GL_SPECULAR), {1, 1, 1, 1});
  }
  EXPECT_FALSE(SlotOn(3));
  EXPECT_FLOAT_EQ(LightScalar(0, GL_CONSTANT_ATTENUATION), 1);  // OpenGL's default kept
  EXPECT_FLOAT_EQ(LightScalar(1, GL_CONSTANT_ATTENUATION), 0);
  EXPECT_FLOAT_EQ(LightScalar(2, GL_CONSTANT_ATTENUATION), 0);
  EXPECT_FLOAT_EQ(LightScalar(1, GL_SPOT_EXPONENT), 0);
  EXPECT_FLOAT_EQ(LightScalar(2, GL_SPOT_EXPONENT), 10);
  // Defaults of a new light.
  EXPECT_EQ(spot->light_type, 3);
  EXPECT_FLOAT_EQ(spot->range, 0.001f);
  EXPECT_EQ(spot->red, 1.0f);
  EXPECT_EQ(spot->outer_ang, 45.0f);
  EXPECT_EQ(spot->inner_ang, 0.0f);
}

TEST_F(LightTest, NinthLightIsRefusedAndAFreedSlotIsReused) {
  std::vector<Ref<TLight>> lights;
  for (int i = 0; i < 8; ++i) {
    lights.push_back(CreateLight(2));
    ASSERT_NE(lights.back(), nullptr) << i;
  }
  const int entities = TEntity::entity_list.Count();
  EXPECT_EQ(CreateLight(1), nullptr);
  EXPECT_EQ(TLight::light_list.Count(), 8);
  EXPECT_EQ(TEntity::entity_list.Count(), entities);
  EXPECT_EQ(TLight::no_lights, 8);

  FreeEntity(lights[2]);  // any light: the highest slot goes off
  EXPECT_EQ(TLight::no_lights, 7);
  EXPECT_FALSE(SlotOn(7));
  EXPECT_TRUE(SlotOn(2));

  glLightf(GL_LIGHT7, GL_SPOT_EXPONENT, 3);  // stale value the new light must overwrite
  Ref<TLight> again = CreateLight(3);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(SlotOn(7));
  EXPECT_FLOAT_EQ(LightScalar(7, GL_SPOT_EXPONENT), 10);
  EXPECT_EQ(CreateLight(1), nullptr);
}

TEST_F(LightTest, SettersStoreAndChangeNothingUntilUpdate) {
  Ref<TLight> l = CreateLight(3);
  LightRange(l, 10);
  EXPECT_FLOAT_EQ(l->range, 0.1f);
  LightColor(l, 255, 192, 128);
  EXPECT_FLOAT_EQ(l->red, 1.0f);
  EXPECT_FLOAT_EQ(l->green, 192.0f / 255.0f);
  EXPECT_FLOAT_EQ(l->blue, 128.0f / 255.0f);
  LightConeAngles(l, 20, 60);
  EXPECT_FLOAT_EQ(l->inner_ang, 10);
  EXPECT_FLOAT_EQ(l->outer_ang, 30);
  // OpenGL still has its slot-0 defaults.
  ExpectVec4(LightValue(0, GL_DIFFUSE), {1, 1, 1, 1});
  EXPECT_FLOAT_EQ(LightScalar(0, GL_LINEAR_ATTENUATION), 0);
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_CUTOFF), 180);

  IdentityView();
  l->Update();
  ExpectVec4(LightValue(0, GL_DIFFUSE), {1, 192.0f / 255.0f, 128.0f / 255.0f, 1});
  EXPECT_FLOAT_EQ(LightScalar(0, GL_LINEAR_ATTENUATION), 0.1f);
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_CUTOFF), 30);
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_EXPONENT), 10);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct PlacementCase {
  const char* name;
  int type;
  float x, y, z, pitch, yaw;
  std::array<float, 4> position;   // eye space, identity view
  std::array<float, 4> direction;  // spot direction (x, y, z), eye space
  float linear;                    // linear attenuation after LightRange(4)
};

TEST_F(LightTest, UpdatePlacesEachKindInTheLightsOwnFrame) {
  const std::vector<PlacementCase> cases = {
      // A directional light shines along its forward (+z in command terms), so
      // OpenGL's "towards the light" vector is internal +z.
      {"directional", 1, 5, 6, 7, 0, 0, {0, 0, 1, 0}, {0, 0, -1, 0}, 0},
      // Yaw 90 turns the forward to -x: the light comes from +x.
      {"directional turned left", 1, 0, 0, 0, 0, 90, {1, 0, 0, 0}, {0, 0, -1, 0}, 0},
      // Pitch 90 looks down: the light comes from above.
      {"directional looking down", 0, 0, 0, 0, 90, 0, {0, 1, 0, 0}, {0, 0, -1, 0}, 0},
      {"point", 2, 1, 2, 3, 0, 0, {1, 2, -3, 1}, {0, 0, -1, 0}, 0.25f},
      {"spot turned left", 3, 1, 2, 3, 0, 90, {1, 2, -3, 1}, {-1, 0, 0, 0}, 0.25f},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TLight> l = CreateLight(c.type);
    PositionEntity(l, c.x, c.y, c.z);
    RotateEntity(l, c.pitch, c.yaw, 0);
    LightRange(l, 4);
    IdentityView();
    l->Update();
    ExpectVec4(LightValue(0, GL_POSITION), c.position);
    const auto dir = LightValue(0, GL_SPOT_DIRECTION);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(dir[i], c.direction[i], 1e-5) << "direction " << i;
    EXPECT_FLOAT_EQ(LightScalar(0, GL_LINEAR_ATTENUATION), c.linear);
    // The light restores the modelview it found.
    std::array<double, 16> mv{};
    glGetDoublev(GL_MODELVIEW_MATRIX, mv.data());
    EXPECT_EQ(mv[12], 0.0);
    EXPECT_EQ(mv[0], 1.0);
    FreeEntity(l);
  }
}

TEST_F(LightTest, EachCameraRenderPlacesTheLightRelativeToThatCamera) {
  Ref<TLight> l = CreateLight(2);
  PositionEntity(l, 1, 2, 3);
  Ref<TCamera> near_cam = CreateCamera();
  PositionEntity(near_cam, 0, 0, -5);
  Ref<TCamera> side_cam = CreateCamera();
  PositionEntity(side_cam, 10, 0, 3);

  near_cam->Update();
  l->Update();
  ExpectVec4(LightValue(0, GL_POSITION), {1, 2, -8, 1});  // 8 ahead of the camera
  side_cam->Update();
  l->Update();
  ExpectVec4(LightValue(0, GL_POSITION), {-9, 2, 0, 1});  // 9 to its left, level
}

TEST_F(LightTest, SlotsGoToTheLightsInListOrderEveryRender) {
  Ref<TLight> a = CreateLight(2);
  Ref<TLight> b = CreateLight(2);
  Ref<TLight> c = CreateLight(2);
  PositionEntity(a, 1, 0, 0);
  PositionEntity(b, 2, 0, 0);
  PositionEntity(c, 3, 0, 0);
  IdentityView();
  for (int render = 0; render < 3; ++render) {
    SCOPED_TRACE("render " + std::to_string(render));
    for (int slot = 0; slot < 3; ++slot) glLightfv(LightEnum(slot), GL_POSITION, std::array<float, 4>{}.data());
    UpdateAll();
    for (int slot = 0; slot < 3; ++slot) EXPECT_FLOAT_EQ(LightScalar(slot, GL_POSITION), slot + 1.0f);
  }
}

TEST_F(LightTest, HiddenLightSwitchesItsSlotOffUntilShownAgain) {
  Ref<TPivot> rig = CreatePivot();
  Ref<TLight> l = CreateLight(1, rig);
  IdentityView();
  HideEntity(l);
  l->Update();
  EXPECT_FALSE(SlotOn(0));
  ShowEntity(l);
  EXPECT_FALSE(SlotOn(0));  // nothing happens before the next render
  l->Update();
  EXPECT_TRUE(SlotOn(0));
  HideEntity(rig);  // a hidden parent hides the light too
  l->Update();
  EXPECT_FALSE(SlotOn(0));
}

// Slots change hands when a light is freed. The light that inherits a slot
// must not inherit the settings of the light that had it.
TEST_F(LightTest, ASlotChangingHandsCarriesNothingOver) {
  Ref<TLight> spot = CreateLight(3);
  LightConeAngles(spot, 20, 40);
  Ref<TLight> point = CreateLight(2);
  Ref<TLight> dir = CreateLight(1);
  IdentityView();
  UpdateAll();
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_CUTOFF), 20);

  FreeEntity(spot);  // point now gets slot 0, dir slot 1
  UpdateAll();
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_CUTOFF), 180);
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_EXPONENT), 0);
  EXPECT_FLOAT_EQ(LightScalar(0, GL_CONSTANT_ATTENUATION), 0);
  EXPECT_FLOAT_EQ(LightScalar(0, GL_LINEAR_ATTENUATION), 0.001f);
  EXPECT_FLOAT_EQ(LightScalar(1, GL_CONSTANT_ATTENUATION), 1);  // was the point light's
  EXPECT_FLOAT_EQ(LightScalar(1, GL_LINEAR_ATTENUATION), 0);
  EXPECT_FLOAT_EQ(LightValue(1, GL_POSITION)[3], 0);  // directional
  EXPECT_FALSE(SlotOn(2));

  Ref<TLight> spot2 = CreateLight(3);  // takes slot 2 at creation ...
  LightConeAngles(spot2, 10, 50);
  UpdateAll();
  // ... and the rotation carries on from where the last render stopped; every
  // light still gets its own kind's settings in whichever slot it gets.
  int spots = 0;
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_TRUE(SlotOn(slot));
    if (LightScalar(slot, GL_SPOT_CUTOFF) == 25) {
      ++spots;
      EXPECT_FLOAT_EQ(LightScalar(slot, GL_SPOT_EXPONENT), 10);
    } else {
      EXPECT_FLOAT_EQ(LightScalar(slot, GL_SPOT_CUTOFF), 180);
    }
  }
  EXPECT_EQ(spots, 1);
}

TEST_F(LightTest, ConeWiderThan180DegreesIsClampedToWhatOpenGLAccepts) {
  Ref<TLight> l = CreateLight(3);
  LightConeAngles(l, 10, 240);
  EXPECT_FLOAT_EQ(l->outer_ang, 120);  // kept as given
  IdentityView();
  l->Update();
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_CUTOFF), 90);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LightTest, CopyTakesASlotAndKeepsTheSettings) {
  Ref<TLight> l = CreateLight(3);
  LightColor(l, 0, 255, 0);
  LightRange(l, 20);
  LightConeAngles(l, 30, 70);
  PositionEntity(l, 4, 5, 6);
  Ref<TEntity> e = CopyEntity(l);
  auto* copy = dynamic_cast<TLight*>(e.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(EntityClass(copy), "Light");
  EXPECT_EQ(copy->light_type, 3);
  EXPECT_FLOAT_EQ(copy->range, 0.05f);
  EXPECT_EQ(copy->red, 0.0f);
  EXPECT_EQ(copy->green, 1.0f);
  EXPECT_FLOAT_EQ(copy->inner_ang, 15);
  EXPECT_FLOAT_EQ(copy->outer_ang, 35);
  EXPECT_FLOAT_EQ(EntityX(copy, 1), 4);
  EXPECT_EQ(TLight::light_list.Count(), 2);
  EXPECT_EQ(TLight::light_list.Last(), copy);
  EXPECT_EQ(TLight::no_lights, 2);
  EXPECT_TRUE(SlotOn(1));
  EXPECT_FLOAT_EQ(LightScalar(1, GL_SPOT_EXPONENT), 10);

  // Both light the scene from slots of their own.
  IdentityView();
  UpdateAll();
  EXPECT_FLOAT_EQ(LightScalar(0, GL_SPOT_CUTOFF), 35);
  EXPECT_FLOAT_EQ(LightScalar(1, GL_SPOT_CUTOFF), 35);
}

TEST_F(LightTest, CopyWithAllSlotsTakenGivesNull) {
  std::vector<Ref<TLight>> lights;
  for (int i = 0; i < 8; ++i) lights.push_back(CreateLight(1));
  const int entities = TEntity::entity_list.Count();
  EXPECT_EQ(CopyEntity(lights[0]), nullptr);
  EXPECT_EQ(TEntity::entity_list.Count(), entities);
  EXPECT_EQ(TLight::light_list.Count(), 8);
  EXPECT_EQ(TLight::no_lights, 8);
}

TEST_F(LightTest, FreeingTwiceGivesBackOneSlot) {
  Ref<TLight> a = CreateLight(1);
  Ref<TLight> b = CreateLight(1);
  FreeEntity(b);
  EXPECT_EQ(TLight::no_lights, 1);
  FreeEntity(b);
  EXPECT_EQ(TLight::no_lights, 1);
  EXPECT_TRUE(SlotOn(0));
  EXPECT_EQ(TLight::light_list.Count(), 1);
}

TEST_F(LightTest, FreeingAParentFreesItsLightsAndTheirSlots) {
  Ref<TPivot> rig = CreatePivot();
  Ref<TLight> a = CreateLight(2, rig);
  Ref<TLight> b = CreateLight(3, a);
  FreeEntity(rig);
  EXPECT_TRUE(TLight::light_list.IsEmpty());
  EXPECT_EQ(TLight::no_lights, 0);
  EXPECT_FALSE(SlotOn(0));
  EXPECT_FALSE(SlotOn(1));
  EXPECT_TRUE(TEntity::entity_list.IsEmpty());
}

}  // namespace
}  // namespace kestrel
