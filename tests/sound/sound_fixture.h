// Shared by the sound tests: the recorder set up before the first sound
// command, a world and a sound list emptied around every test, the log
// caught, and a frame loop that runs UpdateWorld in real time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "support/sound_files.h"
#include "support/temp_dir.h"
#include "support/world_reset.h"

namespace kestrel::test {

// The shared Ogg files, or "" when ../shared is absent.
inline std::string SharedSound(const std::string& name) {
  const std::filesystem::path p = std::filesystem::path(KESTREL_SOURCE_DIR) / ".." / "shared" / "sounds" / name;
  return std::filesystem::is_regular_file(p) ? p.string() : std::string();
}

#define KESTREL_SHARED_SOUND(var, name)                                                              \
  const std::string var = SharedSound(name);                                                         \
  if (var.empty()) GTEST_SKIP() << "shared sound \"" << (name) << "\" not found in ../shared/sounds " \
                                << "(the real Ogg files beside the project)"

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseWaveRecorder();
    ResetWorld();
    SetDebugLogHandler(
        [](LogLevel level, std::string_view line, void* user) {
          static_cast<SoundTest*>(user)->log_.emplace_back(level, std::string(line));
        },
        this);
    old_level_ = SetDebugLogLevel(LogLevel::kDebug);
  }
  void TearDown() override {
    StopMusic();
    ResetWorld();
    while (TSound* s = TSound::sound_list.First()) s->FreeSound();
    ListenerEntity(nullptr);
    SetDebugLogLevel(old_level_);
    SetDebugLogHandler(&StderrLogHandler);
  }

  // Lines at `level` (and above in importance) that contain `text`.
  int Said(LogLevel level, const std::string& text) const {
    int n = 0;
    for (const auto& [l, line] : log_)
      if (l <= level && line.find(text) != std::string::npos) ++n;
    return n;
  }
  std::string Log() const {
    std::string s;
    for (const auto& [l, line] : log_) s += std::string("\n  ") + LogLevelName(l) + ": " + line;
    return s;
  }
  void ClearLog() { log_.clear(); }

  // A mono 16-bit WAV of a sine in this test's folder.
  std::string SineFile(const std::string& name, double seconds, double hz = 440, int rate = 44100) {
    return dir_.Write(name, WavBytes(1, rate, 16, Sine(hz, seconds, rate)));
  }

  // UpdateWorld about every 10 ms for `seconds` of real time, calling `frame(t)` first.
  template <class F>
  void Run(double seconds, F&& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (t >= seconds) break;
      frame(t);
      UpdateWorld(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Run(double seconds) {
    Run(seconds, [](double) {});
  }

  TempDir dir_;
  std::vector<std::pair<LogLevel, std::string>> log_;
  LogLevel old_level_ = LogLevel::kInfo;
};

// The recording tests need the wave backend; a run without a device skips them.
#define KESTREL_NEED_RECORDER()                                                                 \
  if (UseWaveRecorder().empty()) GTEST_SKIP() << "ALSOFT_DRIVERS is set by the environment: " \
                                              << "no recording in this run"

}  // namespace kestrel::test
