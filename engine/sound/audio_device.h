// The mixer: the one door to OpenAL. Only audio_device.cpp includes its
// headers; the rest of the engine sees plain numbers here.
//
// Does: opens the default sound device once (OpenAL Soft picks the system's
// output, or the backend its ALSOFT_DRIVERS names), makes buffers from
// 16-bit samples, and drives sources (the mixer's voices) and the listener.
// Does not: decode files (sound_file.h) or know entities (sound.h).
//
// Failure: with no device, Open returns false once and for good, every
// other call is a no-op returning 0, and the engine runs silently. Running
// out of voices makes MakeSource return 0. Nothing here logs except Open.
//
// Threads: OpenAL is thread-safe; the music thread (music.cpp) calls the
// source and buffer functions on its own voice. Open and Close run on the
// application's thread, Close after the music thread has ended.
//
// Cost: each call is one OpenAL call (a lock and a store into the mixer's
// copy). BeginUpdate/EndUpdate batch a frame's changes so the mixer applies
// them together.
#pragma once

#include <cstdint>

namespace kestrel::audio {

// Opens the device on first call; false when there is none (audio off).
bool Open();
bool IsOpen();
// Stops everything and closes the device; a later Open opens it again.
void Close();
// The device's output rate and one mix period in frames (0 when off).
int OutputRate();
int PeriodFrames();

unsigned MakeBuffer();
void FillBuffer(unsigned buffer, const std::int16_t* samples, std::int64_t frames, int channels, int rate);
void FreeBuffer(unsigned buffer);

// 0 when every voice is taken or audio is off.
unsigned MakeSource();
void FreeSource(unsigned source);  // stops it and detaches its buffers first

enum class SourceState { kStopped, kPlaying, kPaused };
void SetBuffer(unsigned source, unsigned buffer);  // 0 detaches
void Play(unsigned source);
void Stop(unsigned source);
void Pause(unsigned source);
SourceState State(unsigned source);
void SetGain(unsigned source, float gain);
void SetPitch(unsigned source, float pitch);
void SetLooping(unsigned source, bool loop);
// A voice heard as it is, panned -1 (left) .. 1 (right): mono by its place
// beside the listener, stereo by turning its two channels' directions.
void SetFlat(unsigned source, float pan, bool stereo);
// A voice placed in the world: full level within ref_distance, falling with
// rolloff beyond it, no further fall past max_distance.
void SetPlaced(unsigned source, float ref_distance, float max_distance, float rolloff);
// Position and velocity in the mixer's right-handed frame (the engine's
// internal one: x right, y up, -z forward).
void SetPlace(unsigned source, const float position[3], const float velocity[3]);
// Seconds played into the current buffer.
float Offset(unsigned source);

void SetListener(const float position[3], const float velocity[3], const float at[3], const float up[3]);
// 0 none, 1 inverse, 2 linear, 3 exponent (all clamped).
void SetDistanceModel(int model);
void SetDopplerFactor(float factor);

void BeginUpdate();
void EndUpdate();

// Streaming: buffers queued on one voice and played in turn.
void Queue(unsigned source, unsigned buffer);
unsigned Unqueue(unsigned source);  // a played buffer, or 0 when none is done
int Queued(unsigned source);

}  // namespace kestrel::audio
