// libFuzzer target for sound decoding, through the path LoadSound takes: any
// bytes either decode into 16-bit mono or stereo samples at a sane rate,
// within the sample limit, or raise a runtime error. Anything else (a
// crash, an abort or exit inside a decoder, a sanitizer report, an empty or
// oversized result) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "sound/sound_file.h"

using namespace kestrel;

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "sound_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The last byte's low bit chooses the 3D path (stereo mixed down), so both run.
  const bool mono = size > 0 && (data[size - 1] & 1);
  TSoundData d;
  try {
    d = DecodeSoundMemory(std::span<const std::uint8_t>(data, size), "fuzz", mono);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (d.channels != 1 && d.channels != 2) Finding("channels outside 1..2");
  if (mono && d.channels != 1) Finding("the 3D path gave stereo");
  if (d.rate < 1) Finding("no sample rate");
  if (d.samples.empty()) Finding("no samples without an error");
  if (std::int64_t(d.samples.size()) > kMaxSoundSamples) Finding("more samples than the limit");
  if (d.samples.size() % std::size_t(d.channels) != 0) Finding("a partial frame");
  return 0;
}
