/*
 * Streams one music track at a time and carries out the commands that control it. PlayMusic opens
 * the file and fills the first buffers on the caller's thread, then starts a thread whose Run loop
 * refills played buffers until the track ends or StopMusic joins it. With audio off there is no
 * thread, and MusicPlaying goes by the clock times kept in Track. The commands share g_track and
 * g_volume without a lock, so they must be called from one thread.
 */
#include "music.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../core/debug_log.h"
#include "audio_device.h"
#include "sound.h"
#include "sound_file.h"

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

// The streaming thread holds a raw pointer to its Track, so a Track stays at one address and must
// not be destroyed before its thread is joined.
struct Track {
  std::unique_ptr<TSoundStream> stream;
  bool loop = false;
  unsigned source = 0;
  unsigned buffers[TMusic::kChunks] = {};
  std::vector<std::int16_t> scratch;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> ended{false};
  // Silent mode: seconds played before the current run, and when it began.
  double length = 0;
  double played_before = 0;
  Clock::time_point run_start{};

  // One piece from the file, wrapping to the start when looping. 0 at the end.
  std::int64_t ReadPiece() {
    const int ch = stream->Channels();
    std::int64_t got = stream->Read(scratch);
    // With 1000 frames left of a looping track, got is 1000; after the rewind the second read has
    // room for 3096 more and writes them behind the first 1000 * ch samples.
    if (got < TMusic::kChunkFrames && loop) {
      if (!stream->Rewind()) return got;
      got += stream->Read(std::span<std::int16_t>(scratch).subspan(std::size_t(got * ch)));
    }
    return got;
  }

  // Fills and queues one buffer; false at the end of the track.
  bool Refill(unsigned buffer) {
    const std::int64_t got = ReadPiece();
    if (got <= 0) return false;
    audio::FillBuffer(buffer, scratch.data(), got, stream->Channels(), stream->Rate());
    audio::Queue(source, buffer);
    return true;
  }

  void Run() {
    bool at_end = false;
    std::unique_lock lock(mutex);
    while (!stop.load()) {
      // A piece lasts about 90 ms at 44.1 kHz: looking every 10 ms keeps
      // the queue nearly full.
      wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop.load(); });
      if (stop.load()) break;
      while (unsigned b = audio::Unqueue(source)) {
        if (at_end || !Refill(b)) at_end = true;
      }
      if (audio::State(source) == audio::SourceState::kStopped && !paused.load()) {
        if (at_end && audio::Queued(source) == 0) break;
        if (at_end) {
          // Everything still queued has played: the source stops with its queue done.
          while (audio::Unqueue(source)) {
          }
          break;
        }
        audio::Play(source);  // it ran dry (a slow disc, a stalled thread): go on
      }
    }
    // A finished thread stays joinable until StopMusic joins it, so MusicPlaying needs this flag
    // to tell that the track is over.
    ended.store(true);
  }

  double Played() const {
    double t = played_before;
    if (!paused.load()) t += std::chrono::duration<double>(Clock::now() - run_start).count();
    return t;
  }
};

std::unique_ptr<Track> g_track;
float g_volume = 1;

}  // namespace

int TMusic::PlayMusic(const std::string& file, int loop) {
  const bool on = TSoundSystem::Start();
  std::unique_ptr<TSoundStream> stream;
  try {
    stream = std::make_unique<TSoundStream>(file);
  } catch (const std::runtime_error& e) {
    LogError("PlayMusic: ", e.what());
    return 0;
  }
  StopMusic();
  auto t = std::make_unique<Track>();
  t->stream = std::move(stream);
  t->loop = loop != 0;
  t->length = t->stream->Rate() > 0 ? double(t->stream->Frames()) / t->stream->Rate() : 0;
  t->run_start = Clock::now();
  if (on) {
    t->source = audio::MakeSource();
    if (!t->source) {
      LogWarning("PlayMusic: the mixer has no free voice; the music was not started");
      return 0;
    }
    audio::SetFlat(t->source, 0, t->stream->Channels() == 2);
    audio::SetGain(t->source, g_volume);
    t->scratch.resize(std::size_t(kChunkFrames) * std::size_t(t->stream->Channels()));
    int queued = 0;
    for (unsigned& b : t->buffers) {
      b = audio::MakeBuffer();
      // After a failed fill the index runs ahead of queued, so later buffers are made but not
      // filled: with three pieces in the file, index 3 fails and index 4 no longer equals 3.
      if (queued == int(&b - t->buffers) && t->Refill(b)) ++queued;
    }
    if (queued == 0) {
      LogError("PlayMusic: ", file + ": no samples");
      audio::FreeSource(t->source);
      for (unsigned b : t->buffers) audio::FreeBuffer(b);
      return 0;
    }
    audio::Play(t->source);
    Track* raw = t.get();
    t->thread = std::thread([raw] { raw->Run(); });
  }
  g_track = std::move(t);
  return 1;
}

int TMusic::StopMusic() {
  if (!g_track) return 0;
  std::unique_ptr<Track> t = std::move(g_track);
  if (t->thread.joinable()) {
    {
      // Holding the mutex keeps the store from falling between the thread's check of stop and its
      // sleep, which would lose the wake-up. Run holds it while refilling, so this waits for that
      // pass to finish.
      std::lock_guard lock(t->mutex);
      t->stop.store(true);
    }
    t->wake.notify_all();
    t->thread.join();
  }
  // The voice goes before its buffers because OpenAL refuses to delete a buffer that is still
  // attached to a source.
  audio::FreeSource(t->source);
  for (unsigned b : t->buffers) audio::FreeBuffer(b);
  return 0;
}

int TMusic::PauseMusic() {
  if (!g_track || g_track->paused.load() || !MusicPlaying()) return 0;
  // Read before paused is set, because Played leaves out the current run once paused. 3 s played,
  // a pause, then 2 s more gives 3 + 2 = 5.
  g_track->played_before = g_track->Played();
  g_track->paused.store(true);
  audio::Pause(g_track->source);
  return 0;
}

int TMusic::ResumeMusic() {
  if (!g_track || !g_track->paused.load()) return 0;
  g_track->run_start = Clock::now();
  g_track->paused.store(false);
  audio::Play(g_track->source);
  return 0;
}

int TMusic::MusicVolume(float volume) {
  if (!std::isfinite(volume) || volume < 0 || volume > 1) {
    LogError("MusicVolume: volume " + std::to_string(volume) + " is not between 0 and 1; nothing changed");
    return 0;
  }
  // Kept outside the track so that the next PlayMusic starts at this volume.
  g_volume = volume;
  if (g_track) audio::SetGain(g_track->source, volume);
  return 0;
}

int TMusic::MusicPlaying() {
  if (!g_track) return 0;
  if (g_track->thread.joinable()) return g_track->ended.load() ? 0 : 1;
  // Silent mode: 441000 frames at 44100 Hz end once Played reaches 10 s, unless the track loops or
  // is paused.
  if (g_track->loop || g_track->paused.load()) return 1;
  return g_track->Played() < g_track->length ? 1 : 0;
}

}  // namespace kestrel
