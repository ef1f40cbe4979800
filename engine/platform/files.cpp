/*
 * Answers path queries through std::filesystem and POSIX calls, turning errors into return values.
 * FileDirScope builds on CurrentDir and ChangeDir, so nested scopes must end in reverse order to
 * restore the process-wide directory correctly.
 */
#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestrel {

namespace fs = std::filesystem;

int FileType(std::string_view path) {
  if (path.empty()) return FILETYPE_NONE;
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  if (ec) return FILETYPE_NONE;
  if (fs::is_regular_file(st)) return FILETYPE_FILE;
  if (fs::is_directory(st)) return FILETYPE_DIR;
  return FILETYPE_NONE;
}

bool ReadableFile(std::string_view path) {
  // An embedded NUL would end the C string early, so stat would examine a shorter, different name.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  char small[256];
  std::string large;
  const char* c_path = small;
  // Strictly less leaves room for the terminator: 255 bytes fit, 256 go to the string.
  if (path.size() < sizeof small) {
    std::memcpy(small, path.data(), path.size());
    small[path.size()] = 0;
  } else {
    large.assign(path);
    c_path = large.c_str();
  }
  struct stat st {};
  if (::stat(c_path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(c_path, R_OK) == 0;
}

std::string CurrentDir() {
  std::error_code ec;
  const fs::path dir = fs::current_path(ec);
  if (ec) return {};
  return dir.generic_string();
}

bool ChangeDir(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::current_path(fs::path(path), ec);
  return !ec;
}

FileDirScope::FileDirScope(std::string_view file) {
  const std::size_t slash = file.find_last_of("\\/");
  if (slash == std::string_view::npos) return;
  old_dir_ = CurrentDir();
  // A slash at index 0 is kept, so "/a.x" enters "/" rather than an empty path.
  const std::string_view dir = slash == 0 ? file.substr(0, 1) : file.substr(0, slash);
  // Without a known way back the directory is not changed; empty tells the destructor to restore
  // nothing.
  if (old_dir_.empty() || !ChangeDir(dir)) old_dir_.clear();
}

FileDirScope::~FileDirScope() {
  if (!old_dir_.empty()) ChangeDir(old_dir_);
}

}  // namespace kestrel
