// Model files written by other people's tools: a skinned, animated
// character and a static textured cart.
#include <algorithm>
#include <filesystem>

#include "anim_fixtures.h"
#include "material/brush.h"
#include "platform/files.h"
#include "support/gl_fixture.h"
#include "support/third_party_models.h"

namespace kestrel::test {
namespace {

// Axis-aligned bounds of a point set. The corners start inverted, so the first Add sets both of
// them whatever the point's sign or size; Diagonal means nothing until at least one point has been
// added.
struct Box {
  float lo[3] = {1e30f, 1e30f, 1e30f};
  float hi[3] = {-1e30f, -1e30f, -1e30f};
  void Add(const float* p) {
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
  }
  // Length between opposite corners: a box 3 by 4 by 0 gives sqrt(9 + 16) = 5. No two points in
  // the box are further apart.
  float Diagonal() const {
    float d = 0;
    for (int i = 0; i < 3; ++i) d += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    return std::sqrt(d);
  }
};

// Reloads the animated character for each test, so a test may pose or play mesh_ without affecting
// the next one.
class CharacterTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    KESTREL_REQUIRE_MODEL(file, "character.b3d");
    mesh_ = TModel::LoadAnimMesh(file);
    ASSERT_TRUE(mesh_);
  }
  Ref<TMesh> mesh_;
};

TEST_F(CharacterTest, LoadsTheSkeletonUnderTheMesh) {
  EXPECT_EQ(mesh_->name, "Player");
  EXPECT_EQ(mesh_->anim, 1);
  EXPECT_EQ(mesh_->anim_seqs_last[0], 220);
  EXPECT_EQ(mesh_->CountSurfaces(), 1);
  EXPECT_EQ(mesh_->CountVertices(), 168);
  EXPECT_EQ(mesh_->CountTriangles(), 84);
  std::vector<std::string> names;
  for (const Ref<TBone>& b : mesh_->bones) names.push_back(b->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Body", "Head", "Arm_Left", "Arm_Right", "Leg_Right", "Leg_Left"}));
  EXPECT_EQ(mesh_->bones[0]->parent, mesh_.get());
  // The skeleton is two levels deep: bone 0 hangs from the mesh and the other five hang directly
  // from bone 0.
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(mesh_->bones[i]->parent, mesh_->bones[0].get()) << names[i];
  for (const Ref<TBone>& b : mesh_->bones) {
    EXPECT_EQ(b->keys->frames, 220);
    EXPECT_EQ(b->keys->flags[1], 7) << b->name;  // keys start at frame 1
    EXPECT_EQ(b->keys->flags[0], 0) << b->name;
  }
  // Every vertex is bound to at least one bone.
  const TSurface* a = mesh_->anim_surf_list.First();
  // Bone numbers count from 1 and 0 ends a vertex's list, so a nonzero first slot is enough to
  // show an influence.
  for (int v = 0; v < a->no_verts; ++v) EXPECT_NE((*a->vert_bone1_no)[static_cast<std::size_t>(v)], 0) << v;
}

TEST_F(CharacterTest, EveryFramePosesFiniteAndNearTheRestPose) {
  // Surface 1 keeps the rest coordinates, which posing never writes; the posed ones go to
  // anim_surf_list. Both use the same vertex order, so they can be compared index by index.
  const TSurface* rest = mesh_->GetSurface(1);
  Box box;
  for (int v = 0; v < rest->no_verts; ++v) box.Add(&rest->vert_coords[3 * static_cast<std::size_t>(v)]);
  const float bound = box.Diagonal();
  // A rest pose collapsed to a point would give a bound of 0 and make the distance check below
  // meaningless.
  ASSERT_GT(bound, 1);
  const TSurface* a = mesh_->anim_surf_list.First();
  for (int f = 0; f <= 220; ++f) {
    // The half steps fall between whole frames and so exercise interpolation; the last one, 220.5,
    // lies past the range and must still pose something sensible.
    for (float part : {0.0f, 0.5f}) {
      TAnimation::AnimateMesh(mesh_, static_cast<float>(f) + part, 0, 220);
      for (int v = 0; v < a->no_verts; ++v) {
        const std::size_t i = 3 * static_cast<std::size_t>(v);
        float d2 = 0;
        for (int k = 0; k < 3; ++k) {
          ASSERT_TRUE(Finite(a->vert_coords[i + k])) << "frame " << f + part << " vertex " << v;
          const float d = a->vert_coords[i + k] - rest->vert_coords[i + k];
          d2 += d * d;
        }
        // A limb swings about a joint inside the body: no vertex can move
        // further than the whole model is long.
        ASSERT_LE(std::sqrt(d2), bound) << "frame " << f + part << " vertex " << v;
      }
      // The matrices are checked separately because skinning uses only the first three columns of
      // each row, so a bad value in the fourth would not show in the vertices.
      for (const Ref<TBone>& b : mesh_->bones)
        for (const auto& row : b->tform_mat.grid)
          for (float g : row) ASSERT_TRUE(Finite(g)) << b->name << " frame " << f;
    }
  }
}

TEST_F(CharacterTest, RestFrameMatchesTheBindPose) {
  // Frame 1 holds the first keys; the rest pose of this file is the pose
  // of that frame, so skinning leaves every vertex where it is.
  TAnimation::AnimateMesh(mesh_, 1, 0, 220);
  const TSurface* rest = mesh_->GetSurface(1);
  const TSurface* a = mesh_->anim_surf_list.First();
  float worst = 0;
  // Walks the x, y and z values as one flat array, so worst is the largest shift along a single
  // axis, not a distance.
  for (std::size_t i = 0; i < static_cast<std::size_t>(3 * a->no_verts); ++i)
    worst = std::max(worst, std::fabs(a->vert_coords[i] - rest->vert_coords[i]));
  EXPECT_LT(worst, 0.05f);
}

TEST_F(CharacterTest, ACopyAnimatesIndependently) {
  Ref<TEntity> copy_ent = mesh_->CopyEntity();
  auto* copy = dynamic_cast<TMesh*>(copy_ent.get());
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->bones.size(), 6u);
  TAnimation::AnimateMesh(mesh_, 10, 0, 220);
  // Taken by value before the copy is posed. If the two meshes shared vertex storage, posing the
  // copy at frame 110 would change the source and break the exact comparison.
  const std::vector<float> source_pose = mesh_->anim_surf_list.First()->vert_coords;
  TAnimation::AnimateMesh(copy, 110, 0, 220);
  EXPECT_EQ(mesh_->anim_surf_list.First()->vert_coords, source_pose);
  EXPECT_NE(copy->anim_surf_list.First()->vert_coords, source_pose);
  // Playback state is per entity too.
  mesh_->Animate(1, 1, 0, 0);
  EXPECT_EQ(copy->Animating(), 0);
}

// The same file through the static loader: the geometry counts match the animated load, but no
// bones or child entities remain.
TEST_F(CharacterTest, LoadMeshGivesTheRestPoseAsOneMesh) {
  KESTREL_REQUIRE_MODEL(file, "character.b3d");
  Ref<TMesh> m = TModel::LoadMesh(file);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->CountVertices(), 168);
  EXPECT_EQ(m->CountTriangles(), 84);
  EXPECT_TRUE(m->bones.empty());
  EXPECT_EQ(m->CountChildren(), 0);
}

class CartTest : public GLTest {
 protected:
  void TearDown() override { ResetWorld(); }
};

TEST_F(CartTest, StaticTexturedModelFindsItsTextureBesideIt) {
  const std::string cwd = CurrentDir();
  // The texture list is global and may already hold entries, so the test checks its growth by one
  // and then takes the last entry as the new texture.
  const int textures = TTexture::tex_list.Count();
  KESTREL_REQUIRE_MODEL(file, "carts_cart.b3d");
  Ref<TMesh> m = TModel::LoadAnimMesh(file);
  ASSERT_TRUE(m);
  EXPECT_EQ(CurrentDir(), cwd);
  EXPECT_EQ(m->name, "Cube");
  EXPECT_EQ(m->CountVertices(), 56);
  EXPECT_EQ(m->CountTriangles(), 28);
  ASSERT_EQ(TTexture::tex_list.Count(), textures + 1);
  TTexture* t = TTexture::tex_list.Last();
  EXPECT_EQ(t->width, 32);
  EXPECT_EQ(t->height, 32);
  // OpenGL never hands out 0 as a texture name, so a nonzero name means one was generated.
  EXPECT_NE(t->GLName(0), 0u);  // uploaded into the context
  EXPECT_EQ(std::filesystem::path(t->file_abs).filename(), "carts_cart.png");
  TBrush* b = m->GetSurface(1)->brush;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "Brush.001");
  // The brush must refer to the very object in the global list, not to a second texture with the
  // same contents.
  EXPECT_EQ(b->tex[0].get(), t);
  EXPECT_EQ(b->no_texs, 1);
  // Vertices come without normals: the loader smoothed them to unit length.
  const TSurface* s = m->GetSurface(1);
  for (int v = 0; v < s->no_verts; ++v) {
    const float n = std::sqrt(s->VertexNX(v) * s->VertexNX(v) + s->VertexNY(v) * s->VertexNY(v) +
                              s->VertexNZ(v) * s->VertexNZ(v));
    EXPECT_NEAR(n, 1, 1e-4) << v;
  }
}

}  // namespace
}  // namespace kestrel::test
