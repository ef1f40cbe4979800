/*
 * Loads sounds, plays them on channels and places those channels around a listener, with or
 * without a sound device. TSound::Start gives a new channel its voice and puts it on playing_;
 * TSoundSystem::Update then moves the emitters and the listener and retires channels that have
 * ended. Channels leave the list through TChannel::Finish, whether they ran out, were stopped, or
 * lost their sound or entity. Without a device the voice numbers are 0 and a channel's end is
 * worked out from the clock. None of this state is locked, so the commands belong on one thread.
 */
#include "sound.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "../core/debug_log.h"
#include "../entity/camera.h"
#include "../platform/display.h"
#include "audio_device.h"
#include "music.h"
#include "sound_file.h"

namespace kestrel {

// constinit makes the compiler reject an initializer that would have to run at startup, so the
// list is usable before other globals are constructed.
constinit TList<TSound> TSound::sound_list;
std::vector<Ref<TChannel>> TSoundSystem::playing_;
Ref<TEntity> TSoundSystem::listener_;
bool TSoundSystem::started_ = false;
// This and doppler_ outlive the device: a value set before it opens, or before a Shutdown, is
// applied when Start opens it.
int TSoundSystem::distance_model_ = 1;
float TSoundSystem::doppler_ = 1;

namespace {

std::string Num(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// One error line "<command>: <what> <value> <rule>; nothing changed".
bool Refuse(const char* command, const char* what, float value, const char* rule) {
  // The result is false in each case, so a check can be written as "in range || Refuse(...)" and
  // log only when the value is bad.
  LogError(command, std::string(": ") + what + " " + Num(value) + " " + rule + "; nothing changed");
  return false;
}

bool VolumeOk(const char* command, float v) {
  // isfinite turns away NaN and infinity before the range is looked at; the pitch and pan checks
  // work the same way.
  return (std::isfinite(v) && v >= 0 && v <= 1) || Refuse(command, "volume", v, "is not between 0 and 1");
}
bool PitchOk(const char* command, float p) {
  return (std::isfinite(p) && p > 0 && p <= 16) || Refuse(command, "pitch", p, "is not above 0 and at most 16");
}
bool PanOk(const char* command, float p) {
  return (std::isfinite(p) && p >= -1 && p <= 1) || Refuse(command, "pan", p, "is not between -1 and 1");
}

// The entity's world place in the mixer's frame, which is the engine's
// internal right-handed one (z negated from the commands'): the matrix's
// rows as they are.
void WorldPlace(const TEntity* e, float pos[3], float at[3], float up[3]) {
  const auto& m = e->mat.grid;
  for (int i = 0; i < 3; ++i) pos[i] = m[3][i];
  // A caller that needs only the position passes null for both at and up.
  if (!at) return;
  // The command set's forward (+z) is internal -z; rows are scaled with the entity.
  float fl = std::sqrt(m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2]);
  float ul = std::sqrt(m[1][0] * m[1][0] + m[1][1] * m[1][1] + m[1][2] * m[1][2]);
  // An entity scaled to nothing has no direction to normalise, so it faces -z with y up. Writing
  // the test as !(x > 0) catches NaN lengths too.
  if (!(fl > 0) || !(ul > 0)) {
    at[0] = 0, at[1] = 0, at[2] = -1;
    up[0] = 0, up[1] = 1, up[2] = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    // Dividing by the row's length removes the scale: at scale 2 with no rotation the row is (0,
    // 0, 2), fl is 2, and at becomes (0, 0, -1).
    at[i] = -m[2][i] / fl;
    up[i] = m[1][i] / ul;
  }
}

// Velocity from the move since the last update. A gap of more than a
// quarter second (a pause, a load) is taken as a jump, not a speed.
void Velocity(const float now_pos[3], float last[3], bool& have_last, std::chrono::steady_clock::time_point& last_time,
              std::chrono::steady_clock::time_point now, float vel[3]) {
  const double dt = std::chrono::duration<double>(now - last_time).count();
  // The lower limit avoids dividing by almost no time when two updates come close together.
  const bool valid = have_last && dt > 1e-4 && dt < 0.25;
  for (int i = 0; i < 3; ++i) {
    // A move of 0.5 in 0.1 s gives 5 units a second. The position is stored even when the speed is
    // taken as 0, so the next call measures from here.
    vel[i] = valid ? float((now_pos[i] - last[i]) / dt) : 0.0f;
    last[i] = now_pos[i];
  }
  have_last = true;
  last_time = now;
}

// The listener's counterpart of a channel's last_, have_last_ and last_time_; kept apart from the
// entity because the listener can change.
float g_listener_last[3] = {0, 0, 0};
bool g_listener_have_last = false;
std::chrono::steady_clock::time_point g_listener_time{};

}  // namespace

// --- TSound ---------------------------------------------------------------------

Ref<TSound> TSound::LoadSound(const std::string& file, bool three_d) {
  const char* command = three_d ? "Load3DSound: " : "LoadSound: ";
  const bool on = TSoundSystem::Start();
  TSoundData data;
  try {
    data = DecodeSoundFile(file, three_d);
  } catch (const std::runtime_error& e) {
    LogError(command, e.what());
    return nullptr;
  } catch (const std::bad_alloc&) {
    LogError(command, file + ": out of memory");
    return nullptr;
  }
  Ref<TSound> s = MakeRef<TSound>();
  s->file = file;
  s->channels = data.channels;
  s->rate = data.rate;
  s->frames = data.Frames();
  s->three_d = three_d;
  // With audio off the samples are dropped here, but frames and rate remain, which is what silent
  // channels need to know when to end.
  if (on) {
    s->buffer_ = audio::MakeBuffer();
    audio::FillBuffer(s->buffer_, data.samples.data(), s->frames, s->channels, s->rate);
  }
  s->link_ = sound_list.AddLast(s);
  LogDebug("New TSound");
  return s;
}

TSound::~TSound() {
  audio::FreeBuffer(buffer_);
  LogDebug("Del TSound");
}

int TSound::FreeSound() {
  if (freed_) return 0;
  freed_ = true;
  // RemoveLink below may drop the last reference to this sound; keep holds it until the function
  // returns.
  Ref<TSound> keep(this);
  for (int i = TSoundSystem::CountChannels() - 1; i >= 0; --i) {
    // Finish can shorten the list, so the index is checked again before use.
    if (i >= TSoundSystem::CountChannels()) continue;
    Ref<TChannel> ch = TSoundSystem::playing_[std::size_t(i)];
    if (ch->sound == this) ch->Finish();
  }
  // The loop above has freed the voices playing this buffer; OpenAL would refuse to delete it
  // while one still had it attached.
  audio::FreeBuffer(buffer_);
  buffer_ = 0;
  sound_list.RemoveLink(link_);
  link_ = nullptr;
  return 0;
}

float TSound::SoundLength() const { return rate > 0 ? float(double(frames) / rate) : 0.0f; }

int TSound::LoopSound(int loop_flag) {
  loop = loop_flag != 0;
  return 0;
}
int TSound::SoundVolume(float v) {
  if (VolumeOk("SoundVolume", v)) volume = v;
  return 0;
}
int TSound::SoundPitch(float p) {
  if (PitchOk("SoundPitch", p)) pitch = p;
  return 0;
}
int TSound::SoundPan(float p) {
  if (PanOk("SoundPan", p)) pan = p;
  return 0;
}
int TSound::SoundRange(float near_d, float far_d) {
  // The negated comparisons refuse NaN as well, since comparing with NaN is false.
  if (!std::isfinite(near_d) || !(near_d > 0) || !(far_d >= near_d)) {
    LogError("SoundRange: near " + Num(near_d) + " and far " + Num(far_d) +
             " are not 0 < near <= far; nothing changed");
    return 0;
  }
  near_dist = near_d;
  far_dist = far_d;
  return 0;
}
int TSound::SoundRolloff(float r) {
  if (!std::isfinite(r) || r < 0) {
    Refuse("SoundRolloff", "rolloff", r, "is not a finite number of 0 or more");
    return 0;
  }
  rolloff = r;
  return 0;
}

Ref<TChannel> TSound::PlaySound() { return Start(nullptr, "PlaySound"); }

Ref<TChannel> TSound::EmitSound(TEntity* ent) {
  // OpenAL places only mono buffers in space and plays stereo ones unplaced, so a stereo sound
  // would ignore its entity.
  if (channels != 1) {
    LogError("EmitSound: " + file + " is stereo; only a mono sound can be placed (Load3DSound mixes a file down)");
    return nullptr;
  }
  return Start(ent, "EmitSound");
}

// Shared by PlaySound and EmitSound: a null ent gives a flat channel, any other a placed one. The
// voice is obtained before the channel is made, so a refusal leaves nothing to undo.
Ref<TChannel> TSound::Start(TEntity* ent, const char* command) {
  if (freed_) {
    LogError(command, ": sound was freed");
    return nullptr;
  }
  const bool on = TSoundSystem::Start();
  // Paused channels count too, and so do ended ones until Update or a call on them notices. The
  // limit also keeps playing_ within the space Start reserved.
  if (TSoundSystem::CountChannels() >= TSoundSystem::kMaxChannels) {
    LogWarning(command, std::string(": all ") + std::to_string(TSoundSystem::kMaxChannels) +
                            " channels are playing; this one was not started");
    return nullptr;
  }
  unsigned source = 0;
  if (on) {
    source = audio::MakeSource();
    if (!source) {
      LogWarning(command, ": the mixer has no free voice; the channel was not started");
      return nullptr;
    }
  }
  Ref<TChannel> ch = MakeRef<TChannel>();
  ch->sound = this;
  ch->volume = volume;
  ch->pitch = pitch;
  ch->pan = pan;
  ch->loop = loop;
  ch->source_ = source;
  const auto now = TChannel::Clock::now();
  ch->run_start_ = now;
  audio::SetBuffer(source, buffer_);
  audio::SetGain(source, volume);
  audio::SetPitch(source, pitch);
  audio::SetLooping(source, loop != 0);
  if (ent) {
    ch->emitter = ent;
    // Finish takes this back when it lets go of the emitter, so the entity's count matches its
    // live channels.
    ++ent->sound_channels;
    audio::SetPlaced(source, near_dist, far_dist, rolloff);
    // Done before Play so the first samples are heard from the right place; with no earlier
    // position the velocity is 0.
    TSoundSystem::PlaceEmitter(*ch, now);
  } else {
    audio::SetFlat(source, pan, channels == 2);
  }
  audio::Play(source);
  TSoundSystem::playing_.push_back(ch);
  return ch;
}

// --- TChannel -------------------------------------------------------------------

TChannel::~TChannel() { audio::FreeSource(source_); }

double TChannel::Played() const {
  double t = played_before_;
  // Clock time times pitch is sound time: 2 s at pitch 1.5 plays 3 s of the sound.
  if (!paused_) t += std::chrono::duration<double>(Clock::now() - run_start_).count() * pitch;
  return t;
}

// Checks for the end as well as reporting it, so a command does not have to wait for Update to
// learn that the channel is over. It reads members after Finish, so the caller must hold a
// reference.
bool TChannel::Live(const char* command) {
  if (!done_) {
    bool ended;
    if (audio::IsOpen()) {
      ended = !paused_ && audio::State(source_) == audio::SourceState::kStopped;
    } else {
      ended = !loop && Played() >= sound->SoundLength();
    }
    if (ended) Finish();
  }
  if (!done_) return true;
  if (command && !said_done_) {
    said_done_ = true;
    LogDebug(command, ": the channel has ended; nothing to do");
  }
  return false;
}

void TChannel::Finish() {
  if (done_) return;
  // Remove drops the playing list's reference, which may be the last one.
  Ref<TChannel> keep(this);
  // Set before anything is released, so a nested call returns at once and the voice and the
  // entity's count are given back once.
  done_ = true;
  paused_ = false;
  audio::FreeSource(source_);
  source_ = 0;
  if (emitter) {
    --emitter->sound_channels;
    emitter = nullptr;
  }
  TSoundSystem::Remove(this);
}

int TChannel::StopChannel() {
  if (Live("StopChannel")) Finish();
  return 0;
}

int TChannel::PauseChannel() {
  if (!Live("PauseChannel") || paused_) return 0;
  // Must come before paused_ is set, or the run in progress would be lost from the total.
  played_before_ = Played();
  paused_ = true;
  audio::Pause(source_);
  return 0;
}

int TChannel::ResumeChannel() {
  if (!Live("ResumeChannel") || !paused_) return 0;
  paused_ = false;
  run_start_ = Clock::now();
  audio::Play(source_);
  return 0;
}

int TChannel::ChannelVolume(float v) {
  if (!Live("ChannelVolume") || !VolumeOk("ChannelVolume", v)) return 0;
  volume = v;
  audio::SetGain(source_, v);
  return 0;
}

int TChannel::ChannelPitch(float p) {
  if (!Live("ChannelPitch") || !PitchOk("ChannelPitch", p)) return 0;
  // The time so far is banked at the old pitch before the new one applies: 4 s at pitch 1, then 3
  // s at pitch 2, is 4 + 6 = 10 s of sound.
  played_before_ = Played();
  run_start_ = Clock::now();
  pitch = p;
  audio::SetPitch(source_, p);
  return 0;
}

int TChannel::ChannelPan(float p) {
  if (!Live("ChannelPan") || !PanOk("ChannelPan", p)) return 0;
  pan = p;
  // A placed channel just remembers the pan; SetFlat would undo its place in the world.
  if (!emitter) audio::SetFlat(source_, p, sound->channels == 2);
  return 0;
}

int TChannel::ChannelPlaying() { return Live(nullptr) ? 1 : 0; }

// --- TSoundSystem ---------------------------------------------------------------

bool TSoundSystem::Start() {
  if (started_) return audio::IsOpen();
  // Set before the device is tried, so a failed open is logged once and not retried by each later
  // command.
  started_ = true;
  playing_.reserve(kMaxChannels);
  // Installed before the device opens, so silent channels are stopped with their entity too.
  TEntity::stop_sounds = StopEntitySounds;
  // The static runs its initializer once, so reopening after a Shutdown does not register the
  // handler again.
  static const bool at_exit = [] { return std::atexit(Shutdown) == 0; }();
  (void)at_exit;
  // Loading decodes into one block and the mixer copies it into another, each
  // megabytes for a sound of seconds; kept heap spares faulting them in anew.
  KeepFreedHeap();
  if (!audio::Open()) {
    LogWarning("Sound: no sound device could be opened; audio is off (sounds load and channels run in silence)");
    return false;
  }
  audio::SetDistanceModel(distance_model_);
  audio::SetDopplerFactor(doppler_);
  return true;
}

bool TSoundSystem::AudioOn() { return started_ && audio::IsOpen(); }

void TSoundSystem::Shutdown() {
  // The music thread has to be joined before the device closes, as it calls the mixer from its own
  // loop.
  TMusic::StopMusic();
  while (!playing_.empty()) Ref<TChannel>(playing_.back())->Finish();
  for (TSound* s : TSound::sound_list) {
    audio::FreeBuffer(s->buffer_);
    // Zeroed so that the old number cannot name some other sound's buffer once the device is
    // opened again.
    s->buffer_ = 0;
  }
  audio::Close();
  started_ = false;
  g_listener_have_last = false;
}

void TSoundSystem::Remove(TChannel* ch) {
  for (std::size_t i = 0; i < playing_.size(); ++i) {
    if (playing_[i] != ch) continue;
    // Moved out first so the channel, if this was its last reference, is destroyed after the list
    // is whole again. Removing B from A B C D gives A D C: order is not kept.
    Ref<TChannel> keep = std::move(playing_[i]);
    playing_[i] = std::move(playing_.back());
    playing_.pop_back();
    return;
  }
}

void TSoundSystem::StopEntitySounds(TEntity* ent) {
  for (std::size_t i = playing_.size(); i-- > 0;) {
    if (i >= playing_.size()) continue;
    // The last channel moves into the freed slot; going backwards, it has been checked already.
    if (playing_[i]->emitter == ent) Ref<TChannel>(playing_[i])->Finish();
  }
}

void TSoundSystem::PlaceEmitter(TChannel& ch, TChannel::Clock::time_point now) {
  float pos[3], vel[3];
  WorldPlace(ch.emitter, pos, nullptr, nullptr);
  // Takes the caller's time so that the channels in one update are measured against the same
  // moment.
  Velocity(pos, ch.last_, ch.have_last_, ch.last_time_, now, vel);
  audio::SetPlace(ch.source_, pos, vel);
}

TEntity* TSoundSystem::Listener() {
  // A freed listener is dropped here, when next asked for, and the first camera takes over; with
  // no camera the result is null.
  if (listener_ && listener_->Freed()) listener_ = nullptr;
  if (listener_) return listener_;
  return TCamera::cam_list.First();
}

int TSoundSystem::ListenerEntity(TEntity* ent) {
  if (ent && ent->Freed()) {
    LogError("ListenerEntity: entity was freed");
    return 0;
  }
  listener_ = ent;
  // Otherwise the distance between the old and new listener would be read as a burst of speed and
  // bend the pitch through Doppler.
  g_listener_have_last = false;
  return 0;
}

int TSoundSystem::SoundDistanceModel(int model) {
  if (model < 0 || model > 3) {
    LogError("SoundDistanceModel: model " + std::to_string(model) + " is not 0 to 3; nothing changed");
    return 0;
  }
  distance_model_ = model;
  audio::SetDistanceModel(model);
  return 0;
}

int TSoundSystem::SoundDoppler(float factor) {
  if (!std::isfinite(factor) || factor < 0) {
    Refuse("SoundDoppler", "factor", factor, "is not a finite number of 0 or more");
    return 0;
  }
  doppler_ = factor;
  audio::SetDopplerFactor(factor);
  return 0;
}

void TSoundSystem::Update() {
  if (!started_) return;  // nothing was ever played: no cost
  const auto now = TChannel::Clock::now();
  const bool on = audio::IsOpen();
  audio::BeginUpdate();
  // These are the values sent when there is no listener: at the origin, facing -z, y up.
  float pos[3] = {0, 0, 0}, vel[3], at[3] = {0, 0, -1}, up[3] = {0, 1, 0};
  if (TEntity* l = Listener()) WorldPlace(l, pos, at, up);
  Velocity(pos, g_listener_last, g_listener_have_last, g_listener_time, now, vel);
  audio::SetListener(pos, vel, at, up);
  // Backwards: a channel that ends swaps the last one into its place, which
  // has been seen already.
  for (std::size_t i = playing_.size(); i-- > 0;) {
    if (i >= playing_.size()) continue;
    TChannel& ch = *playing_[i];
    if (ch.emitter) {
      if (ch.emitter->Freed()) {
        // The temporary reference keeps the channel alive through Finish; ch may dangle
        // afterwards, so the loop moves straight on.
        Ref<TChannel>(&ch)->Finish();
        continue;
      }
      PlaceEmitter(ch, now);
    }
    // With a device the voice's own state decides, and a paused channel is left alone. In silence
    // a 3 s sound at pitch 2 ends after 1.5 s, and a looping one goes on until stopped.
    const bool ended = on ? !ch.paused_ && audio::State(ch.source_) == audio::SourceState::kStopped
                          : !ch.loop && ch.Played() >= ch.sound->SoundLength();
    if (ended) Ref<TChannel>(&ch)->Finish();
  }
  audio::EndUpdate();
}

}  // namespace kestrel
