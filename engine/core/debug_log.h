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
//
// Repeats: an error or warning that is the same (level and text) as one of
// the last kRecentLines distinct ones said reaches the handler only the first
// time. Its repeats are counted and reported, at the same level, as one line
// "Repeated N times so far: <text>" when the count reaches 10, 100, 1,000 and
// every further power of ten, and as "Repeated N times in all: <text>" for
// the rest at FlushDebugLog, when the handler changes, when the line drops
// out of the recent ones, and at program exit. So a call refused every frame
// says so once and then a handful of times an hour, and no count is lost.
// Info and debug lines (the "New"/"Del" pairs) pass through every time.
//
// Threads: the engine's calls run on the application's thread; the sound
// mixer may log from its own, so sending a line is serialised by a lock (the
// handler runs under it and may itself log).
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

// The handler installed at start-up: warnings and errors to stderr, one line
// each, as "kestrel: error: <line>", or "kestrel: <line>" when the line names
// its level itself ("ERROR: Cannot find texture: ...").
void StderrLogHandler(LogLevel level, std::string_view line, void* user);

// How many distinct recent errors and warnings the repeat count remembers.
constexpr int kRecentLines = 32;
// Reports every repeat count not yet reported (see Repeats above) and forgets
// the recent lines.
void FlushDebugLog();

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
