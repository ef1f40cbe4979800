// The demo's model as the engine loads it: the file the build generated is the
// generator's output, the engine poses the skeleton exactly where the
// generator's own forward kinematics put it, and the dwarf stands on the
// floor, faces +z, is about 32 units tall and loops without a jump.

// Built only with the viewer (KESTREL_BUILD_DEMO), which supplies the paths.
#ifdef KESTREL_DEMO_EXE

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "anim/bone.h"
#include "b3d_writer/b3d_writer.h"
#include "commands/commands.h"
#include "demo_process.h"
#include "dwarf_model.h"
#include "geometry/mesh.h"
#include "geometry/surface.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "support/world_reset.h"

namespace kestrel {
namespace {

struct Bounds {
  float min_x = std::numeric_limits<float>::max(), max_x = -std::numeric_limits<float>::max();
  float min_y = std::numeric_limits<float>::max(), max_y = -std::numeric_limits<float>::max();
  float min_z = std::numeric_limits<float>::max(), max_z = -std::numeric_limits<float>::max();
};

class DwarfModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = LoadAnimMesh((test::DemoModelDir() / "dwarf1.b3d").string());
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override { test::ResetWorld(); }

  // The skinned positions, in the file's frame (the engine keeps z negated).
  std::vector<dwarf::Vec3> Skinned() const {
    std::vector<dwarf::Vec3> out;
    for (TSurface* s : model->anim_surf_list) {
      for (int v = 0; v < s->no_verts; ++v) {
        out.push_back({s->vert_coords[v * 3], s->vert_coords[v * 3 + 1], -s->vert_coords[v * 3 + 2]});
      }
    }
    return out;
  }
  Bounds SkinnedBounds() const {
    Bounds b;
    for (const dwarf::Vec3& p : Skinned()) {
      b.min_x = std::min(b.min_x, p.x);
      b.max_x = std::max(b.max_x, p.x);
      b.min_y = std::min(b.min_y, p.y);
      b.max_y = std::max(b.max_y, p.y);
      b.min_z = std::min(b.min_z, p.z);
      b.max_z = std::max(b.max_z, p.z);
    }
    return b;
  }
  TEntity* Bone(const char* name) const { return FindChild(model, name); }

  Ref<TMesh> model;
};

TEST(DwarfFilesTest, TheBuildWroteTheGeneratorsModelAndTexture) {
  const std::string bytes = test::ReadFileBytes((test::DemoModelDir() / "dwarf1.b3d").string());
  const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
  const std::vector<std::uint8_t> expected = b3d::Write(dwarf::BuildModel("dwarf1.png"));
  EXPECT_TRUE(file == expected) << "dwarf1.b3d is stale or the generator is not deterministic";

  const test::PngImage png = test::ReadPngRgba((test::DemoModelDir() / "dwarf1.png").string());
  const dwarf::Image painted = dwarf::PaintTexture();
  ASSERT_EQ(png.width, painted.width);
  ASSERT_EQ(png.height, painted.height);
  EXPECT_EQ(png.rgba, painted.rgba);
}

TEST_F(DwarfModelTest, LoadsAsOneTexturedSkinnedMeshWithItsSkeleton) {
  EXPECT_EQ(EntityClass(model), "Mesh");
  EXPECT_EQ(EntityName(model), "dwarf");
  ASSERT_EQ(CountSurfaces(model), 1);
  EXPECT_EQ(model->anim, 1);
  EXPECT_EQ(model->anim_seqs_last[0], 360) << "frames 0 to 360";

  const b3d::Model file = dwarf::BuildModel("dwarf1.png");
  const int written = static_cast<int>(file.roots[0].mesh->vertices.size());
  EXPECT_EQ(CountVertices(GetSurface(model, 1)), written);

  // Bones in file order, each under the parent the skeleton names.
  const auto& skeleton = dwarf::Skeleton();
  ASSERT_EQ(model->bones.size(), skeleton.size());
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    SCOPED_TRACE(skeleton[i].name);
    TBone* bone = model->bones[i];
    EXPECT_EQ(EntityName(bone), skeleton[i].name);
    EXPECT_EQ(EntityClass(bone), "Bone");
    TEntity* parent = GetParent(bone);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(EntityName(parent), skeleton[i].parent < 0 ? "dwarf" : skeleton[skeleton[i].parent].name);
  }
  for (const char* needed : {"hips", "spine", "neck", "head", "upper_arm_L", "lower_arm_L", "upper_arm_R",
                             "lower_arm_R", "upper_leg_L", "lower_leg_L", "upper_leg_R", "lower_leg_R"}) {
    EXPECT_NE(Bone(needed), nullptr) << needed;
  }

  // Every vertex follows at least one bone.
  for (TSurface* s : model->anim_surf_list) {
    for (int v = 0; v < s->no_verts; ++v) ASSERT_NE((*s->vert_bone1_no)[v], 0) << "vertex " << v;
  }

  // Painted from dwarf1.png.
  Ref<TBrush> brush = GetSurfaceBrush(GetSurface(model, 1));
  Ref<TTexture> tex = GetBrushTexture(brush, 0);
  ASSERT_NE(tex, nullptr);
  const std::string name = TextureName(tex);
  EXPECT_EQ(name.substr(name.size() - 10), "dwarf1.png");
}

// The generator computes joint positions with its own quaternions; the engine
// reads the keys from the file and builds matrices. They must agree, at rest
// and at key frames of every part of the loop.
TEST_F(DwarfModelTest, EnginePosesTheJointsWhereTheGeneratorPutThem) {
  const auto& skeleton = dwarf::Skeleton();
  for (int frame : {0, 2, 37, 77, 82, 87, 142, 217, 222, 247, 302, 360}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    SetAnimTime(model, static_cast<float>(frame), 0);
    const std::vector<dwarf::Vec3> joints = dwarf::JointPositions(dwarf::PoseAt(static_cast<float>(frame)));
    for (std::size_t i = 0; i < skeleton.size(); ++i) {
      TEntity* bone = Bone(skeleton[i].name);
      ASSERT_NE(bone, nullptr);
      EXPECT_NEAR(EntityX(bone, 1), joints[i].x, 0.01f) << skeleton[i].name;
      EXPECT_NEAR(EntityY(bone, 1), joints[i].y, 0.01f) << skeleton[i].name;
      EXPECT_NEAR(EntityZ(bone, 1), joints[i].z, 0.01f) << skeleton[i].name;
    }
  }
}

// Frames 2 to 360 as the viewer plays them: the soles never sink below the
// floor nor leave it, and the figure keeps its height.
TEST_F(DwarfModelTest, StandsOnTheFloorAndKeepsItsSizeThroughTheLoop) {
  float lowest = 1e9f, highest_sole = -1e9f;
  for (float frame = 2; frame <= 360; frame += 1) {
    SetAnimTime(model, frame, 0);
    const Bounds b = SkinnedBounds();
    lowest = std::min(lowest, b.min_y);
    highest_sole = std::max(highest_sole, b.min_y);
    ASSERT_GT(b.max_y - b.min_y, 30.0f) << "frame " << frame;
    ASSERT_LT(b.max_y - b.min_y, 37.0f) << "frame " << frame;
    // He walks and waves on the spot.
    TEntity* hips = Bone("hips");
    ASSERT_NEAR(EntityX(hips, 1), 0.0f, 0.5f) << "frame " << frame;
    ASSERT_NEAR(EntityZ(hips, 1), 0.0f, 0.5f) << "frame " << frame;
  }
  EXPECT_GT(lowest, dwarf::kSoleHeight - 0.3f) << "a foot sinks into the floor";
  EXPECT_LT(highest_sole, dwarf::kSoleHeight + 0.3f) << "both feet leave the floor";
}

// Toes and nose point along +z, so the viewer's half turn shows his face.
TEST_F(DwarfModelTest, FacesPlusZ) {
  SetAnimTime(model, 2, 0);
  float toe = -1e9f, heel = 1e9f, face_front = -1e9f, face_back = 1e9f;
  for (const dwarf::Vec3& p : Skinned()) {
    if (p.y < 3) {
      toe = std::max(toe, p.z);
      heel = std::min(heel, p.z);
    }
    if (p.y > 24.5f && p.y < 26) {
      face_front = std::max(face_front, p.z);
      face_back = std::min(face_back, p.z);
    }
  }
  EXPECT_GT(toe, 3.5f);
  EXPECT_GT(toe, -heel + 2);
  EXPECT_GT(face_front, -face_back + 1) << "the nose is at the front";
}

TEST_F(DwarfModelTest, LoopsWithoutAJumpFromFrame360ToFrame2) {
  SetAnimTime(model, 2, 0);
  const std::vector<dwarf::Vec3> first = Skinned();
  SetAnimTime(model, 360, 0);
  const std::vector<dwarf::Vec3> last = Skinned();
  ASSERT_EQ(first.size(), last.size());
  float worst = 0;
  for (std::size_t i = 0; i < first.size(); ++i) worst = std::max(worst, dwarf::Length(first[i] - last[i]));
  EXPECT_LT(worst, 0.01f);
}

// What a person watching should see: the feet take turns in front during
// the walk, the right hand rises above the head during the wave, and
// between keys the pose is a blend, not a copy of either key.
TEST_F(DwarfModelTest, WalksWavesAndMovesBetweenKeys) {
  auto joint = [&](float frame, const char* name) {
    SetAnimTime(model, frame, 0);
    TEntity* b = Bone(name);
    return dwarf::Vec3{EntityX(b, 1), EntityY(b, 1), EntityZ(b, 1)};
  };
  const float stride77 = joint(77, "foot_R").z - joint(77, "foot_L").z;
  const float stride87 = joint(87, "foot_R").z - joint(87, "foot_L").z;
  EXPECT_GT(std::fabs(stride77), 3.0f);
  EXPECT_GT(std::fabs(stride87), 3.0f);
  EXPECT_LT(stride77 * stride87, 0.0f) << "the other foot leads half a stride later";

  for (float f : {215.0f, 230.0f, 245.0f}) {
    EXPECT_GT(joint(f, "hand_R").y, joint(f, "head").y + 3) << "frame " << f;
  }
  EXPECT_LT(joint(20, "hand_R").y, joint(20, "spine").y - 2) << "the hands hang while idle";

  // Frame 79.5 lies between the keys at 77 and 82.
  const dwarf::Vec3 a = joint(77, "foot_R"), mid = joint(79.5f, "foot_R"), b = joint(82, "foot_R");
  EXPECT_GT(dwarf::Length(mid - a), 0.2f);
  EXPECT_GT(dwarf::Length(mid - b), 0.2f);
  EXPECT_LT(dwarf::Length(mid - (a + b) * 0.5f), dwarf::Length(a - b) * 0.5f);
}

}  // namespace
}  // namespace kestrel

#endif  // KESTREL_DEMO_EXE
