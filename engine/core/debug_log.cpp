#include "debug_log.h"

#include <cstdio>
#include <string>

namespace kestrel {

namespace detail {
// Constant-initialised, so the hook works before and after every other static.
DebugLogHandler g_debug_log_handler = &StderrLogHandler;
LogLevel g_debug_log_level = LogLevel::kInfo;
static void* g_debug_log_user = nullptr;

void SendDebugLog(LogLevel level, std::string_view line) {
  if (g_debug_log_handler) g_debug_log_handler(level, line, g_debug_log_user);
}

void SendDebugLog(LogLevel level, std::string_view first, std::string_view second) {
  std::string line;
  line.reserve(first.size() + second.size());
  line.append(first).append(second);
  SendDebugLog(level, line);
}
}  // namespace detail

DebugLogHandler SetDebugLogHandler(DebugLogHandler handler, void* user) {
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
  std::fprintf(stderr, "kestrel [%s] %.*s\n", LogLevelName(level), static_cast<int>(line.size()), line.data());
}

}  // namespace kestrel
