#include "large_array.h"

#include <cstdlib>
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

bool Huge(std::size_t bytes) { return bytes >= kHugeFrom; }

}  // namespace

void* LargeBlockAllocate(std::size_t bytes) {
  if (!Huge(bytes)) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: where huge pages are off this changes nothing.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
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

void LargeBlockFree(void* block, std::size_t bytes) {
  if (!Huge(bytes)) {
    ::operator delete(block);
    return;
  }
  std::free(block);
}

}  // namespace kestrel
