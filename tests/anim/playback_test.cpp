// Playback state: modes, transitions, posing by hand, sequences, and the
// per-frame advance inside UpdateWorld. The fixture's bone moves along x with
// the frame number (a key x = frame on every frame), so the bone's x after an
// update is the frame that update posed.
#include "anim_fixtures.h"
#include "world/global.h"

#include <limits>

namespace kestrel::test {
namespace {

// Keys on every frame (x = x0 + frame), as exporters write them, or only on
// the first and last frame. Key searches stay inside the sequence being
// played, so a sequence between two sparse keys would see neither.
b3d::Model LinearModel(int frames, const std::string& bone_name = "bone", float x0 = 0, bool every_frame = true) {
  b3d::Node bone = BoneNode(bone_name, {{0, 1.0f}});
  b3d::KeyChunk keys{1, {}};
  for (int f = 0; f <= frames; f += every_frame ? 1 : frames) keys.keys.push_back(PosKey(f, x0 + static_cast<float>(f), 0, 0));
  bone.key_chunks = {keys};
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, frames, 30};
  root.children.push_back(bone);
  b3d::Model m;
  m.roots.push_back(root);
  return m;
}

class PlaybackTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    mesh_ = Load(LinearModel(10, "bone", 0, every_frame_));
    ASSERT_TRUE(mesh_);
    ASSERT_EQ(mesh_->bones.size(), 1u);
    bone_ = mesh_->bones[0];
  }
  // The frames posed by n updates.
  std::vector<float> Run(int n, float speed = 1) {
    std::vector<float> posed;
    for (int i = 0; i < n; ++i) {
      bone_->px = -100;  // an update that poses nothing leaves this
      TGlobal::UpdateWorld(speed);
      posed.push_back(bone_->px);
    }
    return posed;
  }
  Ref<TMesh> mesh_;
  TBone* bone_ = nullptr;
  bool every_frame_ = true;
};

// Keys on frames 0 and 10 only.
class SparsePlaybackTest : public PlaybackTest {
 protected:
  void SetUp() override {
    every_frame_ = false;
    PlaybackTest::SetUp();
  }
};

using F = std::vector<float>;

TEST_F(PlaybackTest, LoopPlaysEveryFrameThenWrapsPastTheEnd) {
  mesh_->Animate(1, 1, 0, 0);
  EXPECT_EQ(Run(14), (F{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3}));
  EXPECT_EQ(mesh_->Animating(), 1);
}

TEST_F(PlaybackTest, HalfSpeedUpdatesAdvanceHalfAFrame) {
  mesh_->Animate(1, 1, 0, 0);
  EXPECT_EQ(Run(4, 0.5f), (F{0, 0.5f, 1, 1.5f}));
  // Speed 0 poses at the current time without moving it.
  EXPECT_EQ(Run(2, 0), (F{2, 2}));
}

TEST_F(PlaybackTest, PingPongTurnsAtBothEnds) {
  const int seq = mesh_->ExtractAnimSeq(0, 3, 0);
  mesh_->Animate(2, 1, seq, 0);
  // At 3 the step to 4 is taken back and one backward step made at once;
  // at 0 the turn leaves the time where it is for that update.
  EXPECT_EQ(Run(10), (F{0, 1, 2, 3, 2, 1, 0, 0, 1, 2}));
  mesh_->Animate(2, 1, seq, 0);
  Run(4);
  EXPECT_FLOAT_EQ(mesh_->anim_time, 2);
  EXPECT_EQ(mesh_->anim_dir, -1);
}

TEST_F(PlaybackTest, OneShotStopsOnItsLastFrame) {
  const int seq = mesh_->ExtractAnimSeq(7, 9, 0);
  mesh_->Animate(3, 1, seq, 0);
  EXPECT_EQ(Run(3), (F{7, 8, 9}));
  // The update that reached the end stopped the mode: no longer animating.
  EXPECT_EQ(mesh_->anim_mode, 0);
  EXPECT_EQ(mesh_->Animating(), 0);
  EXPECT_FLOAT_EQ(mesh_->anim_time, 9);
  // One more update shows the last frame, then nothing is posed any more.
  EXPECT_EQ(Run(3), (F{9, -100, -100}));
  EXPECT_EQ(mesh_->anim_update, 0);
}

TEST_F(PlaybackTest, StopModePosesOnceThenRests) {
  mesh_->Animate(0, 1, 0, 0);
  EXPECT_EQ(Run(3), (F{0, -100, -100}));
  EXPECT_EQ(mesh_->Animating(), 0);
}

TEST_F(PlaybackTest, TransitionBlendsOverTransMinusOneUpdatesThenPlays) {
  mesh_->SetAnimTime(2, 0);
  ASSERT_FLOAT_EQ(bone_->kx, 2);
  const int seq = mesh_->ExtractAnimSeq(5, 10, 0);
  mesh_->Animate(1, 1, seq, 5);
  EXPECT_EQ(mesh_->AnimTime(), 0);
  EXPECT_EQ(mesh_->Animating(), 1);
  // Blend from the last pose (x = 2) to the first key in 5..10 (x = 5) by
  // 0.25, 0.5, 0.75, 1; then play from the sequence's first frame.
  std::vector<float> posed;
  for (int i = 0; i < 4; ++i) {
    bone_->px = -100;
    TGlobal::UpdateWorld(1);
    posed.push_back(bone_->px);
    EXPECT_EQ(mesh_->AnimTime(), 0);
    EXPECT_EQ(mesh_->Animating(), 1);
  }
  EXPECT_EQ(posed, (F{2.75f, 3.5f, 4.25f, 5}));
  EXPECT_FLOAT_EQ(mesh_->anim_time, 5);
  EXPECT_EQ(Run(2), (F{5, 6}));
  EXPECT_EQ(mesh_->anim_trans, 0);
  // The blend keeps the last interpolated pose as its start.
  EXPECT_FLOAT_EQ(bone_->kx, 6);
}

TEST_F(PlaybackTest, TransitionStepsEvenAtSpeedZero) {
  mesh_->Animate(1, 1, 0, 3);
  TGlobal::UpdateWorld(0);
  EXPECT_EQ(mesh_->anim_trans, 2);
  EXPECT_FLOAT_EQ(mesh_->anim_time, 0.5f);
}

TEST_F(PlaybackTest, TransitionOfOneSkipsTheBlend) {
  mesh_->Animate(1, 1, 0, 1);
  EXPECT_EQ(Run(2), (F{0, 1}));
}

TEST_F(PlaybackTest, SetAnimTimeWrapsIntoTheSequenceAndHoldsThePose) {
  const int seq = mesh_->ExtractAnimSeq(2, 10, 0);
  mesh_->SetAnimTime(12, seq);
  EXPECT_FLOAT_EQ(bone_->px, 6);  // 14 wrapped by the length 8
  EXPECT_EQ(mesh_->anim_mode, -1);
  EXPECT_EQ(mesh_->Animating(), 0);
  EXPECT_FLOAT_EQ(mesh_->AnimTime(), 4);
  EXPECT_EQ(mesh_->AnimSeq(), seq);
  EXPECT_EQ(mesh_->AnimLength(), 8);
  EXPECT_EQ(Run(2), (F{-100, -100}));  // left alone by UpdateWorld
  // Below the start wraps upwards; far outside takes whole lengths at once.
  mesh_->SetAnimTime(-3, seq);
  EXPECT_FLOAT_EQ(bone_->px, 7);
  mesh_->SetAnimTime(8.0f * 1000000.0f + 1.0f, seq);
  EXPECT_NEAR(bone_->px, 3, 1e-3);
  mesh_->SetAnimTime(8, seq);  // exactly the last frame stays there
  EXPECT_FLOAT_EQ(bone_->px, 10);
}

TEST_F(PlaybackTest, ExtractedSequencesCountFromTheStartOfTheirBase) {
  EXPECT_EQ(mesh_->ExtractAnimSeq(10, 20, 0), 1);
  EXPECT_EQ(mesh_->ExtractAnimSeq(0, 5, 1), 2);
  EXPECT_EQ(mesh_->anim_seqs_first, (std::vector<int>{0, 10, 10}));
  EXPECT_EQ(mesh_->anim_seqs_last, (std::vector<int>{10, 20, 15}));
  EXPECT_EQ(mesh_->no_seqs, 2);
}

TEST_F(PlaybackTest, SequenceNumbersOutsideTheTableAreRefused) {
  mesh_->Animate(1, 2, 0, 0);
  for (int seq : {-1, 1, 1000}) {
    EXPECT_EQ(mesh_->ExtractAnimSeq(0, 1, seq), 0);
    mesh_->Animate(3, 5, seq, 0);
    mesh_->SetAnimTime(3, seq);
  }
  EXPECT_EQ(mesh_->no_seqs, 0);
  EXPECT_EQ(mesh_->anim_mode, 1);
  EXPECT_EQ(mesh_->anim_seq, 0);
  EXPECT_FLOAT_EQ(mesh_->anim_speed, 2);
  // A sequence number set by hand out of range is skipped by the update.
  mesh_->anim_seq = 7;
  EXPECT_EQ(Run(1), F{-100});
  EXPECT_EQ(mesh_->AnimLength(), 0);
}

TEST_F(PlaybackTest, EntitiesThatDoNotAnimateAreLeftAlone) {
  Ref<TMesh> plain = TMesh::CreateMesh();
  plain->Animate(1, 1, 0, 0);
  TGlobal::UpdateWorld(1);
  EXPECT_EQ(plain->anim_render, 0);
  EXPECT_FLOAT_EQ(plain->anim_time, 0);  // anim is 0: not advanced
  mesh_->anim_update = 0;
  mesh_->anim_mode = 1;
  EXPECT_EQ(Run(1), F{-100});
}

TEST_F(SparsePlaybackTest, LoadAnimSeqAppendsTheOtherFilesKeys) {
  // Same skeleton, 4 frames, x from 100 to 104; plus a bone this mesh lacks.
  b3d::Model other = LinearModel(4, "bone", 100, false);
  other.roots[0].children.push_back(BoneNode("extra"));
  const std::string file = dir_.Write("walk.b3d", b3d::Write(other));
  const WorldSnapshot before = WorldSnapshot::Take();
  EXPECT_EQ(mesh_->LoadAnimSeq(file), 1);
  EXPECT_TRUE(WorldSnapshot::Take() == before);  // the loaded copy is gone
  EXPECT_EQ(mesh_->anim_seqs_first[1], 10);
  EXPECT_EQ(mesh_->anim_seqs_last[1], 14);
  EXPECT_EQ(mesh_->anim_seqs_last[0], 14);
  const TAnimationKeys& k = *bone_->keys;
  EXPECT_EQ(k.frames, 14);
  EXPECT_EQ(k.flags.size(), 15u);
  EXPECT_EQ(k.px.size(), 15u);
  // Frame 10 is now the other file's frame 0.
  mesh_->SetAnimTime(0, 1);
  EXPECT_FLOAT_EQ(bone_->px, 100);
  mesh_->SetAnimTime(3, 1);
  EXPECT_FLOAT_EQ(bone_->px, 103);
  // The old key at frame 10 was replaced: frame 9 of sequence 0 now
  // interpolates between x = 0 at frame 0 and x = 100 at frame 10.
  mesh_->SetAnimTime(9, 0);
  EXPECT_FLOAT_EQ(bone_->px, 90);
}

TEST_F(PlaybackTest, LoadAnimSeqAddsNothingWithoutAnAnimation) {
  b3d::Model still;
  still.roots.push_back(MeshNode("still", QuadStrip(1)));
  const std::string file = dir_.Write("still.b3d", b3d::Write(still));
  const WorldSnapshot before = WorldSnapshot::Take();
  EXPECT_EQ(mesh_->LoadAnimSeq(file), 0);
  EXPECT_EQ(mesh_->LoadAnimSeq(dir_.File("absent.b3d")), 0);
  Ref<TMesh> plain = TMesh::CreateMesh();
  const WorldSnapshot with_plain = WorldSnapshot::Take();
  EXPECT_EQ(plain->LoadAnimSeq(dir_.Write("walk.b3d", b3d::Write(LinearModel(4)))), 0);
  EXPECT_TRUE(WorldSnapshot::Take() == with_plain);
  EXPECT_EQ(mesh_->no_seqs, 0);
  plain->FreeEntity();
  EXPECT_TRUE(WorldSnapshot::Take() == before);
}

TEST_F(SparsePlaybackTest, BonesWithShorterTracksPoseWithinTheirTracks) {
  // The other file has no bone of this name: the bone keeps its 11 frames
  // while the animation grows to 14. Posing past its track reads nothing
  // beyond it (the sanitizer build would report it) and stays finite.
  const std::string file = dir_.Write("walk.b3d", b3d::Write(LinearModel(4, "stranger", 0, false)));
  EXPECT_EQ(mesh_->LoadAnimSeq(file), 1);
  EXPECT_EQ(bone_->keys->flags.size(), 11u);
  for (float t = 0; t <= 4; t += 0.5f) {
    mesh_->SetAnimTime(t, 1);
    EXPECT_TRUE(Finite(bone_->px)) << t;
  }
  // Frames 10..14: the previous key is frame 10 (x = 10); the next search
  // wraps to the sequence's first key, frame 10 itself, so x stays 10.
  mesh_->SetAnimTime(2, 1);
  EXPECT_FLOAT_EQ(bone_->px, 10);
}

}  // namespace
}  // namespace kestrel::test

namespace kestrel::test {
namespace {

TEST_F(PlaybackTest, FramesOutsideTheRangeOrNotANumberPoseAnEnd) {
  TAnimation::AnimateMesh(mesh_, 1e30f, 0, 10);
  EXPECT_FLOAT_EQ(bone_->px, 10);
  TAnimation::AnimateMesh(mesh_, -1e30f, 2, 10);
  EXPECT_FLOAT_EQ(bone_->px, 2);
  TAnimation::AnimateMesh(mesh_, std::nanf(""), 3, 10);
  EXPECT_FLOAT_EQ(bone_->px, 3);
  mesh_->SetAnimTime(std::numeric_limits<float>::infinity(), 0);
  EXPECT_TRUE(Finite(bone_->px));
}

}  // namespace
}  // namespace kestrel::test
