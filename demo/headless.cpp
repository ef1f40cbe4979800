/*
 * Turns the demo viewer's command line into an Options value and, after a frame is drawn, carries
 * out the two options that produce output: the screenshot and the memory report. ParseOptions runs
 * first and either returns or ends the process, so its caller needs no error path. AfterRender
 * then compares the frame number with those settings and keeps no state between calls.
 */
#include "headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kestrel/kestrel.h"

namespace kestrel::demo {

namespace {

constexpr const char* kUsage =
    "usage: kestrel_demo [MODEL] [--frames N] [--screenshot FILE] [--no-wait] [--rss-at A,B,...]\n"
    "       [--anim-options] [--copies N]\n"
    "Shows an animated B3D or glTF (.gltf, .glb) model (MODEL, by default dwarf1.b3d\n"
    "in the working directory) on a floor under a turning light, until Escape or the\n"
    "window closes.\n"
    "  --frames N         end after frame N\n"
    "  --screenshot FILE  save frame N as a PNG file (needs --frames)\n"
    "  --no-wait          draw as fast as possible: no frame timer, no vertical sync\n"
    "  --rss-at A,B,...   print the resident memory after frames A, B, ...\n"
    "  --anim-options     pose as the model's author made it: scale keys, bone node\n"
    "                     scales, normalised weights and skinned normals\n"
    "  --copies N         N more copies of the model behind it, animating at their\n"
    "                     own speeds\n"
    "  --help             print this and exit\n";

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "kestrel_demo: %s\n%s", why, kUsage);
  std::exit(2);
}

// The whole text must be a number: "12x" stops at the x and an empty string converts nothing, so
// both end in Usage. The upper limit fits an int and also catches overflow, where strtol returns
// LONG_MAX.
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
      // Skips the six characters of the label; strtol passes over the blanks and stops before the
      // unit.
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
  bool model_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last matches no branch below and is reported as
    // incomplete.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (!arg.empty() && arg[0] != '-' && !model_given) {
      o.model = arg;
      model_given = true;
    } else if (arg == "--frames" && has_value) {
      o.frames = PositiveInt(argv[++i]);
    } else if (arg == "--screenshot" && has_value) {
      o.screenshot = argv[++i];
    } else if (arg == "--no-wait") {
      o.no_wait = true;
    } else if (arg == "--copies" && has_value) {
      o.copies = PositiveInt(argv[++i]);
    } else if (arg == "--anim-options") {
      o.anim_options = true;
    } else if (arg == "--rss-at" && has_value) {
      // "10,20" adds 10 and 20; an empty item, as in "10,,20", is rejected by PositiveInt.
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) o.rss_frames.push_back(PositiveInt(item.c_str()));
    } else {
      Usage(("unknown or incomplete argument: " + arg).c_str());
    }
  }
  // Checked after the loop so the two options may come in either order; 0 can only mean that
  // --frames was not given.
  if (!o.screenshot.empty() && o.frames == 0) Usage("--screenshot needs --frames");
  return o;
}

void AfterRender(const Options& options, int frame) {
  if (frame == options.frames && !options.screenshot.empty()) SaveBackBuffer(options.screenshot);
  // No early exit: a frame listed twice is reported twice.
  for (int f : options.rss_frames) {
    if (f == frame) {
      std::printf("frame %d VmRSS %ld kB\n", frame, ResidentKb());
      std::fflush(stdout);
    }
  }
}

}  // namespace kestrel::demo
