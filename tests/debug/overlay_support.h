// Helpers shared by the text overlay and inspector tests: a whole-frame
// snapshot addressed with y from the top (as Text counts), a recorder of
// debug-log lines, and a text sink that keeps every Text call.
#pragma once

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/debug_log.h"
#include "debug/vanta2d.h"
#include "world/global.h"
#include "support/gl_fixture.h"

namespace kestrel::test {

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows bottom to top, as OpenGL reads them

  static Frame Grab() {
    Frame f;
    f.width = GLTest::kWidth;
    f.height = GLTest::kHeight;
    f.rgba.resize(static_cast<std::size_t>(f.width) * f.height * 4);
    ReadBackBuffer(0, 0, f.width, f.height, f.rgba.data());
    return f;
  }
  // Pixel (x, y) with y from the top.
  Rgba At(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  bool Lit(int x, int y) const {
    const Rgba c = At(x, y);
    return c.r != 0 || c.g != 0 || c.b != 0;
  }
  int LitIn(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Lit(x, y) ? 1 : 0;
    return n;
  }
  int LitTotal() const { return LitIn(0, 0, width, height); }
  // The rectangle's pixels, row by row, for comparing two drawings.
  std::vector<Rgba> Region(int x0, int y0, int w, int h) const {
    std::vector<Rgba> out;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) out.push_back(At(x, y));
    return out;
  }
};

class LogRecorder {
 public:
  LogRecorder() { SetDebugLogHandler(&Record, this); }
  ~LogRecorder() { SetDebugLogHandler(&StderrLogHandler); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<std::pair<LogLevel, std::string>> lines;
  // Errors whose text contains every piece.
  int Errors(std::initializer_list<std::string_view> pieces) const {
    int n = 0;
    for (const auto& [level, text] : lines) {
      if (level != LogLevel::kError) continue;
      bool all = true;
      for (std::string_view p : pieces) all = all && text.find(p) != std::string::npos;
      n += all ? 1 : 0;
    }
    return n;
  }
  int ErrorCount() const {
    int n = 0;
    for (const auto& l : lines) n += l.first == LogLevel::kError ? 1 : 0;
    return n;
  }

 private:
  static void Record(LogLevel level, std::string_view line, void* user) {
    static_cast<LogRecorder*>(user)->lines.emplace_back(level, std::string(line));
  }
};

struct TextLine {
  int x = 0, y = 0;
  std::string text;
};

class TextRecorder {
 public:
  TextRecorder() { TVanta2D::SetTextSink(&Record, this); }
  ~TextRecorder() { TVanta2D::SetTextSink(nullptr); }
  TextRecorder(const TextRecorder&) = delete;
  TextRecorder& operator=(const TextRecorder&) = delete;

  std::vector<TextLine> lines;
  // The text drawn at (x, y), or "(none)".
  std::string At(int x, int y) const {
    for (const TextLine& l : lines)
      if (l.x == x && l.y == y) return l.text;
    return "(none)";
  }
  bool Has(std::string_view text) const {
    for (const TextLine& l : lines)
      if (l.text == text) return true;
    return false;
  }
  void Clear() { lines.clear(); }

 private:
  static void Record(int x, int y, std::string_view text, void* user) {
    static_cast<TextRecorder*>(user)->lines.push_back({x, y, std::string(text)});
  }
};

// Depths of every stack the 2D switch pushes and pops.
struct StackDepths {
  GLint attrib = 0, client = 0, modelview = 0, projection = 0, texture = 0, color = 0;
  static StackDepths Read() {
    StackDepths d;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &d.attrib);
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &d.client);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &d.modelview);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &d.projection);
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &d.texture);
    glActiveTexture(static_cast<GLenum>(unit));
    if (TGlobal::color_matrix_saved) glGetIntegerv(GL_COLOR_MATRIX_STACK_DEPTH, &d.color);
    return d;
  }
  bool operator==(const StackDepths&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const StackDepths& d) {
  return os << "{attrib " << d.attrib << ", client " << d.client << ", modelview " << d.modelview
            << ", projection " << d.projection << ", texture " << d.texture << ", color " << d.color << "}";
}

}  // namespace kestrel::test
