// The demo's dwarf written twice by its generator, as "dwarf1.b3d" and as
// "dwarf1.glb": both files must give the same model, bone for bone and
// vertex for vertex, at rest and animated. Animated, each format poses by
// its own rule: B3D holds the earlier of two rotation keys less than 0.001
// apart and snaps matrix entries within 0.0001 of zero, glTF interpolates
// every pair; the two agree within 1% of the dwarf's height. glTF applies
// scale keys (the dwarf's hand grows over frames 200 to 264) where B3D needs
// the scale-keys option, which the B3D copy gets.
#include <filesystem>

#include "anim_fixtures.h"
#include "anim/gltf_model.h"
#include "dwarf_model.h"
#include "gltf_writer/gltf_writer.h"
#include "platform/png_writer.h"

namespace kestrel::test {
namespace {

class GltfDwarfTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    const b3d::Model model = dwarf::BuildModel("dwarf1.png");
    const dwarf::Image image = dwarf::PaintTexture();
    SavePng(dir_.File("dwarf1.png"), image.width, image.height, image.rgba.data());
    b3d_ = TModel::LoadAnimMesh(dir_.Write("dwarf1.b3d", b3d::Write(model)));
    glb_ = TModel::LoadAnimMesh(dir_.Write("dwarf1.glb", gltf::Glb(gltf::FromB3d(model))));
    ASSERT_TRUE(b3d_);
    ASSERT_TRUE(glb_);
    TAnimation::EntityAnimFlags(b3d_, TAnimation::kScaleKeys);
  }

  // Every skinned position of the two meshes, surface by surface, within
  // `tolerance`.
  static void ExpectSameSkin(TMesh* a, TMesh* b, const std::string& when, float tolerance = 1e-4f) {
    ASSERT_EQ(a->anim_surf_list.Count(), b->anim_surf_list.Count()) << when;
    auto sa = a->anim_surf_list.begin();
    auto sb = b->anim_surf_list.begin();
    for (; sa != a->anim_surf_list.end(); ++sa, ++sb) {
      ASSERT_EQ((*sa)->no_verts, (*sb)->no_verts) << when;
      float worst = 0;
      int at = -1;
      for (std::size_t i = 0; i < static_cast<std::size_t>((*sa)->no_verts) * 3; ++i) {
        const float d = std::fabs((*sa)->vert_coords[i] - (*sb)->vert_coords[i]);
        if (!(d <= worst)) worst = d, at = static_cast<int>(i / 3);
      }
      EXPECT_LE(worst, tolerance) << when << ": vertex " << at;
    }
  }

  Ref<TMesh> b3d_, glb_;
};

TEST_F(GltfDwarfTest, SameSkeletonNamesOrderAndTracks) {
  EXPECT_EQ(glb_->name, b3d_->name);
  ASSERT_EQ(glb_->bones.size(), b3d_->bones.size());
  EXPECT_EQ(glb_->bones.size(), 17u);
  for (std::size_t i = 0; i < b3d_->bones.size(); ++i) {
    const TBone* a = b3d_->bones[i];
    const TBone* b = glb_->bones[i];
    EXPECT_EQ(b->name, a->name) << i;
    EXPECT_EQ(b->parent ? b->parent->name : "", a->parent ? a->parent->name : "") << a->name;
    EXPECT_EQ(b->keys->frames, a->keys->frames) << a->name;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(b->inv_mat.grid[r][c], a->inv_mat.grid[r][c], 1e-4f) << a->name;
  }
  EXPECT_EQ(glb_->anim, 1);
  EXPECT_EQ(glb_->anim_seqs_last, b3d_->anim_seqs_last);
  EXPECT_EQ(glb_->no_seqs, 0);
}

TEST_F(GltfDwarfTest, SameRestGeometry) {
  ASSERT_EQ(glb_->CountSurfaces(), b3d_->CountSurfaces());
  for (int s = 1; s <= b3d_->CountSurfaces(); ++s) {
    const TSurface* a = b3d_->GetSurface(s);
    const TSurface* b = glb_->GetSurface(s);
    ASSERT_EQ(b->no_verts, a->no_verts);
    ASSERT_EQ(b->no_tris, a->no_tris);
    for (std::size_t i = 0; i < static_cast<std::size_t>(a->no_verts) * 3; ++i) {
      ASSERT_NEAR(b->vert_coords[i], a->vert_coords[i], 1e-5f) << i / 3;
      ASSERT_NEAR(b->vert_norm[i], a->vert_norm[i], 1e-5f) << i / 3;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(a->no_verts) * 2; ++i)
      ASSERT_EQ(b->vert_tex_coords0[i], a->vert_tex_coords0[i]) << i / 2;
    // Same corners in the same order: both front faces point the same way.
    for (std::size_t i = 0; i < static_cast<std::size_t>(a->no_tris) * 3; ++i) ASSERT_EQ(b->tris[i], a->tris[i]) << i / 3;
    ASSERT_TRUE(b->brush && a->brush);
    EXPECT_EQ(b->brush->red, a->brush->red);
    ASSERT_TRUE(b->brush->tex[0] && a->brush->tex[0]);
    EXPECT_EQ(b->brush->tex[0]->width, a->brush->tex[0]->width);
  }
}

TEST_F(GltfDwarfTest, SkinnedPositionsAgreeAtSeveralFrames) {
  for (float frame : {0.0f, 1.0f, 2.5f, 37.25f, 121.0f, 180.0f, 212.0f, 299.6f, 359.5f, 360.0f}) {
    b3d_->SetAnimTime(frame);
    glb_->SetAnimTime(frame);
    ExpectSameSkin(b3d_, glb_, "frame " + std::to_string(frame), 0.01f * b3d_->MeshHeight());
  }
}

TEST_F(GltfDwarfTest, PlaybackAndTransitionsAgree) {
  const int a = b3d_->ExtractAnimSeq(2, 100);
  const int b = glb_->ExtractAnimSeq(2, 100);
  EXPECT_EQ(a, b);
  // A transition starts from the last pose; B3D bones that were never posed
  // start it from zero, a glTF model from the rest pose it shows, so both
  // are posed first.
  b3d_->SetAnimTime(0);
  glb_->SetAnimTime(0);
  b3d_->Animate(1, 0.7f, a, 4);
  glb_->Animate(1, 0.7f, b, 4);
  for (int i = 0; i < 30; ++i) {
    TAnimation::UpdateAnimations(1.3f);
    ExpectSameSkin(b3d_, glb_, "update " + std::to_string(i), 0.01f * b3d_->MeshHeight());
    EXPECT_EQ(glb_->AnimTime(), b3d_->AnimTime());
  }
}

TEST_F(GltfDwarfTest, LoadAnimSeqTakesAGlbBesideAB3d) {
  // The same animation appended from the other format's file: both end up
  // with frames 360..720 as sequence 1, posed alike.
  const std::string glb_file = dir_.File("dwarf1.glb");
  const std::string b3d_file = dir_.File("dwarf1.b3d");
  EXPECT_EQ(b3d_->LoadAnimSeq(glb_file), 1);
  EXPECT_EQ(glb_->LoadAnimSeq(b3d_file), 1);
  // Appended frames pose through key tracks, as B3D: the glb's too need
  // the scale-keys option for the hand.
  TAnimation::EntityAnimFlags(glb_, TAnimation::kScaleKeys);
  EXPECT_EQ(b3d_->anim_seqs_first[1], 360);
  EXPECT_EQ(b3d_->anim_seqs_last[1], 720);
  for (float t : {0.0f, 55.5f, 200.0f}) {
    b3d_->SetAnimTime(t, 1);
    glb_->SetAnimTime(t, 1);
    ExpectSameSkin(b3d_, glb_, "sequence 1 time " + std::to_string(t));
  }
}

TEST_F(GltfDwarfTest, LoadMeshBakesTheSameStaticMesh) {
  Ref<TMesh> a = TModel::LoadMesh(dir_.File("dwarf1.b3d"));
  Ref<TMesh> b = TModel::LoadMesh(dir_.File("dwarf1.glb"));
  ASSERT_EQ(b->CountVertices(), a->CountVertices());
  EXPECT_EQ(b->CountTriangles(), a->CountTriangles());
  EXPECT_NEAR(b->MeshHeight(), a->MeshHeight(), 1e-4f);
  EXPECT_NEAR(b->MeshDepth(), a->MeshDepth(), 1e-4f);
}

}  // namespace
}  // namespace kestrel::test
