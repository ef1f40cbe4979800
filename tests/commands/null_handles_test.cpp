// Every command that takes an object is called with null (and, where it would
// change the world, freed) handles: it must give the neutral result and log
// exactly one error naming itself, or, where null has a meaning, keep it and
// log nothing. The table also has to cover every such command of commands.h.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/null_handle_rows.h"
#include "support/world_reset.h"

namespace kestrel::test {
namespace {

// Error lines while alive. The handler ignores its user pointer so that a row
// may remove and put it back.
class ErrorLines {
 public:
  ErrorLines() {
    lines().clear();
    SetDebugLogHandler(&Handle, nullptr);
  }
  ~ErrorLines() { SetDebugLogHandler(&StderrLogHandler, nullptr); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> collected;
    return collected;
  }

 private:
  static void Handle(LogLevel level, std::string_view line, void*) {
    if (level == LogLevel::kError) lines().emplace_back(line);
  }
};

void RunRow(const Row& row, Live& live) {
  SCOPED_TRACE(row.error.empty() ? row.command + " (null kept)" : row.error);
  bool result = false;
  {
    ErrorLines log;
    result = row.call(live);
    if (row.error.empty()) {
      EXPECT_TRUE(ErrorLines::lines().empty()) << "first: " << ErrorLines::lines().front();
    } else {
      EXPECT_EQ(ErrorLines::lines(), std::vector<std::string>{row.error});
    }
  }
  EXPECT_TRUE(result) << "the result or the state after the call is not the expected one";
}

TEST(NullHandles, EveryRowGivesTheNeutralResultAndOneErrorNamingTheCommand) {
  for (const Row& row : NullHandleRows()) {
    if (row.display) continue;  // null_handles_gl_test.cpp
    ResetWorld();
    {
      Live live;
      RunRow(row, live);
    }
    ResetWorld();
  }
}

// Commands of commands.h (declarations and inline definitions) whose
// parameters hold a pointer or a Ref, by name. Helpers in namespace detail
// are not commands.
std::set<std::string> CommandsTakingObjects(std::string* why_empty) {
  std::ifstream in(KESTREL_SOURCE_DIR "/engine/commands/commands.h");
  if (!in) {
    *why_empty = "cannot read commands.h";
    return {};
  }
  static const std::regex declaration(
      R"(^(?:inline\s+|\[\[noreturn\]\]\s+)?(?:const\s+)?[A-Za-z_][\w:]*(?:<[^()]*>)?[\s*&]+([A-Z]\w*)\s*\(([^()]*)\))");
  std::set<std::string> found;
  bool in_detail = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("namespace detail", 0) == 0) in_detail = true;
    if (line.rfind("}  // namespace detail", 0) == 0) in_detail = false;
    if (in_detail || line.rfind("  ", 0) == 0) continue;  // bodies are indented
    std::smatch m;
    if (!std::regex_search(line, m, declaration)) continue;
    const std::string params = m[2];
    if (params.find('*') != std::string::npos || params.find("Ref<") != std::string::npos) found.insert(m[1]);
  }
  return found;
}

TEST(NullHandles, TableHasARowForEveryCommandTakingAnObject) {
  std::string why;
  const std::set<std::string> commands = CommandsTakingObjects(&why);
  ASSERT_TRUE(why.empty()) << why;
  // The parser must see each shape of declaration, or an empty result would pass.
  for (const char* known : {"PositionEntity", "EntityPickMode", "WaitTimer", "SetDebugLogHandler", "Text", "EntityInView"})
    EXPECT_TRUE(commands.count(known)) << known << " not found: the signature parser is broken";

  std::set<std::string> rows;
  for (const Row& row : NullHandleRows()) rows.insert(row.command);
  for (const std::string& c : commands) EXPECT_TRUE(rows.count(c)) << c << " takes an object but has no null-handle row";
  for (const std::string& r : rows) EXPECT_TRUE(commands.count(r)) << r << " has rows but takes no object in commands.h";
}

// The counterpart of the freed rows: reading a freed entity, and freeing it
// again, stays quiet and answers from what it held.
TEST(NullHandles, FreedEntityStillAnswersQueriesAndFreesAgainQuietly) {
  ResetWorld();
  {
    Ref<TPivot> parent = CreatePivot();
    PositionEntity(parent, 1, 2, 3);
    Ref<TPivot> e = CreatePivot(parent);
    PositionEntity(e, 4, 5, 6);
    NameEntity(e, "gone");
    FreeEntity(parent);

    ErrorLines log;
    EXPECT_FLOAT_EQ(EntityX(e), 4);
    EXPECT_EQ(EntityName(e), "gone");
    EXPECT_EQ(GetParent(e), nullptr);
    EXPECT_EQ(CountChildren(parent), 0);
    EXPECT_EQ(FreeEntity(e), 0);
    EXPECT_EQ(FreeEntity(parent), 0);
    EXPECT_TRUE(ErrorLines::lines().empty()) << ErrorLines::lines().front();
  }
  ResetWorld();
}

// A refused call builds its line only for a listener, and a long name is cut
// rather than overrunning the line buffer.
TEST(NullHandles, LongCommandNamesAreCutNotOverrun) {
  ErrorLines log;
  const std::string long_name(400, 'N');
  detail::LogNullHandle(long_name, "entity");
  ASSERT_EQ(ErrorLines::lines().size(), 1u);
  EXPECT_EQ(ErrorLines::lines()[0].substr(0, 20), std::string(20, 'N'));
  EXPECT_LE(ErrorLines::lines()[0].size(), 400u);
}

}  // namespace
}  // namespace kestrel::test
