// TStream: little-endian binary reading from a file or from bytes in memory.
//
// Does: loads the whole file into memory at open time (one read, no per-value
// system calls) and decodes 8-bit, 32-bit integer and 32-bit float values,
// byte strings and zero-terminated strings from that copy; position, size,
// seek and end test work on the copy. Does not: write, stream files larger
// than memory, or follow a file that changes after it was opened.
//
// Ownership: OpenFile and FromBytes hand out a unique_ptr; the stream owns its
// bytes. Views returned by PeekBytes live until the stream is closed or
// destroyed.
//
// Failure: OpenFile returns null when the path does not name a readable
// regular file (missing, a directory, no permission); the caller decides what
// that means (the model loader raises "File not found"). Every read that would
// run past the end, and a seek outside 0..Size(), throws std::runtime_error
// naming the stream and the offset, and leaves the position unchanged. A read
// never returns bytes that are not in the file.
//
// Cost: opening costs one allocation of the file size and one read of it.
// Single-value reads are inline: a bounds check and a 4-byte load, no
// allocation. ReadBytes and ReadCString allocate the std::string they return.
// Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrel {

class TStream {
 public:
  // Null if the file cannot be opened for reading. Throws std::runtime_error if
  // the file opens but reading it fails part-way (an I/O error).
  static std::unique_ptr<TStream> OpenFile(std::string_view path);
  // A stream over a copy of the given bytes; name is used in error messages.
  static std::unique_ptr<TStream> FromBytes(std::span<const std::uint8_t> bytes,
                                            std::string_view name = "<memory>");

  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  ~TStream() = default;

  // One byte, 0 to 255.
  std::uint8_t ReadByte() { return *Take(1); }
  // 32-bit signed integer, little-endian.
  std::int32_t ReadInt() {
    const std::uint8_t* p = Take(4);
    return static_cast<std::int32_t>(LoadU32(p));
  }
  // 32-bit IEEE float, little-endian.
  float ReadFloat() {
    const std::uint8_t* p = Take(4);
    const std::uint32_t bits = LoadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // count values into dst; all or nothing (throws before writing any if short).
  void ReadInts(std::int32_t* dst, std::size_t count);
  void ReadFloats(float* dst, std::size_t count);
  // Raw bytes into dst; all or nothing.
  void Read(void* dst, std::size_t n) { std::memcpy(dst, Take(n), n); }
  // n bytes as a byte string (one char per byte, zeros included).
  std::string ReadBytes(std::size_t n);
  // Bytes up to a 0 byte; the 0 is consumed and not returned. Throws if the
  // stream ends before a 0 byte.
  std::string ReadCString();

  // Up to n bytes from the position without consuming them: fewer near the end.
  std::string_view PeekBytes(std::size_t n) const {
    const std::size_t left = size_ - pos_;
    return {reinterpret_cast<const char*>(data_.get()) + pos_, n < left ? n : left};
  }

  // The stream's bytes (Size() of them; null once closed), for parsers that
  // walk fixed-size records themselves and Seek past them.
  const std::uint8_t* Data() const { return data_.get(); }

  std::int64_t Pos() const { return static_cast<std::int64_t>(pos_); }
  std::int64_t Size() const { return static_cast<std::int64_t>(size_); }
  // pos must be within 0..Size(); Size() itself is the end.
  void Seek(std::int64_t pos);
  bool Eof() const { return pos_ >= size_; }
  // Frees the bytes; later reads throw, Size() and Pos() become 0. Idempotent.
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Name() const { return name_; }

 private:
  TStream(std::unique_ptr<std::uint8_t[]> data, std::size_t size, std::string name);

  static std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  // Returns the next n bytes and advances, or throws without moving.
  const std::uint8_t* Take(std::size_t n) {
    if (n > size_ - pos_) [[unlikely]] ThrowPastEnd(n);
    const std::uint8_t* p = data_.get() + pos_;
    pos_ += n;
    return p;
  }
  [[noreturn]] void ThrowPastEnd(std::size_t n) const;

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;  // always <= size_
  bool open_ = true;
  std::string name_;
};

}  // namespace kestrel
