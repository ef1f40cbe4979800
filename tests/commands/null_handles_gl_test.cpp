// The null-handle rows that need a display: creating a light, loading a
// sprite's image, and the inspector, each with its optional object left null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/null_handle_rows.h"
#include "support/graphics_fixture.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace kestrel::test {
namespace {

std::vector<std::string>* g_errors = nullptr;

void CollectErrors(LogLevel level, std::string_view line, void*) {
  if (level == LogLevel::kError && g_errors) g_errors->emplace_back(line);
}

using NullHandlesDisplay = GraphicsTest;

TEST_F(NullHandlesDisplay, RowsNeedingADisplayKeepTheirNullMeaning) {
  TempDir dir;
  const std::string image = dir.Write("sprite.png", EncodePng(Image(4, 4, 4)));
  for (const Row& row : NullHandleRows()) {
    if (!row.display) continue;
    SCOPED_TRACE(row.command);
    ResetWorld();
    std::vector<std::string> errors;
    bool result = false;
    {
      Live live;
      live.image_file = image;
      g_errors = &errors;
      SetDebugLogHandler(&CollectErrors, nullptr);
      result = row.call(live);
      SetDebugLogHandler(&StderrLogHandler, nullptr);
      g_errors = nullptr;
    }
    EXPECT_TRUE(result);
    if (row.error.empty()) {
      EXPECT_TRUE(errors.empty()) << "first: " << errors.front();
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{row.error});
    }
  }
}

}  // namespace
}  // namespace kestrel::test
