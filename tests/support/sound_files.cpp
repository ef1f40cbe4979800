/*
 * Builds WAV bytes for tests to play and measures what the mixer recorded. UseWaveRecorder points
 * the sound library at a file through the environment, so it has to run before the device opens;
 * FinishRecording then closes the device and hands that same file to ReadWav. The samples come
 * back as one float array per channel, which Rms and Onset measure in seconds.
 */
#include "support/sound_files.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "sound/sound.h"
#include "support/temp_dir.h"

namespace kestrel::test {

namespace {

void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& b, std::uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void PutTag(std::vector<unsigned char>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Starts from the highest byte, undoing Put32's low-byte-first order. The bounds are not checked
// here: at + 4 must lie within s.
std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + std::size_t(i)]);
  return v;
}
std::uint16_t Get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

}  // namespace

std::vector<unsigned char> WavBytes(int channels, int rate, int bits, const std::vector<std::int16_t>& samples,
                                    std::int64_t claimed_frames) {
  const int bytes_per_sample = bits / 8;
  const std::uint32_t data_bytes = std::uint32_t(samples.size()) * std::uint32_t(bytes_per_sample);
  // The claim goes into both size fields, while the samples are still written in full. Claiming
  // 1000 frames of 16-bit stereo gives 4000 bytes.
  const std::uint32_t claimed =
      claimed_frames < 0 ? data_bytes : std::uint32_t(claimed_frames * channels * bytes_per_sample);
  std::vector<unsigned char> b;
  PutTag(b, "RIFF");
  // The 36 bytes are "WAVE" (4), the whole fmt chunk (8 + 16) and the data chunk's header (8).
  Put32(b, 36 + claimed);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);  // PCM
  Put16(b, std::uint16_t(channels));
  Put32(b, std::uint32_t(rate));
  Put32(b, std::uint32_t(rate * channels * bytes_per_sample));
  Put16(b, std::uint16_t(channels * bytes_per_sample));
  Put16(b, std::uint16_t(bits));
  PutTag(b, "data");
  Put32(b, claimed);
  for (std::int16_t s : samples) {
    if (bits == 8) {
      // Moves the signed top byte to the unsigned range: -32768 becomes 0, silence 128 and 32767
      // becomes 255.
      b.push_back(static_cast<unsigned char>((s >> 8) + 128));
    } else {
      Put16(b, std::uint16_t(s));
    }
  }
  return b;
}

std::vector<std::int16_t> Sine(double hz, double seconds, int rate, double amplitude) {
  // A fractional last sample is dropped. Amplitudes above 1 would not fit the 16-bit range.
  std::vector<std::int16_t> out(std::size_t(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
  return out;
}

const std::string& UseWaveRecorder() {
  // Runs once per process. A second run would find the ALSOFT_DRIVERS set below and take it for
  // the environment's own choice.
  static const std::string file = [] {
    if (std::getenv("ALSOFT_DRIVERS")) return std::string();
    // The process id keeps test binaries running at the same time from recording over each other.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrel-sound-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "mix.wav").string();
    const std::string conf = (dir / "alsoft.conf").string();
    std::ofstream out(conf);
    out << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nperiod_size = 512\n"
           "periods = 2\nhrtf = false\nstereo-mode = speakers\nstereo-encoding = panpot\n"
           "[wave]\nfile = "
        << wav << "\n";
    // Closed now so the complete config is on disk before the library looks for it.
    out.close();
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    // The folder goes when the test binary ends.
    static struct Remover {
      std::filesystem::path dir;
      ~Remover() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    } remover{dir};
    return wav;
  }();
  return file;
}

double Recording::Rms(int channel, double from, double to) const {
  const std::vector<float>& v = channel == 0 ? left : right;
  // Times outside the recording are clamped, and the end is exclusive: 0.5 to 1.0 at 44100 Hz
  // covers samples 22050 to 44099.
  const std::size_t a = std::size_t(std::max(0.0, from) * rate);
  const std::size_t b = std::min(v.size(), std::size_t(std::max(0.0, to) * rate));
  // An empty or reversed range counts as silence and avoids dividing by zero.
  if (b <= a) return 0;
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(b - a));
}

double Recording::Onset(double level, double from) const {
  const double step = 0.01;
  // Windows overlap by half, so a short sound across one window's edge falls inside the next. The
  // result is the window's start, which can be slightly before the sound itself.
  for (double t = from; t + step <= Seconds(); t += step / 2)
    if (Rms(0, t, t + step) > level || Rms(1, t, t + step) > level) return t;
  return -1;
}

// *error is written only on failure, so the caller passes an empty string to tell the outcomes
// apart.
Recording ReadWav(const std::string& path, std::string* error) {
  Recording r;
  std::string s;
  try {
    s = ReadFileBytes(path);
  } catch (const std::exception& e) {
    *error = e.what();
    return r;
  }
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) {
    *error = path + ": not a RIFF WAVE file";
    return r;
  }
  int format = 0, channels = 0, bits = 0, rate = 0;
  std::size_t at = 12;
  // Walks the chunks in file order, skipping unknown ones. The fmt chunk has to come before data,
  // or channels is still 0 and the file is refused.
  while (at + 8 <= s.size()) {
    const std::string tag = s.substr(at, 4);
    std::size_t size = Get32(s, at + 4);
    const std::size_t body = at + 8;
    if (tag == "fmt " && body + 16 <= s.size()) {
      format = Get16(s, body);
      channels = Get16(s, body + 2);
      rate = int(Get32(s, body + 4));
      bits = Get16(s, body + 14);
      // WAVE_FORMAT_EXTENSIBLE: the real tag is the sub-format GUID's first two bytes.
      if (format == 0xFFFE && size >= 40) format = Get16(s, body + 24);
    } else if (tag == "data") {
      // A recording cut short keeps its header's first guess; take what is there.
      if (size == 0 || body + size > s.size()) size = s.size() - body;
      if (channels != 2 || !((format == 1 && bits == 16) || (format == 3 && bits == 32))) {
        *error = path + ": expected 16-bit or float stereo, found format " + std::to_string(format) + ", " +
                 std::to_string(bits) + " bits, " + std::to_string(channels) + " channels";
        return r;
      }
      // A partial last frame is dropped: 4003 bytes of 16-bit stereo make 1000 frames.
      const std::size_t frames = size / std::size_t(channels * bits / 8);
      r.rate = rate;
      r.left.resize(frames);
      r.right.resize(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
          float v;
          if (bits == 16) {
            // Dividing by 32768 maps -32768 to exactly -1 and keeps 32767 just below 1.
            v = float(std::int16_t(Get16(s, body + f * 4 + std::size_t(c) * 2))) / 32768.0f;
          } else {
            // The four bytes are a float's bit pattern, so they are copied, not converted as a
            // number.
            const std::uint32_t u = Get32(s, body + f * 8 + std::size_t(c) * 4);
            std::memcpy(&v, &u, 4);
          }
          (c == 0 ? r.left : r.right)[f] = v;
        }
      }
      return r;
    }
    // Chunks are padded to even length: a body of 5 bytes at 20 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  *error = path + ": no data chunk";
  return r;
}

Recording FinishRecording() {
  TSoundSystem::Shutdown();
  std::string error;
  Recording r = ReadWav(UseWaveRecorder(), &error);
  // A failed read is only reported here; the test gets an empty recording, whose Seconds() is 0.
  if (!error.empty()) std::fprintf(stderr, "FinishRecording: %s\n", error.c_str());
  return r;
}

}  // namespace kestrel::test
