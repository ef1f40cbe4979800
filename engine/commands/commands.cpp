#include "commands.h"

#include <algorithm>
#include <cstring>

namespace kestrel::detail {

namespace {

// Joins "<command>: <what><tail>" in a stack buffer: a refused call in a loop
// logs without allocating. Names longer than the buffer are cut, not lost.
void LogHandleError(std::string_view command, std::string_view what, std::string_view tail) {
  if (!DebugLogActive(LogLevel::kError)) return;
  char line[160];
  std::size_t n = 0;
  for (std::string_view piece : {command, std::string_view(": "), what, tail}) {
    const std::size_t take = std::min(piece.size(), sizeof line - n);
    std::memcpy(line + n, piece.data(), take);
    n += take;
  }
  LogError(std::string_view(line, n));
}

}  // namespace

void LogNullHandle(std::string_view command, std::string_view what) { LogHandleError(command, what, " is null"); }

void LogFreedHandle(std::string_view command, std::string_view what) { LogHandleError(command, what, " was freed"); }

void LogDisplayNotOpen(std::string_view command) {
  LogHandleError(command, "the display is not open yet", "; call Graphics3D first");
}

}  // namespace kestrel::detail
