// LargeArray: a fixed-size array of plain records for the big arrays of a
// collision tree build, where first-touch page faults cost more than the
// work done on the data.
//
// Arrays of a few megabytes and more are placed on 2 MiB boundaries and the
// system is asked to back them with huge pages (one fault per 2 MiB instead
// of one per 4 KiB); where that is not available they are ordinary heap
// blocks. Blocks of 256 KiB and more are not handed back to the system at
// once: a few of them (at most 8 blocks, 128 MiB in all, the oldest going
// first) wait for the next arrays of about their size, so a rebuild reuses
// pages that are already faulted in and cleared instead of new ones. Contents
// start uninitialised. Owns its block; move-only. Safe to use from several
// threads.
// Failure: throws std::bad_alloc like new.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

namespace kestrel {

// The raw blocks behind LargeArray: at least the bytes asked for, and how many
// the block really has. Free takes the block exactly as Allocate gave it.
struct LargeBlock {
  void* data = nullptr;
  std::size_t bytes = 0;
};
LargeBlock LargeBlockAllocate(std::size_t bytes);
void LargeBlockFree(LargeBlock block);
// True when large blocks can get huge pages here (the system offers them on
// request and this process has not turned them off); asked once, then kept.
// Without them every 4 KiB of a fresh block costs a fault, and code that
// trades memory for speed should not.
bool LargeBlocksAreHuge();

template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t n) : size_(n) {
    if (n) block_ = LargeBlockAllocate(n * sizeof(T));
  }
  LargeArray(LargeArray&& o) noexcept : block_(std::exchange(o.block_, {})), size_(std::exchange(o.size_, 0)) {}
  LargeArray& operator=(LargeArray&& o) noexcept {
    if (this != &o) {
      Release();
      block_ = std::exchange(o.block_, {});
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  ~LargeArray() { Release(); }

  T* data() { return static_cast<T*>(block_.data); }
  const T* data() const { return static_cast<const T*>(block_.data); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

 private:
  void Release() {
    if (block_.data) LargeBlockFree(block_);
    block_ = {};
    size_ = 0;
  }

  LargeBlock block_;
  std::size_t size_ = 0;
};

}  // namespace kestrel
