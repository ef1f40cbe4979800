// Sounds and channels as handles: lifetimes, refusals and the clock of a
// channel. These hold with a device and without one (the silent run of this
// binary, ctest's sound_tests_silent, repeats them with no device).
#include "sound_fixture.h"

namespace kestrel::test {
namespace {

using Channels = SoundTest;

// A 0.2 s sound: playing at once, over by 0.35 s; at pitch 2 over by 0.15 s;
// looping, still playing after 0.35 s; paused for 0.3 s, still playing at
// 0.35 s and over 0.2 s of playing later.
TEST_F(Channels, PlayingFollowsLengthPitchLoopAndPause) {
  Ref<TSound> s = LoadSound(SineFile("tone.wav", 0.2));
  ASSERT_TRUE(s);
  EXPECT_NEAR(SoundLength(s), 0.2, 1e-6);
  Ref<TChannel> plain = PlaySound(s);
  SoundPitch(s, 2);
  Ref<TChannel> fast = PlaySound(s);
  SoundPitch(s, 1);
  LoopSound(s);
  Ref<TChannel> looped = PlaySound(s);
  LoopSound(s, 0);
  Ref<TChannel> paused = PlaySound(s);
  PauseChannel(paused);
  ASSERT_TRUE(plain && fast && looped && paused);
  EXPECT_EQ(ChannelPlaying(plain), 1);
  EXPECT_EQ(ChannelPlaying(paused), 1) << "paused is not over";
  EXPECT_EQ(TSoundSystem::CountChannels(), 4);
  Run(0.15);
  EXPECT_EQ(ChannelPlaying(plain), 1) << "0.15 s into 0.2 s";
  Run(0.12);
  EXPECT_EQ(ChannelPlaying(fast), 0) << "0.2 s at pitch 2 lasts 0.1 s";
  Run(0.08);
  EXPECT_EQ(ChannelPlaying(plain), 0);
  EXPECT_EQ(ChannelPlaying(looped), 1);
  EXPECT_EQ(ChannelPlaying(paused), 1);
  ResumeChannel(paused);
  Run(0.1);
  EXPECT_EQ(ChannelPlaying(paused), 1) << "0.1 s of its 0.2 s left after resuming";
  Run(0.25);
  EXPECT_EQ(ChannelPlaying(paused), 0);
  EXPECT_EQ(TSoundSystem::CountChannels(), 1) << "only the loop is left";
}

// A channel over (stopped, ended, its sound or entity freed) is still a safe
// handle: every call does nothing, and a debug line says so once.
TEST_F(Channels, EndedChannelCallsDoNothingAndSaySoOnce) {
  Ref<TSound> s = LoadSound(SineFile("tone.wav", 0.2));
  ASSERT_TRUE(s);
  Ref<TChannel> ch = PlaySound(s);
  ASSERT_TRUE(ch);
  StopChannel(ch);
  ClearLog();
  StopChannel(ch);
  PauseChannel(ch);
  ResumeChannel(ch);
  ChannelVolume(ch, 0.5f);
  ChannelPitch(ch, 2);
  ChannelPan(ch, 1);
  EXPECT_EQ(ChannelPlaying(ch), 0);
  EXPECT_EQ(ch->volume, 1.0f);
  EXPECT_EQ(ch->pitch, 1.0f);
  EXPECT_EQ(ch->pan, 0.0f);
  ASSERT_EQ(log_.size(), 1u) << Log();
  EXPECT_EQ(log_[0].first, LogLevel::kDebug);
  EXPECT_EQ(log_[0].second, "StopChannel: the channel has ended; nothing to do");
}

TEST_F(Channels, FreeingTheSoundStopsItsChannelsAndRefusesNewOnes) {
  Ref<TSound> s = LoadSound(SineFile("tone.wav", 0.2));
  Ref<TSound> other = LoadSound(SineFile("other.wav", 0.2));
  ASSERT_TRUE(s && other);
  LoopSound(s);
  Ref<TChannel> a = PlaySound(s), b = PlaySound(s), c = PlaySound(other);
  FreeSound(s);
  EXPECT_EQ(ChannelPlaying(a), 0);
  EXPECT_EQ(ChannelPlaying(b), 0);
  EXPECT_EQ(ChannelPlaying(c), 1) << "another sound's channel";
  EXPECT_EQ(TSound::sound_list.Count(), 1);
  ClearLog();
  EXPECT_FALSE(PlaySound(s));
  EXPECT_EQ(Said(LogLevel::kError, "PlaySound: sound was freed"), 1) << Log();
  FreeSound(s);  // twice is harmless
  EXPECT_EQ(SoundLength(s), 0.2f) << "a freed sound stays readable";
}

// Emitted channels end with their entity: freed directly, with a parent, or
// by ClearWorld; flat channels and other entities' go on.
TEST_F(Channels, EntityChannelsEndWithTheEntity) {
  Ref<TSound> s = Load3DSound(SineFile("tone.wav", 0.2));
  ASSERT_TRUE(s);
  LoopSound(s);
  Ref<TPivot> parent = CreatePivot();
  Ref<TPivot> child = CreatePivot(parent);
  Ref<TPivot> other = CreatePivot();
  Ref<TChannel> on_child = EmitSound(s, child);
  Ref<TChannel> on_other = EmitSound(s, other);
  Ref<TChannel> flat = PlaySound(s);
  ASSERT_TRUE(on_child && on_other && flat);
  EXPECT_EQ(child->sound_channels, 1);
  FreeEntity(parent);
  EXPECT_EQ(ChannelPlaying(on_child), 0) << "freed with its parent";
  EXPECT_EQ(child->sound_channels, 0);
  EXPECT_EQ(ChannelPlaying(on_other), 1);
  ClearWorld();
  EXPECT_EQ(ChannelPlaying(on_other), 0) << "ClearWorld";
  EXPECT_EQ(ChannelPlaying(flat), 1) << "a flat channel belongs to no entity";
  EXPECT_FALSE(on_other->emitter) << "an ended channel lets its entity go";

  ClearLog();
  EXPECT_FALSE(EmitSound(s, other));
  EXPECT_EQ(Said(LogLevel::kError, "EmitSound: entity was freed"), 1) << Log();
}

TEST_F(Channels, StereoSoundsAreNotPlacedButMixDownFor3D) {
  std::vector<std::int16_t> lr;
  for (int i = 0; i < 4410; ++i) {
    lr.push_back(1000);
    lr.push_back(3000);
  }
  const std::string file = dir_.Write("lr.wav", WavBytes(2, 44100, 16, lr));
  Ref<TSound> flat = LoadSound(file);
  Ref<TSound> placed = Load3DSound(file);
  ASSERT_TRUE(flat && placed);
  EXPECT_EQ(flat->channels, 2);
  EXPECT_EQ(placed->channels, 1);
  EXPECT_FLOAT_EQ(SoundLength(flat), 0.1f);
  EXPECT_FLOAT_EQ(SoundLength(placed), 0.1f);
  Ref<TPivot> p = CreatePivot();
  ClearLog();
  EXPECT_FALSE(EmitSound(flat, p));
  EXPECT_EQ(Said(LogLevel::kError, "EmitSound: " + file + " is stereo"), 1) << Log();
  EXPECT_TRUE(EmitSound(placed, p));
  EXPECT_TRUE(PlaySound(flat));
}

// Settings outside their ranges are refused with one error line each and
// change nothing.
struct Setting {
  const char* call;
  std::function<void(TSound*, TChannel*)> apply;
  std::function<bool(TSound*, TChannel*)> unchanged;
};

TEST_F(Channels, OutOfRangeSettingsAreRefused) {
  Ref<TSound> s = LoadSound(SineFile("tone.wav", 0.2));
  ASSERT_TRUE(s);
  LoopSound(s);
  Ref<TChannel> ch = PlaySound(s);
  ASSERT_TRUE(ch);
  const float nan = std::nanf("");
  const std::vector<Setting> table = {
      {"SoundVolume", [](TSound* x, TChannel*) { SoundVolume(x, -0.1f); }, [](TSound* x, TChannel*) { return x->volume == 1; }},
      {"SoundVolume", [](TSound* x, TChannel*) { SoundVolume(x, 1.5f); }, [](TSound* x, TChannel*) { return x->volume == 1; }},
      {"SoundPitch", [](TSound* x, TChannel*) { SoundPitch(x, 0); }, [](TSound* x, TChannel*) { return x->pitch == 1; }},
      {"SoundPitch", [nan](TSound* x, TChannel*) { SoundPitch(x, nan); }, [](TSound* x, TChannel*) { return x->pitch == 1; }},
      {"SoundPan", [](TSound* x, TChannel*) { SoundPan(x, -1.01f); }, [](TSound* x, TChannel*) { return x->pan == 0; }},
      {"SoundRange", [](TSound* x, TChannel*) { SoundRange(x, 0, 10); }, [](TSound* x, TChannel*) { return x->near_dist == 1; }},
      {"SoundRange", [](TSound* x, TChannel*) { SoundRange(x, 5, 2); }, [](TSound* x, TChannel*) { return x->near_dist == 1; }},
      {"SoundRolloff", [](TSound* x, TChannel*) { SoundRolloff(x, -1); }, [](TSound* x, TChannel*) { return x->rolloff == 1; }},
      {"ChannelVolume", [nan](TSound*, TChannel* c) { ChannelVolume(c, nan); }, [](TSound*, TChannel* c) { return c->volume == 1; }},
      {"ChannelPitch", [](TSound*, TChannel* c) { ChannelPitch(c, -2); }, [](TSound*, TChannel* c) { return c->pitch == 1; }},
      {"ChannelPitch", [](TSound*, TChannel* c) { ChannelPitch(c, 17); }, [](TSound*, TChannel* c) { return c->pitch == 1; }},
      {"ChannelPan", [](TSound*, TChannel* c) { ChannelPan(c, 2); }, [](TSound*, TChannel* c) { return c->pan == 0; }},
      {"SoundDistanceModel", [](TSound*, TChannel*) { SoundDistanceModel(4); }, [](TSound*, TChannel*) { return true; }},
      {"SoundDoppler", [](TSound*, TChannel*) { SoundDoppler(-1); }, [](TSound*, TChannel*) { return true; }},
      {"MusicVolume", [](TSound*, TChannel*) { MusicVolume(2); }, [](TSound*, TChannel*) { return true; }},
  };
  for (const Setting& row : table) {
    ClearLog();
    row.apply(s, ch);
    EXPECT_TRUE(row.unchanged(s, ch)) << row.call;
    EXPECT_EQ(Said(LogLevel::kError, std::string(row.call) + ": "), 1) << row.call << Log();
    EXPECT_EQ(Said(LogLevel::kError, "nothing changed"), 1) << row.call << Log();
  }
  // And in range they take.
  SoundVolume(s, 0.25f);
  ChannelPitch(ch, 1.5f);
  ChannelPan(ch, -0.5f);
  SoundRange(s, 2, 50);
  EXPECT_EQ(s->volume, 0.25f);
  EXPECT_EQ(ch->pitch, 1.5f);
  EXPECT_EQ(ch->pan, -0.5f);
  EXPECT_EQ(s->near_dist, 2.0f);
  EXPECT_EQ(s->far_dist, 50.0f);
}

// The listener is the first camera until ListenerEntity names another, and
// comes back to it when that entity is freed.
TEST_F(Channels, ListenerIsTheFirstCameraUnlessNamed) {
  EXPECT_EQ(TSoundSystem::Listener(), nullptr);
  Ref<TCamera> cam = CreateCamera();
  Ref<TCamera> cam2 = CreateCamera();
  EXPECT_EQ(TSoundSystem::Listener(), cam.get());
  Ref<TPivot> head = CreatePivot();
  ListenerEntity(head);
  EXPECT_EQ(TSoundSystem::Listener(), head.get());
  FreeEntity(head);
  EXPECT_EQ(TSoundSystem::Listener(), cam.get());
  ClearLog();
  ListenerEntity(head);
  EXPECT_EQ(Said(LogLevel::kError, "ListenerEntity: entity was freed"), 1) << Log();
  ListenerEntity(cam2);
  ListenerEntity(nullptr);
  EXPECT_EQ(TSoundSystem::Listener(), cam.get());
}

// With no device the whole set runs silently, and one warning says so.
TEST_F(Channels, NoDeviceSaysSoOnceAndStillPlays) {
  if (TSoundSystem::Start()) GTEST_SKIP() << "a sound device is open in this run (see sound_tests_silent)";
  TSoundSystem::Shutdown();
  ClearLog();
  Ref<TSound> s = LoadSound(SineFile("tone.wav", 0.2));
  Ref<TSound> t = LoadSound(SineFile("tone2.wav", 0.2));
  ASSERT_TRUE(s && t);
  EXPECT_EQ(Said(LogLevel::kWarning, "audio is off"), 1) << Log();
  EXPECT_EQ(log_[0].second,
            "Sound: no sound device could be opened; audio is off (sounds load and channels run in silence)");
  Ref<TChannel> ch = PlaySound(s);
  EXPECT_EQ(ChannelPlaying(ch), 1);
  EXPECT_EQ(Said(LogLevel::kWarning, "audio is off"), 1) << "said once" << Log();
}

}  // namespace
}  // namespace kestrel::test
