// Model files made by other people's tools, which the repository does not
// ship: the build points KESTREL_MODELS_DIR at them (../shared/models beside
// a clone, when it is there). A test that needs one asks for it with
// KESTREL_REQUIRE_MODEL, which skips the test, naming the file and the folder
// searched, when it is absent; a clone on its own then passes with those
// tests reported as skipped.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::test {

inline std::string ThirdPartyModelsDir() { return KESTREL_MODELS_DIR; }

// Full path of `name` in the models folder, or "" when it is not there.
inline std::string ThirdPartyModel(std::string_view name) {
  const std::string dir = ThirdPartyModelsDir();
  if (dir.empty()) return {};
  const std::filesystem::path path = std::filesystem::path(dir) / name;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path.string() : std::string();
}

}  // namespace kestrel::test

// Declares `var` as the path of the third-party model `name`, or skips the
// current test (from a test body or SetUp) when the file is absent.
#define KESTREL_REQUIRE_MODEL(var, name)                                                            \
  const std::string var = ::kestrel::test::ThirdPartyModel(name);                                   \
  if (var.empty())                                                                                  \
  GTEST_SKIP() << "third-party model \"" << (name) << "\" not found in KESTREL_MODELS_DIR (\""      \
               << ::kestrel::test::ThirdPartyModelsDir() << "\"); this test needs it"
