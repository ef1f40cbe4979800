// Sound files: what decodes, to which samples, and every kind of bad file
// refused with the file and the reason, never a crash.
#include <sndfile.h>

#include "sound/sound_file.h"
#include "sound_fixture.h"

namespace kestrel::test {
namespace {

using SoundFiles = SoundTest;

// Writes samples through libsndfile's own encoders, a second implementation
// to decode against.
std::string Encode(const std::string& path, int format, int channels, int rate, const std::vector<std::int16_t>& s) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return "";
  sf_writef_short(f, s.data(), sf_count_t(s.size()) / channels);
  sf_close(f);
  return path;
}

TEST_F(SoundFiles, WavDecodesToTheSamplesWritten) {
  // 16-bit: exact. 8-bit: the top byte, as the format keeps it.
  const std::vector<std::int16_t> samples = {0, 1000, -1000, 32767, -32768, 12345, -256, 256};
  TSoundData d16 = DecodeSoundFile(dir_.Write("a.wav", WavBytes(1, 22050, 16, samples)));
  EXPECT_EQ(d16.samples, samples);
  EXPECT_EQ(d16.rate, 22050);
  EXPECT_EQ(d16.channels, 1);
  TSoundData d8 = DecodeSoundFile(dir_.Write("b.wav", WavBytes(1, 8000, 8, samples)));
  ASSERT_EQ(d8.samples.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(d8.samples[i], std::int16_t(samples[i] & ~0xFF)) << i;
  // Stereo mixed down for 3D: the mean of each frame.
  TSoundData mono = DecodeSoundFile(dir_.Write("c.wav", WavBytes(2, 8000, 16, {100, 300, -50, -150, 7, 8})), true);
  EXPECT_EQ(mono.samples, (std::vector<std::int16_t>{200, -100, 7}));
  EXPECT_EQ(mono.channels, 1);
}

TEST_F(SoundFiles, FlacAndOggDecode) {
  const std::vector<std::int16_t> tone = Sine(440, 0.5, 44100);
  const std::string flac = Encode(dir_.File("t.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, tone);
  const std::string ogg = Encode(dir_.File("t.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, tone);
  ASSERT_FALSE(flac.empty() || ogg.empty());
  EXPECT_EQ(DecodeSoundFile(flac).samples, tone) << "FLAC is lossless";
  const TSoundData d = DecodeSoundFile(ogg);
  ASSERT_EQ(d.samples.size(), tone.size());
  double err = 0, sig = 0;
  for (std::size_t i = 0; i < tone.size(); ++i) {
    err += std::pow(double(d.samples[i]) - tone[i], 2);
    sig += std::pow(double(tone[i]), 2);
  }
  EXPECT_LT(err / sig, 0.01) << "Vorbis is lossy but close: noise under -20 dB";
}

// The shared files as their README describes them: mono, 48 or 44.1 kHz, 6, 0.5 and 0.25 s.
TEST_F(SoundFiles, SharedOggFilesLoadAsDescribed) {
  struct Described {
    const char* name;
    int rate;
    float seconds;
  };
  for (const Described& d : {Described{"water_loop.ogg", 48000, 6.0f}, Described{"pickup_metal.ogg", 44100, 0.5f},
                             Described{"footstep_metal.ogg", 44100, 0.25f}}) {
    KESTREL_SHARED_SOUND(file, d.name);
    Ref<TSound> s = Load3DSound(file);
    ASSERT_TRUE(s) << d.name << Log();
    EXPECT_EQ(s->channels, 1) << d.name;
    EXPECT_EQ(s->rate, d.rate) << d.name;
    EXPECT_NEAR(SoundLength(s), d.seconds, 0.06) << d.name;
  }
}

// Each bad file gives null and one error naming the file and the reason.
struct BadFile {
  const char* name;
  std::function<std::string(TempDir&)> make;  // the path to load
  std::string reason;
  bool music_too = true;  // PlayMusic refuses it as well (music has no length limit)
};

TEST_F(SoundFiles, BadFilesAreRefusedWithTheFileAndTheReason) {
  const std::vector<std::int16_t> tone = Sine(440, 0.1, 8000);
  std::vector<unsigned char> three(WavBytes(1, 8000, 16, tone));
  three[22] = 3;  // channels
  three[32] = 6;  // block align
  const std::vector<BadFile> table = {
      {"missing", [](TempDir& d) { return d.File("none.wav"); }, "file not found"},
      {"directory", [](TempDir& d) { return d.path().string(); }, "is a directory"},
      {"empty", [](TempDir& d) { return d.Write("empty.wav", std::string()); }, "unsupported or corrupt"},
      {"text", [](TempDir& d) { return d.Write("notes.ogg", std::string("not a sound at all, only words")); },
       "unsupported or corrupt"},
      {"corrupt header",
       [&](TempDir& d) {
         std::vector<unsigned char> b = WavBytes(1, 8000, 16, tone);
         for (std::size_t i = 12; i < 36; ++i) b[i] = static_cast<unsigned char>(0xA5 ^ i);
         return d.Write("corrupt.wav", b);
       },
       "unsupported or corrupt"},
      {"truncated", [&](TempDir& d) { return d.Write("cut.wav", WavBytes(1, 8000, 16, tone, 4000)); },
       "truncated: the file ends before the sound its header describes"},
      {"truncated ogg",
       [&](TempDir& d) {
         const std::string ogg = Encode(d.File("whole.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000,
                                        Sine(440, 3, 8000));
         const std::string bytes = ReadFileBytes(ogg);
         return d.Write("cut.ogg", bytes.substr(0, bytes.size() / 2));
       },
       // Cut inside its first pages, libsndfile will not open it at all.
       "unsupported or corrupt"},
      {"three channels", [&](TempDir& d) { return d.Write("three.wav", three); },
       "unsupported: 3 channels (mono and stereo only)"},
      // 80 Mi frames of stereo (a sparse file of 320 MiB, nearly all
      // holes): refused on the header's word, before a sample is decoded or
      // memory is taken. As music it streams.
      {"over the limit",
       [&](TempDir& d) {
         const std::int64_t frames = std::int64_t{80} << 20;
         const std::string path = d.Write("huge.wav", WavBytes(2, 44100, 16, tone, frames));
         std::filesystem::resize_file(path, 44 + std::uintmax_t(frames) * 4);
         return path;
       },
       "too long: 167772160 samples, more than the limit of 67108864", false},
  };
  for (const BadFile& row : table) {
    TempDir d;
    const std::string path = row.make(d);
    for (bool three_d : {false, true}) {
      ClearLog();
      Ref<TSound> s = three_d ? Load3DSound(path) : LoadSound(path);
      EXPECT_FALSE(s) << row.name;
      const std::string line = std::string(three_d ? "Load3DSound: " : "LoadSound: ") + path + ": " + row.reason;
      ASSERT_EQ(log_.size(), 1u) << row.name << Log();
      EXPECT_EQ(log_[0].first, LogLevel::kError) << row.name;
      EXPECT_EQ(log_[0].second.substr(0, line.size()), line) << row.name;
    }
    ClearLog();
    EXPECT_EQ(PlayMusic(path, 0), row.music_too ? 0 : 1) << row.name;
    EXPECT_EQ(Said(LogLevel::kError, "PlayMusic: " + path + ": " + row.reason.substr(0, 9)), row.music_too ? 1 : 0)
        << row.name << Log();
    StopMusic();
  }
  EXPECT_EQ(TSound::sound_list.Count(), 0);
}

TEST_F(SoundFiles, TruncatedSharedOggIsRefused) {
  KESTREL_SHARED_SOUND(file, "water_loop.ogg");
  const std::string bytes = ReadFileBytes(file);
  const std::string cut = dir_.Write("cut.ogg", bytes.substr(0, bytes.size() / 2));
  ClearLog();
  EXPECT_FALSE(LoadSound(cut));
  EXPECT_EQ(Said(LogLevel::kError, "LoadSound: " + cut + ": truncated"), 1) << Log();
}

}  // namespace
}  // namespace kestrel::test
