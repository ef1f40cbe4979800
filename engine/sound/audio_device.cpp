/*
 * Wraps one process-wide OpenAL device and context behind plain functions that take buffer and
 * source numbers, with 0 meaning none. Open must succeed first; until then, and after Close, calls
 * do nothing or return a neutral value such as 0 or stopped. Sound data goes through MakeBuffer
 * and FillBuffer, then reaches a source either whole through SetBuffer or in pieces through Queue
 * and Unqueue. SetFlat fixes a source relative to the listener, while SetPlaced and SetPlace put
 * it in the world that SetListener moves through.
 */
#include "audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrel::audio {

namespace {

// Set and cleared together with g_context, which is the one the other functions test to see
// whether the device is open.
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
bool g_stereo_angles = false;
bool g_deferred = false;
int g_rate = 0;
int g_period = 0;
LPALDEFERUPDATESSOFT g_defer = nullptr;
LPALPROCESSUPDATESSOFT g_process = nullptr;

}  // namespace

bool Open() {
  if (g_context) return true;
  g_device = alcOpenDevice(nullptr);
  if (!g_device) return false;
  g_context = alcCreateContext(g_device, nullptr);
  // A failure at either step undoes the earlier ones and resets both pointers, so IsOpen stays
  // false and Open can be tried again.
  if (!g_context || !alcMakeContextCurrent(g_context)) {
    if (g_context) alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
    return false;
  }
  g_stereo_angles = alIsExtensionPresent("AL_EXT_STEREO_ANGLES");
  g_deferred = alIsExtensionPresent("AL_SOFT_deferred_updates");
  if (g_deferred) {
    g_defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
    g_process = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    // Deferral is used only if both entry points were found, so BeginUpdate and EndUpdate can call
    // them without a null check.
    g_deferred = g_defer && g_process;
  }
  ALCint rate = 0;
  alcGetIntegerv(g_device, ALC_FREQUENCY, 1, &rate);
  g_rate = rate;
  ALCint refresh = 0;
  alcGetIntegerv(g_device, ALC_REFRESH, 1, &refresh);
  // Frames mixed per device update: at 48000 Hz with 50 updates a second this is 960. It stays 0
  // when the device reports no refresh rate.
  g_period = refresh > 0 ? rate / refresh : 0;
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  return true;
}

bool IsOpen() { return g_context != nullptr; }

void Close() {
  if (!g_context) return;
  // The context is released before it is destroyed, and the device is closed last because OpenAL
  // won't close one that still has a context.
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(g_context);
  alcCloseDevice(g_device);
  g_context = nullptr;
  g_device = nullptr;
  g_rate = g_period = 0;
}

int OutputRate() { return g_rate; }
int PeriodFrames() { return g_period; }

unsigned MakeBuffer() {
  if (!g_context) return 0;
  ALuint b = 0;
  alGenBuffers(1, &b);
  return alGetError() == AL_NO_ERROR ? b : 0;
}

void FillBuffer(unsigned buffer, const std::int16_t* samples, std::int64_t frames, int channels, int rate) {
  if (!g_context || !buffer) return;
  const ALenum format = channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
  // The size is in bytes, with 2 bytes per sample: 1000 stereo frames are 1000 * 2 * 2 = 4000.
  alBufferData(buffer, format, samples, ALsizei(frames * channels * 2), rate);
}

void FreeBuffer(unsigned buffer) {
  if (!g_context || !buffer) return;
  ALuint b = buffer;
  alDeleteBuffers(1, &b);
}

unsigned MakeSource() {
  if (!g_context) return 0;
  // Clears any error left by an earlier call, so the check below judges alGenSources alone. That
  // call can fail when the device has no more sources to give.
  alGetError();
  ALuint s = 0;
  alGenSources(1, &s);
  return alGetError() == AL_NO_ERROR ? s : 0;
}

void FreeSource(unsigned source) {
  if (!g_context || !source) return;
  // Stopping and detaching first releases the source's hold on its buffer, since OpenAL refuses to
  // delete a buffer that is still attached.
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
  ALuint s = source;
  alDeleteSources(1, &s);
}

// Buffer 0 is let through on purpose: it detaches whatever the source holds. OpenAL rejects the
// change while the source is playing or paused, so stop it first.
void SetBuffer(unsigned source, unsigned buffer) {
  if (g_context && source) alSourcei(source, AL_BUFFER, ALint(buffer));
}
void Play(unsigned source) {
  if (g_context && source) alSourcePlay(source);
}
void Stop(unsigned source) {
  if (g_context && source) alSourceStop(source);
}
void Pause(unsigned source) {
  if (g_context && source) alSourcePause(source);
}

// A source that has never been played is in OpenAL's initial state and is reported as stopped too.
SourceState State(unsigned source) {
  if (!g_context || !source) return SourceState::kStopped;
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) return SourceState::kPlaying;
  if (state == AL_PAUSED) return SourceState::kPaused;
  return SourceState::kStopped;
}

void SetGain(unsigned source, float gain) {
  if (g_context && source) alSourcef(source, AL_GAIN, gain);
}
void SetPitch(unsigned source, float pitch) {
  if (g_context && source) alSourcef(source, AL_PITCH, pitch);
}
void SetLooping(unsigned source, bool loop) {
  if (g_context && source) alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void SetFlat(unsigned source, float pan, bool stereo) {
  if (!g_context || !source) return;
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  // With no rolloff, distance doesn't lower the level, whichever attenuation model is set.
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  if (stereo) {
    alSource3f(source, AL_POSITION, 0, 0, 0);
    if (g_stereo_angles) {
      // Left and right start at +30 and -30 degrees (counter-clockwise
      // positive); a full pan turns both to +90 or -90, beside one ear.
      constexpr float k30 = std::numbers::pi_v<float> / 6, k90 = std::numbers::pi_v<float> / 2;
      // Pan runs from -1 to 1. At 1, left is 30 - 120 = -90 and right is -30 - 60 = -90 degrees;
      // at -0.5, left is 30 + 30 = 60 and right is -30 + 60 = 30.
      float left = k30, right = -k30;
      if (pan < 0) {
        left += -pan * (k90 - k30);
        right += -pan * (k90 + k30);
      } else {
        left -= pan * (k90 + k30);
        right -= pan * (k90 - k30);
      }
      const ALfloat angles[2] = {left, right};
      alSourcefv(source, AL_STEREO_ANGLES, angles);
    }
    return;
  }
  // On the unit circle around the listener: x is the pan, and the rest of
  // the radius goes forward (-z), so the distance, and the level, stay 1.
  alSource3f(source, AL_POSITION, pan, 0, -std::sqrt(std::max(0.0f, 1 - pan * pan)));
}

// Reverses the relative flag and zero rolloff that SetFlat leaves on a source. Under the inverse
// clamped model, a reference distance of 1 and a rolloff of 1 give a gain of 1 / 4 at distance 4.
void SetPlaced(unsigned source, float ref_distance, float max_distance, float rolloff) {
  if (!g_context || !source) return;
  alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  alSourcef(source, AL_REFERENCE_DISTANCE, ref_distance);
  alSourcef(source, AL_MAX_DISTANCE, max_distance);
  alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
}

void SetPlace(unsigned source, const float position[3], const float velocity[3]) {
  if (!g_context || !source) return;
  alSourcefv(source, AL_POSITION, position);
  alSourcefv(source, AL_VELOCITY, velocity);
}

// On a queued source, the time counts from the start of the oldest buffer still in the queue, so
// it drops back when Unqueue removes one.
float Offset(unsigned source) {
  if (!g_context || !source) return 0;
  ALfloat seconds = 0;
  alGetSourcef(source, AL_SEC_OFFSET, &seconds);
  return seconds;
}

void SetListener(const float position[3], const float velocity[3], const float at[3], const float up[3]) {
  if (!g_context) return;
  alListenerfv(AL_POSITION, position);
  alListenerfv(AL_VELOCITY, velocity);
  // OpenAL takes both vectors in one array, forward then up. The first is a direction, not a point
  // to look at.
  const ALfloat orientation[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
  alListenerfv(AL_ORIENTATION, orientation);
}

void SetDistanceModel(int model) {
  if (!g_context) return;
  static constexpr ALenum kModels[] = {AL_NONE, AL_INVERSE_DISTANCE_CLAMPED, AL_LINEAR_DISTANCE_CLAMPED,
                                       AL_EXPONENT_DISTANCE_CLAMPED};
  // A number outside 0 to 3 falls back to entry 1, the same model that Open sets: 7 selects
  // inverse clamped.
  alDistanceModel(kModels[model >= 0 && model <= 3 ? model : 1]);
}

void SetDopplerFactor(float factor) {
  if (g_context) alDopplerFactor(factor);
}

// Holds back source and listener changes until EndUpdate, so that they take effect together.
// Without the extension both calls do nothing and each change applies at once.
void BeginUpdate() {
  if (g_context && g_deferred) g_defer();
}
void EndUpdate() {
  if (g_context && g_deferred) g_process();
}

// OpenAL refuses to queue on a source that holds a buffer from SetBuffer; set buffer 0 there
// first.
void Queue(unsigned source, unsigned buffer) {
  if (!g_context || !source || !buffer) return;
  ALuint b = buffer;
  alSourceQueueBuffers(source, 1, &b);
}

// Removes at most one finished buffer, the oldest, and returns it for refilling. Call it until it
// returns 0 to collect them all.
unsigned Unqueue(unsigned source) {
  if (!g_context || !source) return 0;
  ALint done = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &done);
  if (done <= 0) return 0;
  ALuint b = 0;
  alSourceUnqueueBuffers(source, 1, &b);
  return b;
}

// Counts finished buffers as well until Unqueue takes them off.
int Queued(unsigned source) {
  if (!g_context || !source) return 0;
  ALint n = 0;
  alGetSourcei(source, AL_BUFFERS_QUEUED, &n);
  return n;
}

}  // namespace kestrel::audio
