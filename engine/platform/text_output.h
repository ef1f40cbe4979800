// Text output: a text file written line by line, and lines on the console.
//
// Does: TTextWriter creates or truncates a file and writes each line as its
// bytes (one char per byte, no encoding) followed by CR LF (bytes 13, 10), so
// the file reads the same on every system. Print writes a line to standard
// output with the system's own line end ("\n") and flushes it. Does not: read,
// append, or translate characters.
//
// Ownership: a TTextWriter owns its open file and closes it on Close or
// destruction; it cannot be copied, only moved.
//
// Failure: a file that cannot be created, a failed write and a failed close
// throw std::runtime_error naming the file and the system's reason. The
// destructor closes without throwing; call Close to learn whether the last
// bytes reached the disk. Writing after Close throws.
//
// Cost: buffered by the C library; one call per line, no allocation.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrel {

class TTextWriter {
 public:
  // Creates or truncates path. Throws if it cannot.
  explicit TTextWriter(std::string_view path);
  TTextWriter(TTextWriter&& other) noexcept;
  TTextWriter& operator=(TTextWriter&& other) noexcept;
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;
  ~TTextWriter();

  // line followed by "\r\n". A line containing line ends is written as given.
  void WriteLine(std::string_view line);
  // Flushes and closes; throws if anything written could not be stored.
  // Idempotent.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] void ThrowIoError(const char* what) const;

  std::FILE* file_ = nullptr;
  std::string path_;
};

// line and "\n" on standard output, flushed so it interleaves with other output.
void Print(std::string_view line);

}  // namespace kestrel
