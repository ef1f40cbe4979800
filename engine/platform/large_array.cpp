#include "large_array.h"

#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstring>
#endif

namespace kestrel {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block stays an ordinary heap block: rounding it up to a whole
// huge page would waste more than the faults it saves.
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
// Blocks from this size on wait for reuse; smaller ones the heap recycles
// well enough on its own.
constexpr std::size_t kKeepFrom = std::size_t{256} << 10;
constexpr int kKeepBlocks = 8;
constexpr std::size_t kKeepBytes = std::size_t{128} << 20;

bool Huge(std::size_t bytes) { return bytes >= kHugeFrom; }

LargeBlock SystemAllocate(std::size_t bytes) {
  if (!Huge(bytes)) return {::operator new(bytes), bytes};
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: where huge pages are off this changes nothing.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return {block, rounded};
}

// A block's size says how it was allocated: SystemAllocate gives huge blocks
// their rounded size, which is itself huge.
void SystemFree(LargeBlock block) {
  if (Huge(block.bytes)) {
    std::free(block.data);
  } else {
    ::operator delete(block.data);
  }
}

// Freed blocks waiting for reuse, oldest first.
struct Kept {
  std::mutex mutex;
  LargeBlock blocks[kKeepBlocks];
  int count = 0;
  std::size_t bytes = 0;

  void RemoveAt(int i) {
    bytes -= blocks[i].bytes;
    for (int k = i + 1; k < count; ++k) blocks[k - 1] = blocks[k];
    --count;
  }
};

// Never destroyed: arrays in objects with static storage may be freed after
// any destructor here would have run.
Kept& KeptBlocks() {
  static Kept& kept = *new Kept;
  return kept;
}

}  // namespace

LargeBlock LargeBlockAllocate(std::size_t bytes) {
  if (bytes >= kKeepFrom) {
    Kept& kept = KeptBlocks();
    std::lock_guard<std::mutex> lock(kept.mutex);
    // The smallest waiting block that fits and is at most twice the size
    // asked for: a much larger one would hold memory the caller never uses.
    int best = -1;
    for (int i = 0; i < kept.count; ++i) {
      const std::size_t b = kept.blocks[i].bytes;
      if (b >= bytes && b / 2 <= bytes && (best < 0 || b < kept.blocks[best].bytes)) best = i;
    }
    if (best >= 0) {
      const LargeBlock block = kept.blocks[best];
      kept.RemoveAt(best);
      return block;
    }
  }
  return SystemAllocate(bytes);
}

void LargeBlockFree(LargeBlock block) {
  if (block.data == nullptr) return;
  if (block.bytes < kKeepFrom || block.bytes > kKeepBytes) {
    SystemFree(block);
    return;
  }
  Kept& kept = KeptBlocks();
  std::lock_guard<std::mutex> lock(kept.mutex);
  while (kept.count == kKeepBlocks || kept.bytes + block.bytes > kKeepBytes) {
    SystemFree(kept.blocks[0]);
    kept.RemoveAt(0);
  }
  kept.blocks[kept.count++] = block;
  kept.bytes += block.bytes;
}

bool LargeBlocksAreHuge() {
  static const bool huge = [] {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(PR_GET_THP_DISABLE)
    if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1) return false;
    // The mode in force is the bracketed word: "always [madvise] never".
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (f == nullptr) return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && (std::strstr(line, "[always]") != nullptr || std::strstr(line, "[madvise]") != nullptr);
#else
    return false;
#endif
  }();
  return huge;
}

}  // namespace kestrel
