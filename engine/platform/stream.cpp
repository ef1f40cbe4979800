/*
 * Copies a whole file or a block of memory into one heap buffer and decodes values from that copy.
 * Both factories fill a buffer from AllocateBytes and hand it to the private constructor with its
 * valid length; from then on the reads work on data_, size_ and pos_ alone. Bulk and byte reads
 * advance through Take in the header, while ReadCString and Seek check and move pos_ themselves.
 * Each failure builds its message and throws before pos_ changes, so a caller can catch it and
 * continue from the same place.
 */
#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace kestrel {

namespace {

// The buffer is never null, not even for an empty or closed stream, so that
// the inline readers never do pointer arithmetic or memcpy on a null pointer.
std::unique_ptr<std::uint8_t[]> AllocateBytes(std::size_t size) {
  // The bytes are left uninitialised, so a caller must fill as many as it later reports as the
  // stream's size.
  return std::make_unique_for_overwrite<std::uint8_t[]>(size > 0 ? size : 1);
}

// Closes the descriptor on each way out of OpenFile, including the early null returns and a thrown
// read error. Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void ThrowReadError(std::string_view path, int err) {
  std::string msg = "Cannot read file '";
  msg.append(path).append("': ").append(std::strerror(err));
  throw std::runtime_error(msg);
}

}  // namespace

TStream::TStream(std::unique_ptr<std::uint8_t[]> data, std::size_t size, std::string name)
    : data_(std::move(data)), size_(size), name_(std::move(name)) {}

std::unique_ptr<TStream> TStream::OpenFile(std::string_view path) {
  std::string name(path);
  if (name.empty()) return nullptr;
  FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  struct stat st {};
  // Only regular files: a directory opens on Linux but cannot be read, and a
  // pipe or device has no size to load up front.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

  const auto size = static_cast<std::size_t>(st.st_size);
  auto data = AllocateBytes(size);
  std::size_t done = 0;
  // One read may deliver less than was asked for, so the loop continues at data + done until the
  // size from fstat is reached. A signal that arrives before any data gives EINTR, which is
  // retried and not treated as a failure.
  while (done < size) {
    const ssize_t got = ::read(fd.get(), data.get() + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowReadError(name, errno);
    }
    if (got == 0) break;  // the file shrank since fstat: keep what is there
    done += static_cast<std::size_t>(got);
  }
  // The stream gets done as its size, not the allocated size, so the unfilled tail of a shortened
  // file can't be read. The constructor is private, which is why make_unique can't be used here.
  return std::unique_ptr<TStream>(new TStream(std::move(data), done, std::move(name)));
}

std::unique_ptr<TStream> TStream::FromBytes(std::span<const std::uint8_t> bytes,
                                            std::string_view name) {
  auto data = AllocateBytes(bytes.size());
  if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  return std::unique_ptr<TStream>(new TStream(std::move(data), bytes.size(), std::string(name)));
}

namespace {
// Byte count of a bulk read, saturated so the error message stays truthful.
std::size_t BulkBytes(std::size_t count) {
  return count > SIZE_MAX / 4 ? SIZE_MAX : count * 4;
}
}  // namespace

void TStream::ReadInts(std::int32_t* dst, std::size_t count) {
  // Dividing the bytes left, rather than multiplying count, keeps a huge count from overflowing
  // past the check. With 10 bytes left, 10 / 4 is 2: a count of 3 throws, and a count of 2 takes 8
  // bytes and leaves 2.
  if (count > (size_ - pos_) / 4) ThrowPastEnd(BulkBytes(count));
  const std::uint8_t* p = Take(count * 4);
  if constexpr (std::endian::native == std::endian::little) {
    if (count > 0) std::memcpy(dst, p, count * 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<std::int32_t>(LoadU32(p + i * 4));
  }
}

void TStream::ReadFloats(float* dst, std::size_t count) {
  if (count > (size_ - pos_) / 4) ThrowPastEnd(BulkBytes(count));
  const std::uint8_t* p = Take(count * 4);
  if constexpr (std::endian::native == std::endian::little) {
    if (count > 0) std::memcpy(dst, p, count * 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t bits = LoadU32(p + i * 4);
      // The bit pattern is copied rather than converted, since a cast would turn the integer's
      // value into a float.
      std::memcpy(dst + i, &bits, 4);
    }
  }
}

std::string TStream::ReadBytes(std::size_t n) {
  const std::uint8_t* p = Take(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string TStream::ReadCString() {
  const std::uint8_t* start = data_.get() + pos_;
  const std::size_t left = size_ - pos_;
  // The search is limited to the bytes left, so it can't run past the buffer. For the bytes 97,
  // 98, 0 at offset 5, len is 2 and the position moves to 8, just past the 0.
  const void* zero = left > 0 ? std::memchr(start, 0, left) : nullptr;
  if (!zero) {
    std::string msg = "Unterminated string in '";
    msg.append(name_).append("' at offset ").append(std::to_string(pos_));
    msg.append(": no 0 byte before the end (size ").append(std::to_string(size_)).append(")");
    throw std::runtime_error(msg);
  }
  const std::size_t len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
  pos_ += len + 1;
  return std::string(reinterpret_cast<const char*>(start), len);
}

void TStream::Seek(std::int64_t pos) {
  if (pos < 0 || static_cast<std::uint64_t>(pos) > size_) {
    std::string msg = "Seek outside '";
    msg.append(name_).append("': offset ").append(std::to_string(pos));
    msg.append(" (size ").append(std::to_string(size_)).append(")");
    if (!open_) msg.append(", stream is closed");
    throw std::runtime_error(msg);
  }
  pos_ = static_cast<std::size_t>(pos);
}

void TStream::Close() {
  if (!open_) return;
  open_ = false;
  // The one-byte placeholder keeps data_ non-null, and with size_ and pos_ both 0 a later read of
  // one or more bytes fails its bounds check. name_ is kept for those error messages.
  data_ = AllocateBytes(0);
  size_ = 0;
  pos_ = 0;
}

void TStream::ThrowPastEnd(std::size_t n) const {
  std::string msg;
  if (!open_) {
    msg.append("Read from closed stream '").append(name_).append("'");
  } else {
    msg.append("Read past end of '").append(name_).append("': ");
    msg.append(std::to_string(n)).append(" bytes at offset ").append(std::to_string(pos_));
    msg.append(" (size ").append(std::to_string(size_)).append(")");
  }
  throw std::runtime_error(msg);
}

}  // namespace kestrel
