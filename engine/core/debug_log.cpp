#include "debug_log.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace kestrel {

namespace detail {
// Constant-initialised, so the hook works before and after every other static.
DebugLogHandler g_debug_log_handler = &StderrLogHandler;
LogLevel g_debug_log_level = LogLevel::kInfo;
static void* g_debug_log_user = nullptr;
}  // namespace detail

namespace {

// One recent error or warning and its repeats.
struct RecentLine {
  LogLevel level = LogLevel::kError;
  std::string text;
  std::uint64_t repeats = 0;   // after the first time
  std::uint64_t reported = 0;  // repeats already reported
  std::uint64_t used = 0;      // the clock below at its last use; 0: free slot
};

struct RecentLines {
  std::array<RecentLine, kRecentLines> lines;
  std::uint64_t clock = 0;
};

// Both made on first use and never destroyed (still reachable, so no leak
// report): lines said by other static destructors still find them.
RecentLines* g_recent = nullptr;

std::recursive_mutex& LogLock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

RecentLines& Recent() {
  if (!g_recent) g_recent = new RecentLines;
  return *g_recent;
}

void Deliver(LogLevel level, std::string_view line) {
  if (detail::g_debug_log_handler) detail::g_debug_log_handler(level, line, detail::g_debug_log_user);
}

void ReportRepeats(RecentLine& r, const char* how) {
  if (r.repeats == r.reported) return;
  r.reported = r.repeats;
  std::string line = "Repeated " + std::to_string(r.repeats) + (r.repeats == 1 ? " time " : " times ") + how + ": ";
  line += r.text;
  Deliver(r.level, line);
}

// 10, 100, 1000, ...: the counts worth a line of their own.
bool PowerOfTenFromTen(std::uint64_t n) {
  if (n < 10) return false;
  while (n % 10 == 0) n /= 10;
  return n == 1;
}

// Counts still held at exit go out then; the table itself stays.
struct FlushAtExit {
  ~FlushAtExit() { FlushDebugLog(); }
} g_flush_at_exit;

// True when the line is a repeat and was held back.
bool HeldBack(LogLevel level, std::string_view line) {
  if (level > LogLevel::kWarning) return false;
  RecentLines& t = Recent();
  ++t.clock;
  RecentLine* oldest = &t.lines[0];
  for (RecentLine& r : t.lines) {
    if (r.used != 0 && r.level == level && r.text == line) {
      r.used = t.clock;
      ++r.repeats;
      if (PowerOfTenFromTen(r.repeats)) ReportRepeats(r, "so far");
      return true;
    }
    if (r.used < oldest->used) oldest = &r;
  }
  // A new line takes a free slot, or the least recently used one, whose
  // count goes out first.
  if (oldest->used != 0) ReportRepeats(*oldest, "in all");
  oldest->level = level;
  oldest->text.assign(line);
  oldest->repeats = oldest->reported = 0;
  oldest->used = t.clock;
  return false;
}

}  // namespace

namespace detail {

void SendDebugLog(LogLevel level, std::string_view line) {
  std::lock_guard<std::recursive_mutex> hold(LogLock());
  if (!g_debug_log_handler) return;
  if (HeldBack(level, line)) return;
  Deliver(level, line);
}

void SendDebugLog(LogLevel level, std::string_view first, std::string_view second) {
  std::string line;
  line.reserve(first.size() + second.size());
  line.append(first).append(second);
  SendDebugLog(level, line);
}
}  // namespace detail

void FlushDebugLog() {
  std::lock_guard<std::recursive_mutex> hold(LogLock());
  if (!g_recent) return;
  for (RecentLine& r : g_recent->lines) {
    if (r.used != 0) ReportRepeats(r, "in all");
    r = RecentLine{};
  }
}

DebugLogHandler SetDebugLogHandler(DebugLogHandler handler, void* user) {
  std::lock_guard<std::recursive_mutex> hold(LogLock());
  // Counts so far belong to the handler that heard the first line.
  FlushDebugLog();
  DebugLogHandler old = detail::g_debug_log_handler;
  detail::g_debug_log_handler = handler;
  detail::g_debug_log_user = user;
  return old;
}

LogLevel SetDebugLogLevel(LogLevel most_verbose) {
  LogLevel old = detail::g_debug_log_level;
  detail::g_debug_log_level = most_verbose;
  return old;
}

LogLevel GetDebugLogLevel() { return detail::g_debug_log_level; }

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "error";
    case LogLevel::kWarning: return "warning";
    case LogLevel::kInfo: return "info";
    case LogLevel::kDebug: return "debug";
  }
  return "?";
}

void StderrLogHandler(LogLevel level, std::string_view line, void*) {
  if (level > LogLevel::kWarning) return;
  // "ERROR: Cannot find texture" already says its level; saying it twice
  // ("error: ERROR: ...") only adds noise.
  const std::string_view name = LogLevelName(level);
  bool named = line.size() > name.size() && line[name.size()] == ':';
  for (std::size_t i = 0; named && i < name.size(); ++i) {
    const char c = line[i];
    named = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == name[i];
  }
  const int n = static_cast<int>(line.size());
  if (named) {
    std::fprintf(stderr, "kestrel: %.*s\n", n, line.data());
  } else {
    std::fprintf(stderr, "kestrel: %s: %.*s\n", name.data(), n, line.data());
  }
}

}  // namespace kestrel
