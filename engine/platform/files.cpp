#include "files.h"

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
  const std::string_view dir = slash == 0 ? file.substr(0, 1) : file.substr(0, slash);
  if (old_dir_.empty() || !ChangeDir(dir)) old_dir_.clear();
}

FileDirScope::~FileDirScope() {
  if (!old_dir_.empty()) ChangeDir(old_dir_);
}

}  // namespace kestrel
