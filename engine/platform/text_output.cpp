/*
 * Writes CR LF text lines through a C FILE handle, where a null file_ means closed, and prints
 * lines to the console.
 */
#include "text_output.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kestrel {

TTextWriter::TTextWriter(std::string_view path) : path_(path) {
  // Binary mode: the CR LF pairs are written by WriteLine, never translated.
  file_ = path_.empty() ? nullptr : std::fopen(path_.c_str(), "wb");
  if (!file_) {
    // An empty path never reaches fopen, so errno would be stale and ENOENT stands in. The code is
    // saved before the message is built, as allocation may change errno.
    const int err = path_.empty() ? ENOENT : errno;
    throw std::runtime_error("Cannot create file '" + path_ + "': " + std::strerror(err));
  }
}

// The source is left with a null file_, so its destructor doesn't close the handle a second time.
TTextWriter::TTextWriter(TTextWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), path_(std::move(other.path_)) {}

TTextWriter& TTextWriter::operator=(TTextWriter&& other) noexcept {
  if (this != &other) {
    if (file_) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

TTextWriter::~TTextWriter() {
  if (file_) std::fclose(file_);
}

void TTextWriter::WriteLine(std::string_view line) {
  if (!file_) throw std::runtime_error("Write to closed file '" + path_ + "'");
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fwrite("\r\n", 1, 2, file_) != 2) {
    ThrowIoError("Cannot write file");
  }
}

void TTextWriter::Close() {
  if (!file_) return;
  // The handle is given up before fclose because it is invalid afterwards even on failure. The
  // error flag must be read first, and it catches earlier failed writes. Clearing errno keeps an
  // unrelated old reason out of the message.
  std::FILE* f = std::exchange(file_, nullptr);
  const bool failed = std::ferror(f) != 0;
  errno = 0;
  if (std::fclose(f) != 0 || failed) ThrowIoError("Cannot write file");
}

void TTextWriter::ThrowIoError(const char* what) const {
  const int err = errno;
  std::string msg = std::string(what) + " '" + path_ + "'";
  if (err != 0) msg.append(": ").append(std::strerror(err));
  throw std::runtime_error(msg);
}

void Print(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace kestrel
