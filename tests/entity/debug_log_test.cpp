// The debug-log hook as the entity code uses it: construction and destruction
// lines reach an installed handler and nothing is printed without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entity/pivot.h"
#include "support/entity_fixture.h"
#include "core/debug_log.h"

namespace kestrel {
namespace {

void Record(std::string_view line, void* user) { static_cast<std::vector<std::string>*>(user)->emplace_back(line); }

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class DebugLogTest : public test::EntityTest {
 protected:
  void TearDown() override {
    SetDebugLogHandler(nullptr);
    test::EntityTest::TearDown();
  }
  void Listen() { SetDebugLogHandler(&Record, &lines); }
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
  for (const std::string& l : lines) EXPECT_TRUE(l.rfind("New ", 0) == 0 || l.rfind("Del ", 0) == 0) << l;
}

TEST_F(DebugLogTest, EveryCopyAndEveryFreedDescendantIsAnnounced) {
  Ref<TPivot> root = TPivot::CreatePivot();
  TPivot::CreatePivot(TPivot::CreatePivot(root));
  TPivot::CreatePivot(root);
  Listen();
  Ref<TEntity> copy = root->CopyEntity();
  EXPECT_EQ(Count(lines, "New TPivot"), 4);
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
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Ref<TPivot> p = TPivot::CreatePivot();
    Ref<TEntity> c = p->CopyEntity(p);
    p->FreeEntity();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(DebugLogActive());
}

TEST_F(DebugLogTest, InstallingReturnsThePreviousHandlerAndNullRemovesIt) {
  EXPECT_EQ(SetDebugLogHandler(&Record, &lines), nullptr);
  EXPECT_TRUE(DebugLogActive());
  DebugLog("one");
  DebugLog("tw", "o");
  EXPECT_EQ(SetDebugLogHandler(nullptr), &Record);
  DebugLog("three");
  Ref<TPivot> p = TPivot::CreatePivot();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace kestrel
