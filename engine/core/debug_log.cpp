#include "debug_log.h"

#include <string>

namespace kestrel {

namespace detail {
// Constant-initialised, so the hook works before and after every other static.
DebugLogHandler g_debug_log_handler = nullptr;
static void* g_debug_log_user = nullptr;

void SendDebugLog(std::string_view line) {
  if (g_debug_log_handler) g_debug_log_handler(line, g_debug_log_user);
}

void SendDebugLog(std::string_view first, std::string_view second) {
  std::string line;
  line.reserve(first.size() + second.size());
  line.append(first).append(second);
  SendDebugLog(line);
}
}  // namespace detail

DebugLogHandler SetDebugLogHandler(DebugLogHandler handler, void* user) {
  DebugLogHandler old = detail::g_debug_log_handler;
  detail::g_debug_log_handler = handler;
  detail::g_debug_log_user = user;
  return old;
}

}  // namespace kestrel
