// The debug log's own rules: how the default handler prints a line, and how
// repeated errors and warnings are held back and counted.
#include "core/debug_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace kestrel {
namespace {

using test::LogCapture;

// A line that names its level itself is printed once with it; any other gets
// the level in front. Expected texts written out by hand.
TEST(StderrLog, PrintsTheLevelOnceWhetherOrNotTheLineNamesIt) {
  struct Case {
    LogLevel level;
    const char* line;
    const char* printed;
  };
  const Case cases[] = {
      {LogLevel::kError, "ERROR: Cannot find texture: rock.png", "kestrel: ERROR: Cannot find texture: rock.png\n"},
      {LogLevel::kError, "PositionEntity: entity is null", "kestrel: error: PositionEntity: entity is null\n"},
      {LogLevel::kWarning, "Warning: mipmaps off", "kestrel: Warning: mipmaps off\n"},
      {LogLevel::kWarning, "warnings ahead", "kestrel: warning: warnings ahead\n"},  // a word, not the level
      {LogLevel::kError, "error", "kestrel: error: error\n"},                        // no colon: just text
      {LogLevel::kInfo, "INFO: quiet", ""},                                           // info stays out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ::testing::internal::CaptureStderr();
    StderrLogHandler(c.level, c.line, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
  }
}

TEST(RepeatedLog, AnErrorSaidEveryFrameIsPassedOnOnceAndThenCounted) {
  LogCapture log;
  for (int frame = 0; frame < 1234; ++frame) LogError("Text: the display is not open yet");
  // The first, then a count at 10, 100 and 1,000 repeats.
  std::vector<std::string> want = {
      "Text: the display is not open yet",
      "Repeated 10 times so far: Text: the display is not open yet",
      "Repeated 100 times so far: Text: the display is not open yet",
      "Repeated 1000 times so far: Text: the display is not open yet",
  };
  EXPECT_EQ(log.Errors(), want);
  // Flushing reports the rest: 1,233 repeats after the first in all.
  FlushDebugLog();
  want.push_back("Repeated 1233 times in all: Text: the display is not open yet");
  EXPECT_EQ(log.Errors(), want);
  // After a flush the line is new again.
  LogError("Text: the display is not open yet");
  EXPECT_EQ(log.Errors().back(), "Text: the display is not open yet");
  EXPECT_EQ(log.Errors().size(), want.size() + 1);
}

// Interleaved lines are each counted; the level is part of what must match,
// and the counts go out at the level of the line. Info and debug lines are
// never held back.
TEST(RepeatedLog, EachDistinctLineIsCountedOnItsOwn) {
  LogCapture log(LogLevel::kDebug);
  for (int i = 0; i < 3; ++i) {
    LogError("A");
    LogWarning("A");
    LogError("B");
    LogInfo("I");
    LogDebug("New TPivot");
  }
  FlushDebugLog();
  using L = LogLevel;
  std::vector<std::pair<L, std::string>> got;
  for (const auto& l : log.lines()) got.emplace_back(l.level, l.text);
  const std::vector<std::pair<L, std::string>> want = {
      {L::kError, "A"},   {L::kWarning, "A"},        {L::kError, "B"},
      {L::kInfo, "I"},    {L::kDebug, "New TPivot"}, {L::kInfo, "I"},
      {L::kDebug, "New TPivot"}, {L::kInfo, "I"},    {L::kDebug, "New TPivot"},
      {L::kError, "Repeated 2 times in all: A"},     {L::kWarning, "Repeated 2 times in all: A"},
      {L::kError, "Repeated 2 times in all: B"},
  };
  EXPECT_EQ(got, want);
}

// The table remembers kRecentLines lines; one more pushes out the least
// recently used, whose count is reported then, and which is new if it comes
// back. Nothing is lost on the way.
TEST(RepeatedLog, TheOldestLineLeavesWithItsCount) {
  LogCapture log;
  LogError("first");
  LogError("first");  // held back: 1 repeat
  for (int i = 0; i < kRecentLines - 1; ++i) LogError("other " + std::to_string(i));
  EXPECT_EQ(log.Errors().size(), static_cast<std::size_t>(kRecentLines));
  LogError("one too many");  // "first" is the least recently used
  ASSERT_EQ(log.Errors().size(), static_cast<std::size_t>(kRecentLines) + 2);
  EXPECT_EQ(log.Errors()[kRecentLines], "Repeated 1 time in all: first");
  EXPECT_EQ(log.Errors()[kRecentLines + 1], "one too many");
  LogError("first");
  EXPECT_EQ(log.Errors().back(), "first");
}

void Record(LogLevel, std::string_view line, void* user) {
  static_cast<std::vector<std::string>*>(user)->emplace_back(line);
}

// A new handler starts with nothing held: the old one hears the counts it
// is owed before it goes.
TEST(RepeatedLog, ChangingTheHandlerSettlesTheCounts) {
  std::vector<std::string> first, second;
  const DebugLogHandler before = SetDebugLogHandler(&Record, &first);
  LogWarning("slow frame");
  LogWarning("slow frame");
  LogWarning("slow frame");
  SetDebugLogHandler(&Record, &second);
  LogWarning("slow frame");
  SetDebugLogHandler(before, nullptr);
  EXPECT_EQ(first, (std::vector<std::string>{"slow frame", "Repeated 2 times in all: slow frame"}));
  EXPECT_EQ(second, std::vector<std::string>{"slow frame"});
}

}  // namespace
}  // namespace kestrel
