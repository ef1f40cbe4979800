// The flat commands of models and animation reach the same engine calls.
#include "anim_fixtures.h"
#include "commands/commands.h"

namespace kestrel::test {
namespace {

TEST_F(AnimTest, FlatCommandsLoadAndPlayAModel) {
  b3d::Node bone = BoneNode("bone", {{0, 1}});
  b3d::KeyChunk keys{1, {}};
  // Frame f has x = f, so the bone's px reads back the frame that was posed.
  for (int f = 0; f <= 8; ++f) keys.keys.push_back(PosKey(f, static_cast<float>(f), 0, 0));
  bone.key_chunks = {keys};
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, 8, 30};
  root.children.push_back(bone);
  b3d::Model model;
  model.roots.push_back(root);
  const std::string file = dir_.Write("walker.b3d", b3d::Write(model));

  Ref<TPivot> parent = CreatePivot();
  Ref<TMesh> m = LoadAnimMesh(file, parent);
  ASSERT_TRUE(m);
  EXPECT_EQ(GetParent(m), parent.get());
  // Sequence 0 is the whole animation, so frames 2 to 6 become sequence 1, of length 6 - 2 = 4.
  EXPECT_EQ(ExtractAnimSeq(m, 2, 6), 1);
  Animate(m, 1, 2, 1, 0);
  EXPECT_EQ(AnimSeq(m), 1);
  EXPECT_EQ(AnimLength(m), 4);
  EXPECT_EQ(Animating(m), 1);
  UpdateWorld(1);  // poses frame 2, then moves to 4
  // Time counts from the sequence's first frame: frame 4 is time 4 - 2 = 2. The px of 2 below is
  // the frame posed before that move.
  EXPECT_FLOAT_EQ(AnimTime(m), 2);
  EXPECT_FLOAT_EQ(m->bones[0]->px, 2);
  // Time 3 of sequence 1 is frame 2 + 3 = 5. Setting a time also ends playback.
  SetAnimTime(m, 3, 1);
  EXPECT_FLOAT_EQ(m->bones[0]->px, 5);
  EXPECT_EQ(Animating(m), 0);

  Ref<TMesh> baked = LoadMesh(file, parent);
  ASSERT_TRUE(baked);
  EXPECT_EQ(baked->CountChildren(), 0);
  EXPECT_EQ(baked->CountVertices(), 4);
  EXPECT_EQ(GetParent(baked), parent.get());
}

}  // namespace
}  // namespace kestrel::test
