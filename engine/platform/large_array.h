// LargeArray: a fixed-size array of plain records for the big arrays of a
// collision tree build, where first-touch page faults cost more than the
// work done on the data.
//
// Arrays of a few megabytes and more are placed on 2 MiB boundaries and the
// system is asked to back them with huge pages (one fault per 2 MiB instead
// of one per 4 KiB); where that is not available they are ordinary heap
// blocks. Contents start uninitialised. Owns its block; move-only.
// Failure: throws std::bad_alloc like new.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

namespace kestrel {

// The raw blocks behind LargeArray. Free takes the size that Allocate got.
void* LargeBlockAllocate(std::size_t bytes);
void LargeBlockFree(void* block, std::size_t bytes);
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
  explicit LargeArray(std::size_t n)
      : data_(n ? static_cast<T*>(LargeBlockAllocate(n * sizeof(T))) : nullptr), size_(n) {}
  LargeArray(LargeArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  LargeArray& operator=(LargeArray&& o) noexcept {
    if (this != &o) {
      Release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  ~LargeArray() { Release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  void Release() {
    if (data_) LargeBlockFree(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kestrel
