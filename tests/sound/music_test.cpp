// Music streams: a long file plays from pieces read on a thread, never
// decoded whole; loop, pause, stop and volume.
#include <sndfile.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its header is not
// installed with GCC; the function is part of the runtime's interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "sound_fixture.h"

namespace kestrel::test {
namespace {

using Music = SoundTest;

// Bytes the process has allocated now, as the allocator counts them.
std::int64_t HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
  return -1;
#endif
}

// A tone written through libsndfile's FLAC encoder, frames at a time, so the
// test never holds the whole track either.
std::string LongFlac(const std::string& path, double seconds, int channels) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = 44100;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return "";
  const std::vector<std::int16_t> second = Sine(441, 1.0, 44100, 0.4);  // whole periods: seamless
  std::vector<std::int16_t> frames(second.size() * std::size_t(channels));
  for (std::size_t i = 0; i < second.size(); ++i)
    for (int c = 0; c < channels; ++c) frames[i * std::size_t(channels) + std::size_t(c)] = second[i];
  for (int s = 0; s < int(seconds); ++s) sf_writef_short(f, frames.data(), sf_count_t(second.size()));
  sf_close(f);
  return path;
}

// Ten minutes of 44.1 kHz stereo is 106 MB decoded; streaming must hold a
// few hundred KB at most, counted by the allocator (OpenAL's copies of the
// queued pieces included), and the tone must go on past the first pieces.
TEST_F(Music, TenMinutesStreamInAFewHundredKilobytes) {
  const std::string file = LongFlac(dir_.File("long.flac"), 600, 2);
  ASSERT_FALSE(file.empty());
  TSoundSystem::Shutdown();
  const bool recording = !UseWaveRecorder().empty();
  TSoundSystem::Start();
  Run(0.05);
  const std::int64_t before = HeapBytes();
  ASSERT_EQ(PlayMusic(file, 0), 1) << Log();
  std::int64_t most = 0;
  Run(1.5, [&](double) { most = std::max(most, HeapBytes() - before); });
  EXPECT_EQ(MusicPlaying(), 1);
  if (before >= 0) {
    EXPECT_LT(most, 512 * 1024) << "bytes held while streaming";
  }
  StopMusic();
  EXPECT_EQ(MusicPlaying(), 0);
  if (!recording) return;
  const Recording r = FinishRecording();
  const double on = r.Onset(0.01);
  ASSERT_GE(on, 0) << "the music was not heard";
  // 8 pieces of 4096 frames are 0.74 s: at 1.2 s the thread has refilled.
  // Stereo plays each channel to its own side: 0.4 / sqrt(2) = 0.28 RMS; half of that is the floor.
  EXPECT_GT(r.Rms(0, on + 1.0, on + 1.2), 0.14) << "the tone stopped after the first pieces";
  EXPECT_GT(r.Rms(1, on + 1.0, on + 1.2), 0.14);
}

TEST_F(Music, ShortTrackEndsOrLoops) {
  const std::string file = dir_.Write("short.wav", WavBytes(1, 44100, 16, Sine(441, 0.3, 44100)));
  ASSERT_EQ(PlayMusic(file, 0), 1) << Log();
  Run(0.6);
  EXPECT_EQ(MusicPlaying(), 0) << "0.3 s, not looping";
  ASSERT_EQ(PlayMusic(file, 1), 1);
  Run(0.8);
  EXPECT_EQ(MusicPlaying(), 1) << "looping";
  PauseMusic();
  Run(0.1);
  EXPECT_EQ(MusicPlaying(), 1) << "paused is not over";
  ResumeMusic();
  MusicVolume(0.5f);
  StopMusic();
  EXPECT_EQ(MusicPlaying(), 0);
}

TEST_F(Music, LoopedTrackIsHeardPastItsEnd) {
  if (UseWaveRecorder().empty()) GTEST_SKIP() << "ALSOFT_DRIVERS is set by the environment: no recording in this run";
  TSoundSystem::Shutdown();
  TSoundSystem::Start();
  const std::string file = dir_.Write("short.wav", WavBytes(1, 44100, 16, Sine(441, 0.3, 44100)));
  ASSERT_EQ(PlayMusic(file, 1), 1);
  Run(1.0);
  StopMusic();
  const Recording r = FinishRecording();
  const double on = r.Onset(0.01);
  ASSERT_GE(on, 0);
  // A centred mono tone of amplitude 0.4 gives each side 0.4 / sqrt(2) /
  // sqrt(2) = 0.2 RMS; half of that is the floor.
  EXPECT_GT(r.Rms(0, on + 0.45, on + 0.65), 0.1) << "the second time round";
}

}  // namespace
}  // namespace kestrel::test
