// TempDir: a fresh, empty directory for one test, removed with everything in
// it when the object goes out of scope. CwdGuard: restores the working
// directory at scope exit, for tests that change it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // path()/name as a string.
  std::string File(std::string_view name) const;
  // Writes bytes to path()/name and returns its path.
  std::string Write(std::string_view name, const std::vector<unsigned char>& bytes) const;
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; throws std::runtime_error if it cannot be read.
std::string ReadFileBytes(const std::string& path);

class CwdGuard {
 public:
  CwdGuard() : saved_(std::filesystem::current_path()) {}
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  const std::filesystem::path& saved() const { return saved_; }

 private:
  std::filesystem::path saved_;
};

}  // namespace kestrel::test
