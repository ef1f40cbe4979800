// The sound examples, run as a user runs them (a window under the test
// display) and heard through the recorder: the positional example's hum
// must go from the left ear to the right, then fade as it flies away.
#include <cstdlib>

#include "sound_fixture.h"

namespace kestrel::test {
namespace {

class SoundExamples : public SoundTest {
 protected:
  // Runs the program in this test's folder (where it writes its sounds);
  // its mix goes to the recorder's WAV, which it finishes when it exits.
  Recording RunAndRecord(const std::string& exe, const std::string& args) {
    TSoundSystem::Shutdown();  // this process must not hold the recording open
    const std::string command = "cd '" + dir_.path().string() + "' && '" + exe + "' " + args;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    std::string error;
    Recording r = ReadWav(UseWaveRecorder(), &error);
    EXPECT_TRUE(error.empty()) << error;
    return r;
  }
};

TEST_F(SoundExamples, PositionalSoundGoesLeftToRightThenFades) {
#ifndef KESTREL_POSITIONAL_SOUND_EXE
  GTEST_SKIP() << "the examples are not built (KESTREL_BUILD_EXAMPLES=OFF)";
#else
  KESTREL_NEED_RECORDER();
  const Recording r = RunAndRecord(KESTREL_POSITIONAL_SOUND_EXE, "");
  const double on = r.Onset(0.005);
  ASSERT_GE(on, 0) << "nothing was heard";
  EXPECT_GT(r.Seconds() - on, 3.5) << "it ends by itself after 4 s";
  EXPECT_LT(r.Seconds() - on, 6.0) << "it ends by itself after 4 s";
  // The ball crosses from x = -10 to +10 three units ahead over 2 s.
  const double l1 = r.Rms(0, on + 0.1, on + 0.8), r1 = r.Rms(1, on + 0.1, on + 0.8);
  const double l2 = r.Rms(0, on + 1.2, on + 1.9), r2 = r.Rms(1, on + 1.2, on + 1.9);
  EXPECT_GT(l1, 1.5 * r1) << "first second: left " << l1 << ", right " << r1;
  EXPECT_GT(r2, 1.5 * l2) << "second second: left " << l2 << ", right " << r2;
  // Then away from z = 3 to 60: the level keeps falling.
  auto level = [&](double a, double b) { return r.Rms(0, on + a, on + b) + r.Rms(1, on + a, on + b); };
  const double a = level(2.1, 2.5), b = level(2.7, 3.1), c = level(3.3, 3.7);
  EXPECT_GT(a, 1.3 * b) << a << " then " << b;
  EXPECT_GT(b, 1.2 * c) << b << " then " << c;
#endif
}

TEST_F(SoundExamples, SoundBoardPlaysItsMusicAndEnds) {
#ifndef KESTREL_SOUND_BOARD_EXE
  GTEST_SKIP() << "the examples are not built (KESTREL_BUILD_EXAMPLES=OFF)";
#else
  KESTREL_NEED_RECORDER();
  const Recording r = RunAndRecord(KESTREL_SOUND_BOARD_EXE, "--seconds 1.5");
  const double on = r.Onset(0.005);
  ASSERT_GE(on, 0) << "no music was heard";
  EXPECT_GT(r.Rms(0, on, on + 1.0), 0.01);
  EXPECT_LT(r.Seconds(), 4.0) << "--seconds 1.5 ends it";
#endif
}

}  // namespace
}  // namespace kestrel::test
