// Debug-log hook: the engine's one voice for diagnostics.
//
// The engine sends short text lines here, each with a level: errors (a call it
// refused, a file it could not read), warnings (a fallback it took), info, and
// debug (object construction and destruction, "New TPivot", "Del TPivot").
// Lines more verbose than the current level are dropped before any text is
// built, so a dropped line costs one load and one branch. The handler is a plain
// function pointer with a user pointer, so it is usable during static
// destruction. Until the application installs its own, StderrLogHandler prints
// warnings and errors to standard error; a null handler silences everything.
// Single-threaded, like the rest of the engine.
#pragma once

#include <string_view>

namespace kestrel {

enum class LogLevel : int { kError = 0, kWarning = 1, kInfo = 2, kDebug = 3 };

// Receives one line without a line end; the text is valid only during the call.
using DebugLogHandler = void (*)(LogLevel level, std::string_view line, void* user);

// Installs a handler (null removes it). Returns the previous handler.
DebugLogHandler SetDebugLogHandler(DebugLogHandler handler, void* user = nullptr);

// Lines up to this level reach the handler (default kInfo). Returns the previous level.
LogLevel SetDebugLogLevel(LogLevel most_verbose);
LogLevel GetDebugLogLevel();

// The handler installed at start-up: warnings and errors to stderr, prefixed by level.
void StderrLogHandler(LogLevel level, std::string_view line, void* user);

// "error", "warning", "info", "debug".
const char* LogLevelName(LogLevel level);

namespace detail {
extern DebugLogHandler g_debug_log_handler;
extern LogLevel g_debug_log_level;
void SendDebugLog(LogLevel level, std::string_view line);
void SendDebugLog(LogLevel level, std::string_view first, std::string_view second);
}  // namespace detail

// True when a line of this level would reach a handler.
inline bool DebugLogActive(LogLevel level = LogLevel::kDebug) {
  return detail::g_debug_log_handler != nullptr && level <= detail::g_debug_log_level;
}

// Two pieces are joined into one line only when somebody listens.
inline void Log(LogLevel level, std::string_view line) {
  if (DebugLogActive(level)) [[unlikely]] detail::SendDebugLog(level, line);
}
inline void Log(LogLevel level, std::string_view first, std::string_view second) {
  if (DebugLogActive(level)) [[unlikely]] detail::SendDebugLog(level, first, second);
}

inline void LogError(std::string_view line) { Log(LogLevel::kError, line); }
inline void LogError(std::string_view first, std::string_view second) { Log(LogLevel::kError, first, second); }
inline void LogWarning(std::string_view line) { Log(LogLevel::kWarning, line); }
inline void LogWarning(std::string_view first, std::string_view second) { Log(LogLevel::kWarning, first, second); }
inline void LogInfo(std::string_view line) { Log(LogLevel::kInfo, line); }
inline void LogInfo(std::string_view first, std::string_view second) { Log(LogLevel::kInfo, first, second); }
inline void LogDebug(std::string_view line) { Log(LogLevel::kDebug, line); }
inline void LogDebug(std::string_view first, std::string_view second) { Log(LogLevel::kDebug, first, second); }

}  // namespace kestrel
