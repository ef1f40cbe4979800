// Debug-log hook: the engine's one voice for diagnostics.
//
// The engine sends short text lines here: object construction and destruction
// ("New TPivot", "Del TPivot"), files it could not find, loader trouble. Nothing is
// printed unless the application installs a handler. The handler is a plain
// function pointer with a user pointer, so it is usable during static
// destruction and costs one load and one branch when none is installed.
// Single-threaded, like the rest of the engine.
#pragma once

#include <string_view>

namespace kestrel {

// Receives one line without a line end; the text is valid only during the call.
using DebugLogHandler = void (*)(std::string_view line, void* user);

// Installs a handler (null removes it). Returns the previous handler.
DebugLogHandler SetDebugLogHandler(DebugLogHandler handler, void* user = nullptr);

namespace detail {
extern DebugLogHandler g_debug_log_handler;
void SendDebugLog(std::string_view line);
void SendDebugLog(std::string_view first, std::string_view second);
}  // namespace detail

inline bool DebugLogActive() { return detail::g_debug_log_handler != nullptr; }

inline void DebugLog(std::string_view line) {
  if (detail::g_debug_log_handler) [[unlikely]] detail::SendDebugLog(line);
}

// Two pieces joined into one line, without building a string when nobody listens.
inline void DebugLog(std::string_view first, std::string_view second) {
  if (detail::g_debug_log_handler) [[unlikely]] detail::SendDebugLog(first, second);
}

}  // namespace kestrel
