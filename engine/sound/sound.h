// Sounds, channels and the listener: what the sound commands work on.
//
// A TSound is a file decoded once into the mixer's buffer; every play of it
// is a TChannel with its own voice, volume, pitch and pan, so one sound can
// sound many times at once. A channel played from an entity (EmitSound)
// follows the entity's world position, and its velocity for the Doppler
// shift, at every UpdateWorld; the listener is an entity too, by default the
// first camera.
//
// Ownership: `sound_list` holds every loaded sound until FreeSound (or
// shutdown); a playing channel holds its sound and its entity. A channel
// leaves the playing list when it ends, is stopped, or its sound or entity
// is freed; the handle stays valid and its calls then do nothing (a debug
// line says so once). FreeEntity and ClearWorld stop an entity's channels at
// once through TEntity::stop_sounds.
//
// Failure: bad files give null with an error naming the file and the reason;
// out-of-range settings are refused with an error and change nothing. With
// no sound device, one info line says audio is off and everything else runs:
// sounds decode, channels start, end after their length (scaled by pitch),
// loop, pause and stop exactly as heard ones would, in silence.
//
// Cost: UpdateWorld's part is one pass over the playing channels (a few
// mixer calls each, batched into one update), without allocating; at most
// kMaxChannels play at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "../core/list.h"
#include "../core/object.h"
#include "../entity/entity.h"

namespace kestrel {

class TChannel;

class TSound : public TObject {
 public:
  static TList<TSound> sound_list;

  // Loads and decodes a file. three_d mixes stereo down to mono, so
  // EmitSound can place it; LoadSound keeps stereo as stereo. Null on failure.
  static Ref<TSound> LoadSound(const std::string& file, bool three_d = false);

  ~TSound() override;

  // Stops its channels and drops its samples; the handle stays readable.
  int FreeSound();
  // A new channel playing the sound as it is (panned by its pan), or null.
  Ref<TChannel> PlaySound();
  // A new channel placed at the entity and following it; the sound must be mono.
  Ref<TChannel> EmitSound(TEntity* ent);

  // Defaults for channels started afterwards.
  int LoopSound(int loop);
  int SoundVolume(float volume);    // 0 silent .. 1 as recorded (more amplifies)
  int SoundPitch(float pitch);      // > 0; 2 is an octave up and twice as fast
  int SoundPan(float pan);          // -1 left .. 1 right (flat channels only)
  int SoundRange(float near_dist, float far_dist);  // full level within near, no further fall past far
  int SoundRolloff(float rolloff);  // 0 no fall with distance, 1 natural, more: faster

  float SoundLength() const;  // seconds at pitch 1
  bool Freed() const { return freed_; }

  std::string file;
  int channels = 0;
  int rate = 0;
  std::int64_t frames = 0;
  bool three_d = false;
  int loop = 0;
  float volume = 1, pitch = 1, pan = 0;
  float near_dist = 1, far_dist = 1e30f, rolloff = 1;

 private:
  friend class TSoundSystem;
  Ref<TChannel> Start(TEntity* ent, const char* command);
  unsigned buffer_ = 0;
  TList<TSound>::Link* link_ = nullptr;
  bool freed_ = false;
};

class TChannel : public TObject {
 public:
  ~TChannel() override;

  int StopChannel();
  int PauseChannel();
  int ResumeChannel();
  int ChannelVolume(float volume);
  int ChannelPitch(float pitch);
  int ChannelPan(float pan);
  // 1 while playing or paused; 0 once it has ended or was stopped.
  int ChannelPlaying();

  Ref<TSound> sound;
  Ref<TEntity> emitter;  // null for a flat channel
  float volume = 1, pitch = 1, pan = 0;
  int loop = 0;

 private:
  friend class TSound;
  friend class TSoundSystem;
  using Clock = std::chrono::steady_clock;
  // False (after one debug line) when the channel is over and `command` must do nothing.
  bool Live(const char* command);
  // Ends the channel: its voice goes, and it leaves the playing list.
  void Finish();
  // Silent mode: seconds of the sound played so far.
  double Played() const;

  unsigned source_ = 0;
  bool done_ = false;
  bool paused_ = false;
  bool said_done_ = false;
  // Silent mode's clock: sound time played before the current run, and when that run began.
  double played_before_ = 0;
  Clock::time_point run_start_{};
  // The emitter's last position (mixer frame) and when, for its velocity.
  float last_[3] = {0, 0, 0};
  Clock::time_point last_time_{};
  bool have_last_ = false;
};

// The sound system as a whole: the device, the playing channels, the listener.
class TSoundSystem {
 public:
  // At most this many channels play at once (OpenAL Soft's default voice count).
  static constexpr int kMaxChannels = 256;

  // Opens the device on first use; false when audio is off (said once on the log).
  static bool Start();
  static bool AudioOn();
  // Once per UpdateWorld: the listener, then every playing channel's place,
  // velocity and state.
  static void Update();
  // Stops every channel and the music, deletes the mixer's buffers and closes
  // the device. Runs at exit; tests call it to finish a recording. The next
  // sound command opens the device again; sounds loaded before stay silent.
  static void Shutdown();

  // The entity the world is heard from; null: the first camera.
  static int ListenerEntity(TEntity* ent);
  static TEntity* Listener();
  // 0 none, 1 inverse (the default), 2 linear, 3 exponent; see SOUND_DISTANCE_*.
  static int SoundDistanceModel(int model);
  // 0 switches the Doppler shift off; 1 is natural (the default).
  static int SoundDoppler(float factor);
  // Channels playing or paused now.
  static int CountChannels() { return int(playing_.size()); }

 private:
  friend class TSound;
  friend class TChannel;
  static void StopEntitySounds(TEntity* ent);
  static void Remove(TChannel* ch);
  static void PlaceEmitter(TChannel& ch, TChannel::Clock::time_point now);

  static std::vector<Ref<TChannel>> playing_;
  static Ref<TEntity> listener_;
  static bool started_;
  static int distance_model_;
  static float doppler_;
};

}  // namespace kestrel
