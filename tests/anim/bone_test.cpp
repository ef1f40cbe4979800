// Bones and key tracks as entities: copying, freeing, and copies of skinned
// meshes that pose on their own.
#include "anim_fixtures.h"
#include "collision/collision_pair.h"
#include "collision/pick.h"

namespace kestrel::test {
namespace {

// Builds a quad whose four vertices all follow one bone at full weight. The bone has position keys
// at frames 0 and 4 with x going from 0 to 4, so posing at frame f puts it at x = f. The child
// "tip" moves no vertex; it is there so that copies have a nested bone to bring along.
b3d::Model OneBoneModel() {
  b3d::Node bone = BoneNode("bone", {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
  bone.key_chunks = {b3d::KeyChunk{1, {PosKey(0, 0, 0, 0), PosKey(4, 4, 0, 0)}}};
  bone.children.push_back(BoneNode("tip"));
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, 4, 30};
  root.children.push_back(bone);
  b3d::Model m;
  m.roots.push_back(root);
  return m;
}

TEST(AnimationKeysTest, CopyOfAFreshTrackHasOneEntryPerArray) {
  // The arrays hold frames + 1 entries, so a track of 0 frames still has one entry to copy.
  TAnimationKeys k;
  Ref<TAnimationKeys> c = k.Copy();
  EXPECT_EQ(c->frames, 0);
  EXPECT_EQ(c->flags, std::vector<int>{0});
  for (const auto* a : {&c->px, &c->py, &c->pz, &c->sx, &c->sy, &c->sz, &c->qw, &c->qx, &c->qy, &c->qz})
    EXPECT_EQ(*a, std::vector<float>{0.0f});
}

TEST(AnimationKeysTest, CopyTakesEveryArrayAtItsFullLength) {
  TAnimationKeys k;
  // Resize(3) makes indices 0 to 3 valid, so flags has four entries and pz[3] is the last one.
  k.Resize(3);
  k.flags[2] = 5;
  k.pz[3] = 7;
  k.sy[1] = 2;
  k.qx.push_back(9);  // one longer than the rest
  Ref<TAnimationKeys> c = k.Copy();
  EXPECT_EQ(c->frames, 3);
  EXPECT_EQ(c->flags, (std::vector<int>{0, 0, 5, 0}));
  EXPECT_EQ(c->pz[3], 7);
  EXPECT_EQ(c->sy[1], 2);
  EXPECT_EQ(c->qx.size(), 5u);
  // qx has 5 entries but the other arrays have 4, so only the first 4 rotations are complete.
  EXPECT_EQ(c->ValidLength(TAnimationKeys::kRotation), 4u);
  c->px[0] = 1;
  EXPECT_EQ(k.px[0], 0);
}

TEST_F(AnimTest, CopiedSkinnedMeshHasItsOwnBonesAndTracks) {
  Ref<TMesh> m = Load(OneBoneModel());
  ASSERT_TRUE(m);
  TBone* src = m->bones[0];
  src->HideEntity();
  Ref<TMesh> c = dynamic_cast<TMesh*>(m->CopyEntity().get());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->bones.size(), 2u);
  TBone* cb = c->bones[0];
  EXPECT_NE(cb, src);
  EXPECT_EQ(cb->parent, c.get());
  // The tip must hang from the copied bone; a link to the source bone would tie the two skeletons
  // together.
  EXPECT_EQ(c->bones[1]->parent, cb);
  EXPECT_EQ(cb->hide, 0);  // visible even though the source bone is hidden
  EXPECT_EQ(cb->class_name, "Bone");
  EXPECT_EQ(cb->name, "bone");
  EXPECT_TRUE(TEntity::entity_list.Contains(cb));
  ASSERT_TRUE(cb->keys);
  EXPECT_NE(cb->keys.get(), src->keys.get());
  // Only the copy's key at frame 4 moves to 40, so the poses below tell the tracks apart: the
  // source at frame 1 gives x = 1, the copy at frame 4 gives x = 40.
  cb->keys->px[4] = 40;
  EXPECT_EQ(src->keys->px[4], 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(cb->inv_mat.grid[i][j], src->inv_mat.grid[i][j]);

  // The copy poses on its own: the source keeps its pose and its vertices.
  TAnimation::AnimateMesh(m, 1, 0, 4);
  TAnimation::AnimateMesh(c, 4, 0, 4);
  EXPECT_FLOAT_EQ(src->px, 1);
  EXPECT_FLOAT_EQ(cb->px, 40);
  EXPECT_FLOAT_EQ(m->anim_surf_list.First()->vert_coords[0], 1);
  EXPECT_FLOAT_EQ(c->anim_surf_list.First()->vert_coords[0], 40);
}

TEST_F(AnimTest, CopiedBoneTakesNoCollisionOrPickSettings) {
  Ref<TMesh> m = Load(OneBoneModel());
  ASSERT_TRUE(m);
  TBone* b = m->bones[0];
  // Each setting gets a value other than its default, and the bone joins the type and pick lists
  // too, so anything carried over to the copy would show.
  b->collision_type = 3;
  TCollisionPair::AddToTypeList(b, 3);
  b->pick_mode = 2;
  TPick::pick_list.AddLast(b);
  b->radius_x = 5;
  b->cull_radius = 9;
  b->anim_speed = 2;
  Ref<TEntity> c = b->CopyEntity(nullptr);
  EXPECT_EQ(c->collision_type, 0);
  EXPECT_EQ(c->pick_mode, 0);
  EXPECT_FLOAT_EQ(c->radius_x, 1);
  EXPECT_FLOAT_EQ(c->cull_radius, 0);
  EXPECT_FLOAT_EQ(c->anim_speed, 0);
  EXPECT_FALSE(TPick::pick_list.Contains(c));
  EXPECT_EQ(c->CountChildren(), 1);  // the tip came along
  b->FreeEntity();
  c->FreeEntity();
}

TEST_F(AnimTest, FreeingABoneDropsItsTracks) {
  Ref<TMesh> m = Load(OneBoneModel());
  ASSERT_TRUE(m);
  // The Ref keeps the object alive after FreeEntity, so its keys can still be read.
  Ref<TBone> b = m->bones[0];
  b->FreeEntity();
  EXPECT_EQ(b->keys.get(), nullptr);
  EXPECT_FALSE(TEntity::entity_list.Contains(b));
  // The mesh still lists the freed bone; posing treats it as a bone at rest.
  TAnimation::AnimateMesh(m, 2, 0, 4);
  EXPECT_TRUE(Finite(m->anim_surf_list.First()->vert_coords[0]));
}

}  // namespace
}  // namespace kestrel::test
