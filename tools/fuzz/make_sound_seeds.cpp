// Writes the seed corpus of the sound fuzz target: short tones in the
// formats and layouts the decoder meets (WAV at 8 and 16 bits and as
// floats, mono and stereo; AIFF; FLAC; Ogg Vorbis; Opus), each encoded here
// through libsndfile's writers.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Write(const std::string& path, int format, int channels, int rate, double seconds) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "make_sound_seeds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  const int frames = int(seconds * rate);
  std::vector<std::int16_t> s(std::size_t(frames) * std::size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[std::size_t(i * channels + c)] = std::int16_t(12000 * std::sin(0.05 * i * (c + 1)));
  const bool ok = sf_writef_short(f, s.data(), frames) == frames;
  return sf_close(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_seeds <corpus folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Seed {
    const char* name;
    int format, channels, rate;
  };
  const Seed seeds[] = {
      {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000},
      {"stereo16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 11025},
      {"mono8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 8000},
      {"mono.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000},
      {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000},
      {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 8000},
      {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000},
      {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050},
      {"mono.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000},
  };
  int failed = 0;
  for (const Seed& s : seeds) failed += !Write(dir + "/" + s.name, s.format, s.channels, s.rate, 0.05);
  return failed ? 1 : 0;
}
