// LogCapture: collects every debug-log line said while it is alive (errors,
// warnings and info; debug lines only when the level asks for them), and puts
// the previous handler (with a null user pointer: do not nest captures) and
// level back at scope exit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/debug_log.h"

namespace kestrel::test {

class LogCapture {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };

  explicit LogCapture(LogLevel most_verbose = LogLevel::kInfo) {
    old_handler_ = SetDebugLogHandler(&Handle, this);
    old_level_ = SetDebugLogLevel(most_verbose);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    SetDebugLogHandler(old_handler_, nullptr);
    SetDebugLogLevel(old_level_);
  }

  const std::vector<Line>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  // The texts of the lines of one level, in order.
  std::vector<std::string> Texts(LogLevel level) const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
      if (l.level == level) out.push_back(l.text);
    return out;
  }
  std::vector<std::string> Errors() const { return Texts(LogLevel::kError); }
  // Lines of any level that contain `part`.
  int CountContaining(std::string_view part) const {
    int n = 0;
    for (const Line& l : lines_) n += l.text.find(part) != std::string::npos;
    return n;
  }

 private:
  static void Handle(LogLevel level, std::string_view line, void* user) {
    static_cast<LogCapture*>(user)->lines_.push_back({level, std::string(line)});
  }

  std::vector<Line> lines_;
  DebugLogHandler old_handler_ = nullptr;
  LogLevel old_level_ = LogLevel::kInfo;
};

}  // namespace kestrel::test
