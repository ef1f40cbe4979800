// Playback numbers at their limits: frame ranges at the ends of int, and
// non-finite speeds and times. A refused call says so at error level and
// leaves the animation exactly as it was; afterwards the model still plays.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "anim_fixtures.h"
#include "core/debug_log.h"
#include "world/global.h"

namespace kestrel::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One bone moving 1 along x per frame over 10 frames.
b3d::Model TenFrames() {
  b3d::Node bone = BoneNode("bone", {{0, 1.0f}});
  b3d::KeyChunk keys{1, {}};
  for (int f = 0; f <= 10; ++f) keys.keys.push_back(PosKey(f, static_cast<float>(f), 0, 0));
  bone.key_chunks = {keys};
  b3d::Node root = MeshNode("root", QuadStrip(1));
  root.animation = b3d::Animation{0, 10, 30};
  root.children.push_back(bone);
  b3d::Model m;
  m.roots.push_back(root);
  return m;
}

class AnimLimitsTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    SetDebugLogHandler(
        [](LogLevel level, std::string_view line, void* user) {
          if (level == LogLevel::kError) static_cast<std::vector<std::string>*>(user)->emplace_back(line);
        },
        &errors_);
    mesh_ = Load(TenFrames());
    ASSERT_TRUE(mesh_);
  }
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    AnimTest::TearDown();
  }
  bool LastErrorFrom(const std::string& command) const {
    return !errors_.empty() && errors_.back().rfind(command + ": ", 0) == 0;
  }
  // Two frames at speed 1 from the start of the whole animation must reach
  // frame 2: the model still plays after whatever was refused.
  void ExpectStillPlays() {
    mesh_->Animate(1, 1, 0, 0);
    TGlobal::UpdateWorld(1);
    TGlobal::UpdateWorld(1);
    EXPECT_FLOAT_EQ(mesh_->AnimTime(), 2);
  }
  std::vector<std::string> errors_;
  Ref<TMesh> mesh_;
};

TEST_F(AnimLimitsTest, FrameRangesThatAreReversedNegativeOrPastIntAreRefused) {
  ASSERT_EQ(mesh_->ExtractAnimSeq(2, 8), 1);
  struct Row {
    int first, last, seq;
  };
  constexpr int kLast = 1 << 24;  // the last frame number a sequence may reach
  const Row rows[] = {
      {INT_MIN, 10, 0},     {5, 4, 0},       {-1, 3, 0},           {0, INT_MIN, 0},
      {INT_MAX, 0, 0},      {0, INT_MAX, 0}, {0, kLast + 1, 0},    {0, kLast - 1, 1},
      {INT_MAX - 1, INT_MAX, 1}, {INT_MIN, INT_MAX, 1},
  };
  for (const Row& r : rows) {
    errors_.clear();
    EXPECT_EQ(mesh_->ExtractAnimSeq(r.first, r.last, r.seq), 0) << r.first << ".." << r.last << " of " << r.seq;
    EXPECT_TRUE(LastErrorFrom("ExtractAnimSeq")) << r.first << ".." << r.last;
  }
  EXPECT_EQ(mesh_->no_seqs, 1);
  EXPECT_EQ(mesh_->anim_seqs_first, (std::vector<int>{0, 2}));
  EXPECT_EQ(mesh_->anim_seqs_last, (std::vector<int>{10, 8}));

  // The widest ranges that fit are kept, and posing them stays defined.
  errors_.clear();
  const int whole = mesh_->ExtractAnimSeq(0, kLast);
  EXPECT_EQ(whole, 2);
  EXPECT_EQ(mesh_->ExtractAnimSeq(kLast - 2, kLast - 2, 1), 3);  // sequence 1 starts at frame 2
  EXPECT_EQ(mesh_->anim_seqs_last[3], kLast);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(mesh_->AnimLength(), 10);
  mesh_->SetAnimTime(1e9f, whole);
  EXPECT_TRUE(std::isfinite(mesh_->AnimTime()));
  mesh_->Animate(1, 1, 3);
  TGlobal::UpdateWorld(1);
  EXPECT_TRUE(std::isfinite(mesh_->AnimTime()));
  ExpectStillPlays();
}

TEST_F(AnimLimitsTest, NonFiniteSpeedsAndTimesAreRefused) {
  struct Row {
    const char* command;
    void (*call)(TMesh*);
  };
  const Row rows[] = {
      {"Animate", [](TMesh* m) { m->Animate(1, kNaN); }},
      {"Animate", [](TMesh* m) { m->Animate(2, -kInf, 0, 3); }},
      {"SetAnimTime", [](TMesh* m) { m->SetAnimTime(kNaN); }},
      {"SetAnimTime", [](TMesh* m) { m->SetAnimTime(kInf); }},
      {"UpdateWorld", [](TMesh*) { TGlobal::UpdateWorld(kNaN); }},
      {"UpdateWorld", [](TMesh*) { TGlobal::UpdateWorld(-kInf); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    mesh_->Animate(1, 0.5f, 0, 0);
    TGlobal::UpdateWorld(1);
    const float time = mesh_->anim_time, speed = mesh_->anim_speed;
    const int mode = mesh_->anim_mode;
    errors_.clear();
    r.call(mesh_);
    EXPECT_TRUE(LastErrorFrom(r.command));
    EXPECT_EQ(mesh_->anim_time, time);
    EXPECT_EQ(mesh_->anim_speed, speed);
    EXPECT_EQ(mesh_->anim_mode, mode);
    ExpectStillPlays();
  }
}

}  // namespace
}  // namespace kestrel::test
