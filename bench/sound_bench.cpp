// Sound: UpdateWorld's sound part, and decoding whole files.
//
// Scenes:
//   BM_SoundUpdate/64            TSoundSystem::Update (UpdateWorld's sound
//                                part) with 64 looping channels on 64
//                                entities that move every frame: the
//                                listener, then each emitter's place,
//                                velocity and state, batched into one mixer
//                                update (goal: under 50 us a frame, no
//                                allocation). Items are emitters.
//   BM_LoadSound/wav, /ogg       LoadSound of 30 s of 44.1 kHz stereo, file
//                                to mixer buffer, then FreeSound.
//   BM_Libsndfile/wav, /ogg      the same files decoded by libsndfile alone
//                                into one buffer of 16-bit samples: the
//                                floor (goal: LoadSound within 1.2x of it).
// The mixer is OpenAL Soft's wave backend writing to /dev/null (set here
// unless ALSOFT_DRIVERS is already set), so its calls are real.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "sound/sound_file.h"
#include "support/alloc_counter.h"

namespace {

using namespace kestrel;

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kestrel-sound-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    if (!std::getenv("ALSOFT_DRIVERS")) {
      std::ofstream(d / "alsoft.conf") << "[general]\nchannels = stereo\nfrequency = 44100\nhrtf = false\n"
                                          "[wave]\nfile = /dev/null\n";
      ::setenv("ALSOFT_DRIVERS", "wave", 1);
      ::setenv("ALSOFT_CONF", (d / "alsoft.conf").c_str(), 1);
    }
    return d;
  }();
  return dir;
}

// 30 s of 44.1 kHz stereo (two slowly beating tones), written by libsndfile.
std::string ThirtySeconds(const char* name, int format) {
  const std::string path = (Dir() / name).string();
  if (std::filesystem::exists(path)) return path;
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 44100;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<short> s(44100 * 2);
  for (int sec = 0; sec < 30; ++sec) {
    for (int i = 0; i < 44100; ++i) {
      const double t = sec + i / 44100.0;
      s[i * 2] = short(9000 * std::sin(2 * M_PI * 220 * t));
      s[i * 2 + 1] = short(9000 * std::sin(2 * M_PI * 221 * t));
    }
    sf_writef_short(f, s.data(), 44100);
  }
  sf_close(f);
  return path;
}

std::string File(int which) {
  return which == 0 ? ThirtySeconds("thirty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16)
                    : ThirtySeconds("thirty.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}

void BM_SoundUpdate(benchmark::State& state) {
  Dir();
  const int n = int(state.range(0));
  const std::string tone = (Dir() / "tone.wav").string();
  {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 44100;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(tone.c_str(), SFM_WRITE, &info);
    std::vector<short> s(44100);
    for (int i = 0; i < 44100; ++i) s[i] = short(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    sf_writef_short(f, s.data(), 44100);
    sf_close(f);
  }
  Ref<TCamera> cam = CreateCamera();
  Ref<TSound> s = Load3DSound(tone);
  LoopSound(s);
  std::vector<Ref<TPivot>> ents;
  std::vector<Ref<TChannel>> chans;
  for (int i = 0; i < n; ++i) {
    ents.push_back(CreatePivot());
    PositionEntity(ents.back(), float(i % 8) * 3 - 12, 0, float(i / 8) * 3 + 2);
    chans.push_back(EmitSound(s, ents.back()));
  }
  state.counters["audio on"] = TSoundSystem::AudioOn() ? 1 : 0;
  float t = 0;
  kestrel::bench::AllocsPerOp allocs;
  for (auto _ : state) {
    state.PauseTiming();
    t += 0.016f;
    for (int i = 0; i < n; ++i) TranslateEntity(ents[i], std::sin(t + i) * 0.05f, 0, std::cos(t + i) * 0.05f);
    state.ResumeTiming();
    TSoundSystem::Update();
  }
  allocs.Report(state);
  state.SetItemsProcessed(state.iterations() * n);
  if (TSoundSystem::CountChannels() != n) state.SkipWithError("channels ended during the run");
  ClearWorld();
  FreeSound(s);
}
BENCHMARK(BM_SoundUpdate)->Arg(64)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The same 64 emitters without pausing the clock for the moves: a second
// figure that avoids PauseTiming's own cost, from which the moves are taken off.
void BM_SoundUpdateWithMoves(benchmark::State& state) {
  Dir();
  const int n = int(state.range(0));
  const bool sound = state.range(1) != 0;
  const std::string tone = (Dir() / "tone.wav").string();
  Ref<TCamera> cam = CreateCamera();
  Ref<TSound> s = Load3DSound(tone);
  LoopSound(s);
  std::vector<Ref<TPivot>> ents;
  for (int i = 0; i < n; ++i) {
    ents.push_back(CreatePivot());
    PositionEntity(ents.back(), float(i % 8) * 3 - 12, 0, float(i / 8) * 3 + 2);
    if (sound) EmitSound(s, ents.back());
  }
  float t = 0;
  for (auto _ : state) {
    t += 0.016f;
    for (int i = 0; i < n; ++i) TranslateEntity(ents[i], std::sin(t + i) * 0.05f, 0, std::cos(t + i) * 0.05f);
    TSoundSystem::Update();
  }
  state.SetItemsProcessed(state.iterations() * n);
  ClearWorld();
  FreeSound(s);
}
BENCHMARK(BM_SoundUpdateWithMoves)->Args({64, 0})->Args({64, 1})->Unit(benchmark::kMicrosecond);

void BM_LoadSound(benchmark::State& state) {
  const std::string file = File(int(state.range(0)));
  for (auto _ : state) {
    Ref<TSound> s = LoadSound(file);
    if (!s) {
      state.SkipWithError("LoadSound failed");
      break;
    }
    FreeSound(s);
  }
  state.SetLabel(state.range(0) == 0 ? "wav" : "ogg");
}
BENCHMARK(BM_LoadSound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// LoadSound's decoding alone, without the mixer's copy.
void BM_Decode(benchmark::State& state) {
  const std::string file = File(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeSoundFile(file).samples.data());
  state.SetLabel(state.range(0) == 0 ? "wav" : "ogg");
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Libsndfile(benchmark::State& state) {
  const std::string file = File(int(state.range(0)));
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    std::vector<short> all(std::size_t(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(f, all.data(), info.frames);
    sf_close(f);
    benchmark::DoNotOptimize(all.data());
    if (got != info.frames) state.SkipWithError("short read");
  }
  state.SetLabel(state.range(0) == 0 ? "wav" : "ogg");
}
BENCHMARK(BM_Libsndfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
