// Sound fixtures: WAV files written byte by byte from the format's rule, and
// recordings of the mixer read back.
//
// The mixer records through OpenAL Soft's wave backend: UseWaveRecorder sets
// ALSOFT_DRIVERS=wave and ALSOFT_CONF to a config naming a WAV file (16-bit
// stereo, 44.1 kHz, plain left/right panning, no HRTF), unless the
// environment already names a driver (a test run that wants no device sets
// ALSOFT_DRIVERS to one that does not exist). Call it before the first sound
// command. A recording runs from the device's opening to its closing in
// real time; FinishRecording closes it and reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::test {

// A canonical PCM WAV: "RIFF" size "WAVE", a 16-byte "fmt " chunk, "data".
// bits 8 (unsigned) or 16 (signed), samples interleaved as given (8-bit ones
// are taken from the top byte). claimed_frames, when not negative, replaces
// the real length in the data chunk's size field.
std::vector<unsigned char> WavBytes(int channels, int rate, int bits, const std::vector<std::int16_t>& samples,
                                    std::int64_t claimed_frames = -1);

// A sine of `hz` at `amplitude` (of full scale), `seconds` long, mono.
std::vector<std::int16_t> Sine(double hz, double seconds, int rate, double amplitude = 0.5);

// The WAV the recorder writes to; empty when the environment chose another driver.
const std::string& UseWaveRecorder();

struct Recording {
  int rate = 0;
  std::vector<float> left, right;  // -1..1
  double Seconds() const { return rate ? double(left.size()) / rate : 0; }
  // Root mean square of one channel (0 left, 1 right) between two times in seconds.
  double Rms(int channel, double from, double to) const;
  // The first time from `from` on where either channel's level over 10 ms passes `level`; -1 if never.
  double Onset(double level, double from = 0) const;
};

// Reads a 16-bit or float WAV (plain or extensible format). Empty on failure, with the reason in *error.
Recording ReadWav(const std::string& path, std::string* error);

// Closes the sound device (ending the recording) and reads what it wrote.
Recording FinishRecording();

}  // namespace kestrel::test
