#include "headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kestrel/kestrel.h"

namespace kestrel::demo {

namespace {

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "kestrel_demo: %s\n"
               "usage: kestrel_demo [--frames N] [--screenshot FILE] [--no-wait] [--rss-at A,B,...]\n",
               why);
  std::exit(2);
}

int PositiveInt(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 2000000000L) Usage("expected a positive number");
  return static_cast<int>(v);
}

// Resident set size in kB from /proc/self/status, or -1 if it cannot be read.
long ResidentKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kb = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--frames" && has_value) {
      o.frames = PositiveInt(argv[++i]);
    } else if (arg == "--screenshot" && has_value) {
      o.screenshot = argv[++i];
    } else if (arg == "--no-wait") {
      o.no_wait = true;
    } else if (arg == "--rss-at" && has_value) {
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) o.rss_frames.push_back(PositiveInt(item.c_str()));
    } else {
      Usage(("unknown or incomplete argument: " + arg).c_str());
    }
  }
  if (!o.screenshot.empty() && o.frames == 0) Usage("--screenshot needs --frames");
  return o;
}

void AfterRender(const Options& options, int frame) {
  if (frame == options.frames && !options.screenshot.empty()) SaveBackBuffer(options.screenshot);
  for (int f : options.rss_frames) {
    if (f == frame) {
      std::printf("frame %d VmRSS %ld kB\n", frame, ResidentKb());
      std::fflush(stdout);
    }
  }
}

}  // namespace kestrel::demo
