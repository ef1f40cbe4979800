// Sound files: decoding a whole file into samples, and reading a long one in
// pieces. This and sound_file.cpp are the one door to libsndfile; nothing
// else in the engine includes its header.
//
// Does: opens WAV, AIFF, FLAC, Ogg Vorbis and Opus (and MP3 where the
// installed libsndfile reads it) by content, not by name, and gives 16-bit
// interleaved samples, mono or stereo. Does not: resample (the mixer does),
// or read files of more than two channels.
//
// Failure: a missing file, a directory, a truncated, corrupt or unsupported
// file, or one that would decode to more than kMaxSoundSamples samples throws
// std::runtime_error naming the file and the reason, before any sample is
// decoded where the header tells. Nothing here aborts or logs: the caller
// reports.
//
// Cost: DecodeSoundFile holds the whole file's samples (2 bytes each);
// TSoundStream holds only the decoder's state and what the caller reads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// 64 Mi samples (128 MiB of 16-bit data, about 12 minutes of 48 kHz
// stereo): a file claiming more is refused before decoding. Longer music
// streams through TSoundStream, which has no such limit.
inline constexpr std::int64_t kMaxSoundSamples = std::int64_t{64} * 1024 * 1024;

struct TSoundData {
  std::vector<std::int16_t> samples;  // interleaved, channels per frame
  int channels = 0;                   // 1 or 2
  int rate = 0;                       // frames per second
  std::int64_t Frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};

// The whole file. `mono` mixes stereo down to one channel (the mean of the two).
TSoundData DecodeSoundFile(const std::string& path, bool mono = false);
// The same from bytes in memory; `name` only labels the errors.
TSoundData DecodeSoundMemory(std::span<const std::uint8_t> bytes, std::string_view name, bool mono = false);

// A file read in pieces from the start, for music.
class TSoundStream {
 public:
  // Throws as DecodeSoundFile does (without the size limit).
  explicit TSoundStream(const std::string& path);
  ~TSoundStream();
  TSoundStream(const TSoundStream&) = delete;
  TSoundStream& operator=(const TSoundStream&) = delete;

  int Channels() const { return channels_; }
  int Rate() const { return rate_; }
  // Frames in the file as its header tells (0 when it does not).
  std::int64_t Frames() const { return frames_; }
  // Reads up to out.size() / Channels() frames; returns the frames read, 0 at
  // the end or on a read error.
  std::int64_t Read(std::span<std::int16_t> out);
  // Back to the first frame; false if the file cannot seek.
  bool Rewind();

 private:
  struct File;
  std::unique_ptr<File> file_;
  int channels_ = 0;
  int rate_ = 0;
  std::int64_t frames_ = 0;
};

}  // namespace kestrel
