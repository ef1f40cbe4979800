// The mix as heard: each test records OpenAL Soft's output to a WAV through
// its wave backend and checks the levels of the left and right channels.
#include "sound_fixture.h"

namespace kestrel::test {
namespace {

class Recorded : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    if (UseWaveRecorder().empty()) GTEST_SKIP() << "ALSOFT_DRIVERS is set by the environment: no recording in this run";
    TSoundSystem::Shutdown();  // a fresh recording from here
    ASSERT_TRUE(TSoundSystem::Start()) << "the wave backend did not open" << Log();
  }
};

// Pan by table: the share of the level each side gets. Fully left or right
// leaves the other side near silent (below 1% of the loud one, -40 dB);
// centred gives both the same.
struct PanCase {
  bool stereo;  // the same tone in both channels of a stereo file, turned by the pan
  float pan;
  double min_left_over_right;  // left / right at least
  double max_left_over_right;  // and at most
};

class PanRecorded : public Recorded, public ::testing::WithParamInterface<PanCase> {};

TEST_P(PanRecorded, SidesFollowThePan) {
  const PanCase c = GetParam();
  std::vector<std::int16_t> both;
  for (std::int16_t v : Sine(440, 0.5, 44100)) both.insert(both.end(), {v, v});
  Ref<TSound> s = LoadSound(c.stereo ? dir_.Write("stereo.wav", WavBytes(2, 44100, 16, both))
                                     : SineFile("tone.wav", 0.5));
  ASSERT_TRUE(s);
  SoundPan(s, c.pan);
  ASSERT_TRUE(PlaySound(s));
  Run(0.7);
  const Recording r = FinishRecording();
  const double on = r.Onset(0.01);
  ASSERT_GE(on, 0) << "nothing was heard";
  const double l = r.Rms(0, on + 0.05, on + 0.45), rt = r.Rms(1, on + 0.05, on + 0.45);
  EXPECT_GT(std::max(l, rt), 0.1) << "the louder side";
  EXPECT_GE(l, c.min_left_over_right * rt) << "left " << l << " right " << rt;
  EXPECT_LE(l, c.max_left_over_right * rt) << "left " << l << " right " << rt;
}

INSTANTIATE_TEST_SUITE_P(Table, PanRecorded,
                         ::testing::Values(PanCase{false, -1, 100, 1e30}, PanCase{false, 1, 0, 0.01},
                                           PanCase{false, 0, 0.95, 1.05}, PanCase{false, -0.5, 1.5, 100},
                                           PanCase{true, -1, 100, 1e30}, PanCase{true, 1, 0, 0.01},
                                           PanCase{true, 0, 0.95, 1.05}));

// A sound placed from an entity, heard by the camera at the origin facing
// +z. x is to the right in the engine's left-handed frame: a sound at +x must
// be louder on the right, whichever way round the mixer's frame is.
struct PlaceCase {
  const char* name;
  float x, z;        // the emitter
  float camera_yaw;  // degrees; positive turns left
  int louder;        // 0 left, 1 right, -1 neither
};

class PlaceRecorded : public Recorded, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceRecorded, LouderOnTheNearSide) {
  const PlaceCase c = GetParam();
  Ref<TCamera> cam = CreateCamera();
  RotateEntity(cam, 0, c.camera_yaw, 0);
  Ref<TPivot> p = CreatePivot();
  PositionEntity(p, c.x, 0, c.z);
  Ref<TSound> s = Load3DSound(SineFile("tone.wav", 0.5));
  ASSERT_TRUE(s);
  UpdateWorld(1);
  ASSERT_TRUE(EmitSound(s, p));
  Run(0.7);
  const Recording r = FinishRecording();
  const double on = r.Onset(0.005);
  ASSERT_GE(on, 0) << "nothing was heard";
  const double l = r.Rms(0, on + 0.05, on + 0.45), rt = r.Rms(1, on + 0.05, on + 0.45);
  if (c.louder == 0) { EXPECT_GT(l, 2 * rt) << c.name << ": left " << l << " right " << rt; }
  if (c.louder == 1) { EXPECT_GT(rt, 2 * l) << c.name << ": left " << l << " right " << rt; }
  if (c.louder < 0) { EXPECT_NEAR(l / rt, 1.0, 0.05) << c.name << ": left " << l << " right " << rt; }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaceRecorded,
    ::testing::Values(PlaceCase{"right", 5, 0, 0, 1}, PlaceCase{"left", -5, 0, 0, 0},
                      PlaceCase{"ahead", 0, 5, 0, -1},
                      // Turned to face +x (yaw -90 turns right): what was ahead is now on the left.
                      PlaceCase{"ahead after turning right", 0, 5, -90, 0},
                      // Turned round: +x is on the left.
                      PlaceCase{"right after turning round", 5, 0, 180, 0}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST_F(Recorded, LoopingChannelPlaysOnPastItsLengthAndAOneShotEnds) {
  Ref<TSound> looped = LoadSound(SineFile("a.wav", 0.2, 440));
  Ref<TSound> once = LoadSound(SineFile("b.wav", 0.2, 440));
  ASSERT_TRUE(looped && once);
  LoopSound(looped);
  SoundPan(looped, -1);  // the loop on the left, the one-shot on the right
  SoundPan(once, 1);
  Ref<TChannel> a = PlaySound(looped), b = PlaySound(once);
  Run(0.6);
  EXPECT_EQ(ChannelPlaying(a), 1) << "three times its length on";
  EXPECT_EQ(ChannelPlaying(b), 0);
  const Recording r = FinishRecording();
  const double on = r.Onset(0.01);
  ASSERT_GE(on, 0);
  EXPECT_GT(r.Rms(0, on + 0.45, on + 0.55), 0.2) << "the loop still sounds at 0.5 s";
  EXPECT_LT(r.Rms(1, on + 0.3, on + 0.55), 0.001) << "the one-shot ended at 0.2 s";
}

// Stopping cuts the sound within one mix period (512 frames here): after the
// last loud 10 ms the recording is silent, and it ends near the stop's time.
TEST_F(Recorded, StoppingSilencesWithinOneMixPeriod) {
  Ref<TSound> s = LoadSound(SineFile("tone.wav", 0.25));
  ASSERT_TRUE(s);
  LoopSound(s);
  Ref<TChannel> ch = PlaySound(s);
  const auto played = std::chrono::steady_clock::now();
  Run(0.4);
  StopChannel(ch);
  const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count();
  EXPECT_EQ(ChannelPlaying(ch), 0);
  Run(0.4);
  const Recording r = FinishRecording();
  const double on = r.Onset(0.01);
  ASSERT_GE(on, 0);
  double last_loud = on;
  for (double t = on; t + 0.01 <= r.Seconds(); t += 0.005)
    if (r.Rms(0, t, t + 0.01) > 0.01) last_loud = t + 0.01;
  const double period = 512.0 / r.rate;
  EXPECT_LT(r.Rms(0, last_loud + period, r.Seconds()), 1e-4) << "sound after the stop";
  EXPECT_NEAR(last_loud - on, held, 0.1) << "the loop sounded for as long as it was held before the stop";
}

TEST_F(Recorded, FreeingTheEntityStopsItsSound) {
  CreateCamera();
  Ref<TPivot> p = CreatePivot();
  PositionEntity(p, 0, 0, 3);
  Ref<TSound> s = Load3DSound(SineFile("tone.wav", 0.25));
  ASSERT_TRUE(s);
  LoopSound(s);
  Ref<TChannel> ch = EmitSound(s, p);
  Run(0.3);
  FreeEntity(p);
  EXPECT_EQ(ChannelPlaying(ch), 0) << "stopped at once, not at the next UpdateWorld";
  Run(0.4);
  const Recording r = FinishRecording();
  const double on = r.Onset(0.005);
  ASSERT_GE(on, 0);
  EXPECT_GT(r.Rms(0, on + 0.05, on + 0.25), 0.02) << "heard while the entity lived";
  EXPECT_LT(r.Rms(0, on + 0.45, r.Seconds()), 1e-4) << "heard after the entity was freed";
}

// Level falls with distance as the inverse model says: gain = near / (near +
// rolloff * (d - near)), clamped to 1 within near. At d = 2 and 8 with near 1,
// rolloff 1: 1/2 and 1/8, a ratio of 4.
TEST_F(Recorded, LevelFallsWithDistanceAsTheInverseModelSays) {
  CreateCamera();
  Ref<TPivot> p = CreatePivot();
  Ref<TSound> s = Load3DSound(SineFile("tone.wav", 0.25));
  ASSERT_TRUE(s);
  LoopSound(s);
  PositionEntity(p, 0, 0, 2);
  UpdateWorld(1);
  SoundDoppler(0);  // the jump in place must not be heard as a speed
  Ref<TChannel> ch = EmitSound(s, p);
  Run(0.8, [&](double t) { PositionEntity(p, 0, 0, t < 0.4 ? 2 : 8); });
  SoundDoppler(1);
  const Recording r = FinishRecording();
  const double on = r.Onset(0.005);
  ASSERT_GE(on, 0);
  const double near_level = r.Rms(0, on + 0.1, on + 0.3), far_level = r.Rms(0, on + 0.55, on + 0.75);
  EXPECT_NEAR(near_level / far_level, 4.0, 0.4) << near_level << " then " << far_level;
}

TEST_F(Recorded, SharedOggFilesPlay) {
  for (const char* name : {"water_loop.ogg", "pickup_metal.ogg", "footstep_metal.ogg"}) {
    KESTREL_SHARED_SOUND(file, name);
    Ref<TSound> s = LoadSound(file);
    ASSERT_TRUE(s) << name << Log();
    ASSERT_TRUE(PlaySound(s)) << name;
  }
  Run(0.5);
  const Recording r = FinishRecording();
  const double on = r.Onset(0.001);
  ASSERT_GE(on, 0) << "the three files made no sound";
  EXPECT_GT(r.Rms(0, on, on + 0.3), 0.005);
}

}  // namespace
}  // namespace kestrel::test
