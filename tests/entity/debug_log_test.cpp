// The debug-log hook as the entity code uses it: construction and destruction
// lines reach an installed handler at debug level only, the default handler
// prints warnings and errors, and a null handler silences everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entity/pivot.h"
#include "support/entity_fixture.h"
#include "core/debug_log.h"

namespace kestrel {
namespace {

// The tests point the log hook at a vector through the handler's user pointer, and each line is
// copied into a string because it arrives as a view. Lines are then counted by their exact text.
// Handler and level are global state that every test changes in part, so the fixture puts both
// back afterwards. Destruction lines follow the lifetime of the object, so the point where a test
// drops its last handle decides when one appears.
void Record(LogLevel, std::string_view line, void* user) { static_cast<std::vector<std::string>*>(user)->emplace_back(line); }

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class DebugLogTest : public test::EntityTest {
 protected:
  // The hook may still point at lines, a member of this fixture, so it must be replaced before the
  // fixture is destroyed.
  void TearDown() override {
    SetDebugLogHandler(&StderrLogHandler);
    SetDebugLogLevel(LogLevel::kInfo);
    test::EntityTest::TearDown();
  }
  // Both calls are needed: at the info level the construction lines would not reach the recorder.
  void Listen() {
    SetDebugLogHandler(&Record, &lines);
    SetDebugLogLevel(LogLevel::kDebug);
  }
  std::vector<std::string> lines;
};

TEST_F(DebugLogTest, PivotsAnnounceCreationAndDestruction) {
  Listen();
  Ref<TPivot> p = TPivot::CreatePivot();
  EXPECT_EQ(Count(lines, "New TPivot"), 1);
  EXPECT_EQ(Count(lines, "Del TPivot"), 0);
  p->FreeEntity();
  EXPECT_EQ(Count(lines, "Del TPivot"), 0) << "the handle held here keeps the object";
  p = nullptr;
  EXPECT_EQ(Count(lines, "Del TPivot"), 1);
  // rfind with position 0 can only match at the start, which makes it a prefix test.
  for (const std::string& l : lines) EXPECT_TRUE(l.rfind("New ", 0) == 0 || l.rfind("Del ", 0) == 0) << l;
}

TEST_F(DebugLogTest, ConstructionLinesStayOutAtTheDefaultLevel) {
  SetDebugLogHandler(&Record, &lines);
  EXPECT_EQ(GetDebugLogLevel(), LogLevel::kInfo);
  Ref<TPivot> p = TPivot::CreatePivot();
  p->FreeEntity();
  LogWarning("kept");
  LogDebug("dropped");
  EXPECT_EQ(lines, (std::vector<std::string>{"kept"}));
}

TEST_F(DebugLogTest, TheDefaultHandlerPrintsWarningsAndErrorsOnly) {
  SetDebugLogHandler(&StderrLogHandler);
  // With the level at debug, it is the handler itself that must drop the info and debug lines.
  SetDebugLogLevel(LogLevel::kDebug);
  ::testing::internal::CaptureStderr();
  LogError("first ", "problem");
  LogWarning("second");
  LogInfo("quiet");
  LogDebug("quieter");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kestrel: error: first problem\nkestrel: warning: second\n");
}

TEST_F(DebugLogTest, EveryCopyAndEveryFreedDescendantIsAnnounced) {
  Ref<TPivot> root = TPivot::CreatePivot();
  // Builds a child with a grandchild; with root and the next child that makes four pivots, all
  // created before Listen so that only the copy is recorded.
  TPivot::CreatePivot(TPivot::CreatePivot(root));
  TPivot::CreatePivot(root);
  Listen();
  Ref<TEntity> copy = root->CopyEntity();
  EXPECT_EQ(Count(lines, "New TPivot"), 4);
  // Clearing restarts the count: 4 for the copy, 3 more for the source's descendants, then 1 for
  // root.
  lines.clear();
  copy->FreeEntity();
  copy = nullptr;
  EXPECT_EQ(Count(lines, "Del TPivot"), 4) << "the whole copied subtree went";
  root->FreeEntity();
  EXPECT_EQ(Count(lines, "Del TPivot"), 7) << "the source's three descendants, not yet the root held here";
  root = nullptr;
  EXPECT_EQ(Count(lines, "Del TPivot"), 8);
}

TEST_F(DebugLogTest, SilentWithoutAHandler) {
  SetDebugLogHandler(nullptr);
  SetDebugLogLevel(LogLevel::kDebug);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    // The inner scope ends before the capture does, so the destruction of both handles is covered
    // as well.
    Ref<TPivot> p = TPivot::CreatePivot();
    Ref<TEntity> c = p->CopyEntity(p);
    p->FreeEntity();
    LogError("nobody hears this");
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(DebugLogActive(LogLevel::kError));
}

TEST_F(DebugLogTest, InstallingReturnsThePreviousHandlerAndNullRemovesIt) {
  EXPECT_EQ(SetDebugLogHandler(&Record, &lines), &StderrLogHandler);
  EXPECT_TRUE(DebugLogActive(LogLevel::kInfo));
  // Installing a handler leaves the level at info.
  EXPECT_FALSE(DebugLogActive(LogLevel::kDebug));
  LogInfo("one");
  LogError("tw", "o");
  EXPECT_EQ(SetDebugLogHandler(nullptr), &Record);
  LogError("three");
  Ref<TPivot> p = TPivot::CreatePivot();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace kestrel
