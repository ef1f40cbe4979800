// Files and directories: what a path names, and the working directory.
//
// Does: answers whether a path names a regular file or a directory, reports
// the current working directory and changes it. Does not: list, create or
// delete anything.
//
// Failure: none of these throws. A path that cannot be examined counts as
// missing (0); a directory change that fails returns false and leaves the
// working directory as it was; CurrentDir returns "" if the working directory
// is gone.
//
// Cost: one system call each, plus a string for CurrentDir. The working
// directory is process-wide: changing it affects every relative path opened
// afterwards, in this thread and any other.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

enum : int {
  FILETYPE_NONE = 0,  // missing, unreadable, or neither a file nor a directory
  FILETYPE_FILE = 1,  // a regular file (symbolic links are followed)
  FILETYPE_DIR = 2,
};

// 0 none, 1 regular file, 2 directory. Devices, pipes and sockets give 0, as
// they cannot be opened as model or image files.
int FileType(std::string_view path);

// true if path names a regular file this process may read. Two system calls
// (a status and an access check), no allocation for a name up to 255 bytes.
bool ReadableFile(std::string_view path);

// Absolute path of the working directory, '/'-separated, without a trailing
// separator except for the root itself.
std::string CurrentDir();

// true if the working directory is now path (relative to the old one or
// absolute); false, with nothing changed, if it does not name an accessible
// directory.
bool ChangeDir(std::string_view path);

// Makes the folder of `file` the working directory for the life of the
// object and puts the old one back when it ends, however the scope ends, so
// names inside a model file resolve against the model's own folder. A name
// without a folder, or a folder that cannot be entered, changes nothing.
class FileDirScope {
 public:
  explicit FileDirScope(std::string_view file);
  ~FileDirScope();
  FileDirScope(const FileDirScope&) = delete;
  FileDirScope& operator=(const FileDirScope&) = delete;

 private:
  std::string old_dir_;  // empty when nothing was changed
};

}  // namespace kestrel
