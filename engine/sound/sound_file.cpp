#include "sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "../platform/files.h"

namespace kestrel {

namespace {

[[noreturn]] void Fail(std::string_view name, std::string_view reason) {
  std::string text(name);
  text += ": ";
  text += reason;
  throw std::runtime_error(text);
}

// Bytes in memory as a libsndfile virtual file.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t at = 0;
};

sf_count_t MemLength(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = sf_count_t(f->bytes.size());
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to = f->at + offset;
  if (whence == SEEK_END) to = size + offset;
  f->at = std::clamp<sf_count_t>(to, 0, size);
  return f->at;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = sf_count_t(f->bytes.size());
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - f->at);
  if (n > 0) std::memcpy(out, f->bytes.data() + f->at, std::size_t(n));
  f->at += n;
  return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// A file cut short. libsndfile clamps a WAV's data length to what the file
// holds and notes the header's figure in its open log ("data : 8000 (should
// be 1600)"); an Ogg stream whose last page is missing has no length it can
// find (SF_COUNT_MAX) although the file can seek.
bool Truncated(SNDFILE* sf, const SF_INFO& info) {
  if (info.frames == SF_COUNT_MAX && info.seekable) return true;
  char log[2048] = {};
  sf_command(sf, SFC_GET_LOG_INFO, log, sizeof log);
  const char* data = std::strstr(log, "\ndata : ");
  if (!data) return false;
  const char* line_end = std::strchr(data + 1, '\n');
  const char* should = std::strstr(data, "(should be ");
  return should && (!line_end || should < line_end);
}

// Refuses what the engine cannot play before reading a sample.
void CheckHeader(SNDFILE* sf, std::string_view name, const SF_INFO& info, bool limit) {
  if (Truncated(sf, info)) Fail(name, "truncated: the file ends before the sound its header describes");
  if (info.channels < 1 || info.channels > 2)
    Fail(name, "unsupported: " + std::to_string(info.channels) + " channels (mono and stereo only)");
  if (info.samplerate < 1 || info.samplerate > 384000)
    Fail(name, "unsupported: sample rate " + std::to_string(info.samplerate));
  if (limit && info.frames > 0 && info.frames != SF_COUNT_MAX &&
      info.frames > kMaxSoundSamples / info.channels)
    Fail(name, "too long: " + std::to_string(info.frames * info.channels) + " samples, more than the limit of " +
                   std::to_string(kMaxSoundSamples));
}

TSoundData ReadAll(SNDFILE* sf, const SF_INFO& info, std::string_view name, bool mono, std::int64_t file_bytes) {
  CheckHeader(sf, name, info, true);
  // Floats above full scale clip instead of wrapping round.
  sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  TSoundData data;
  data.channels = info.channels;
  data.rate = info.samplerate;
  // The header's length (already within the limit) is read in one call
  // straight into place, unless it claims more than 64 samples a byte of
  // file, which no codec here reaches (Vorbis at its lowest rate gives about
  // 40): that header is not trusted with the memory. A file holding more
  // than it says, or not saying, goes on in pieces.
  const bool known = info.frames > 0 && info.frames != SF_COUNT_MAX &&
                     info.frames * info.channels <= 64 * std::max<std::int64_t>(file_bytes, 1);
  std::int64_t have = 0;
  if (known) {
    data.samples.resize(std::size_t(info.frames * info.channels));
    have = sf_readf_short(sf, data.samples.data(), info.frames);
    if (have < 0) have = 0;
    data.samples.resize(std::size_t(have * info.channels));
  }
  if (!known || have == info.frames) {
    constexpr sf_count_t kChunk = 16384;
    std::int16_t chunk[kChunk * 2];
    for (;;) {
      const sf_count_t got = sf_readf_short(sf, chunk, kChunk);
      if (got <= 0) break;
      if (std::int64_t(data.samples.size()) + got * info.channels > kMaxSoundSamples)
        Fail(name, "too long: more than the limit of " + std::to_string(kMaxSoundSamples) + " samples");
      data.samples.insert(data.samples.end(), chunk, chunk + got * info.channels);
    }
  }
  const int err = sf_error(sf);
  if (err != SF_ERR_NO_ERROR) Fail(name, std::string("corrupt: ") + sf_error_number(err));
  if (info.frames > 0 && info.frames != SF_COUNT_MAX && data.Frames() < info.frames)
    Fail(name, "truncated: " + std::to_string(data.Frames()) + " of " + std::to_string(info.frames) + " frames");
  if (data.samples.empty()) Fail(name, "no samples");
  if (mono && data.channels == 2) {
    const std::size_t frames = data.samples.size() / 2;
    for (std::size_t i = 0; i < frames; ++i)
      data.samples[i] = std::int16_t((int(data.samples[2 * i]) + int(data.samples[2 * i + 1])) / 2);
    data.samples.resize(frames);
    data.channels = 1;
  }
  return data;
}

// The reason libsndfile gives for a file it would not open, said plainly.
std::string OpenReason(SNDFILE* failed) {
  const int err = sf_error(failed);
  if (err == SF_ERR_UNRECOGNISED_FORMAT) return "unsupported or corrupt: not a sound format that can be read";
  return std::string("unsupported or corrupt: ") + sf_strerror(failed);
}

void CheckPath(const std::string& path) {
  const int type = FileType(path);
  if (type == FILETYPE_DIR) Fail(path, "is a directory");
  if (type != FILETYPE_FILE) Fail(path, "file not found");
  if (!ReadableFile(path)) Fail(path, "cannot be read");
}

}  // namespace

TSoundData DecodeSoundFile(const std::string& path, bool mono) {
  CheckPath(path);
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (!sf) Fail(path, OpenReason(nullptr));
  struct Closer {
    SNDFILE* sf;
    ~Closer() { sf_close(sf); }
  } closer{sf};
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  return ReadAll(sf, info, path, mono, ec ? 0 : std::int64_t(bytes));
}

TSoundData DecodeSoundMemory(std::span<const std::uint8_t> bytes, std::string_view name, bool mono) {
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) Fail(name, OpenReason(nullptr));
  struct Closer {
    SNDFILE* sf;
    ~Closer() { sf_close(sf); }
  } closer{sf};
  return ReadAll(sf, info, name, mono, std::int64_t(bytes.size()));
}

struct TSoundStream::File {
  SNDFILE* sf = nullptr;
  ~File() {
    if (sf) sf_close(sf);
  }
};

TSoundStream::TSoundStream(const std::string& path) : file_(std::make_unique<File>()) {
  CheckPath(path);
  SF_INFO info{};
  file_->sf = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_->sf) Fail(path, OpenReason(nullptr));
  CheckHeader(file_->sf, path, info, false);
  sf_command(file_->sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  channels_ = info.channels;
  rate_ = info.samplerate;
  frames_ = info.frames == SF_COUNT_MAX ? 0 : info.frames;
}

TSoundStream::~TSoundStream() = default;

std::int64_t TSoundStream::Read(std::span<std::int16_t> out) {
  const sf_count_t frames = sf_count_t(out.size()) / channels_;
  const sf_count_t got = sf_readf_short(file_->sf, out.data(), frames);
  return got > 0 ? got : 0;
}

bool TSoundStream::Rewind() { return sf_seek(file_->sf, 0, SEEK_SET) == 0; }

}  // namespace kestrel
