/*
 * Checks that include lines follow a fixed ranking of folders and that outside libraries are
 * reached only from the files meant for them. LayeringBreaksInTree walks the directory and hands
 * the text of each .h and .cpp file to LayeringBreaks, which collects a message per break instead
 * of stopping at the first. Quoted includes are resolved to a path, then judged by folder rank and
 * a few named exceptions. PublicHeaderClosure uses the same path and file helpers to gather what
 * kestrel.h reaches. Paths are relative to the engine directory with forward slashes, since they
 * are compared as plain strings.
 */
#include "layering.h"

#include <array>
#include <fstream>
#include <regex>
#include <sstream>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Folders of this rank may include one another in both directions, which IncludeAllowed tests for
// by this name.
constexpr int kSceneTier = 4;

int Rank(const std::string& folder) {
  struct Layer {
    std::string_view folder;
    int rank;
  };
  // Lower ranks lie below: a file may include folders of a smaller rank. The 14 must grow with the
  // list, or an added row does not compile.
  static constexpr std::array<Layer, 14> kLayers{{
      {"core", 0},
      {"math", 1},
      {"platform", 2},
      {"collision/kernel", 3},
      {"entity", kSceneTier},
      {"geometry", kSceneTier},
      {"material", kSceneTier},
      {"anim", kSceneTier},
      {"collision", kSceneTier},
      {"debug", kSceneTier},
      {"sound", 5},  // hears entities; the frame driver updates it
      {"world", 6},
      {"commands", 7},
      {"", 8},  // kestrel.h, the umbrella
  }};
  for (const Layer& l : kLayers)
    if (l.folder == folder) return l.rank;
  return -1;
}

// The sources that draw or read OpenGL state, beside the platform's own.
bool MayIncludeGl(const std::string& path) {
  static const std::set<std::string> kDrawing = {
      "entity/camera.cpp",      "entity/light.cpp",         "geometry/mesh_render.cpp",
      "geometry/render_state.cpp",
      "geometry/surface_buffers.cpp", "material/texture.cpp", "material/cube_map.cpp",
      "debug/hardware_info.cpp", "debug/glyph_atlas.cpp", "debug/vanta2d.cpp",
      "world/global.cpp",       "world/render_world.cpp",
  };
  // A header never qualifies, not even one in platform.
  const bool source = path.ends_with(".cpp");
  return source && (EngineFolder(path) == "platform" || kDrawing.contains(path));
}

// TGlobal's settings record includes nothing; the two drawing sources that
// read the display size, jitter, ambient colour and buffer-object switch, and
// the picks (CameraPick counts y down from the display's height), and the 2D
// layer (EndFlat2D rebuilds the 3D state through TGlobal::EnableStates), may
// include it from below.
bool WorldSettingsReader(const std::string& path, const std::string& target) {
  return target == "world/global.h" && (path == "entity/camera.cpp" || path == "geometry/mesh_render.cpp" ||
                                        path == "collision/pick.cpp" || path == "debug/vanta2d.cpp");
}

bool IncludeAllowed(const std::string& from, const std::string& to) {
  const int a = Rank(EngineFolder(from)), b = Rank(EngineFolder(to));
  // A folder without a rank is refused first, even when both files are in it.
  if (a < 0 || b < 0) return false;
  if (EngineFolder(from) == EngineFolder(to) || b < a) return true;
  if (a == kSceneTier && b == kSceneTier) return true;
  return WorldSettingsReader(from, to);
}

std::string Normalise(std::string_view path, std::string_view include) {
  // Works on the text alone, without the disk: entity/camera.cpp with ../world/global.h gives
  // world/global.h. A path that leaves the engine directory keeps its leading dots, which
  // LayeringBreaks looks for.
  const fs::path joined = (fs::path(path).parent_path() / include).lexically_normal();
  return joined.generic_string();
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string EngineFolder(std::string_view path) {
  // Tested before the cut at the first slash, which would give collision and rank 4 instead of 3.
  // A name without a slash, such as kestrel.h, gives the empty folder of rank 8.
  if (path.starts_with("collision/kernel/")) return "collision/kernel";
  const auto slash = path.find('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::vector<std::string> LayeringBreaks(std::string_view path_view, std::string_view text,
                                        const std::function<bool(const std::string&)>& exists) {
  const std::string path(path_view);
  std::vector<std::string> breaks;
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::istringstream lines{std::string(text)};
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    std::smatch m;
    if (!std::regex_search(line, m, kInclude)) continue;
    const std::string name = m[2];
    const std::string where = path + ":" + std::to_string(n) + " includes " + name + ": ";
    if (m[1] == "<") {
      // An angled include meets only these library rules; standard headers pass and no folder rank
      // is looked up.
      const bool gl = name.starts_with("GL/");
      const bool sdl = name.starts_with("SDL");
      if (gl && path != "platform/gl.h") breaks.push_back(where + "OpenGL only through platform/gl.h");
      if (sdl && !(EngineFolder(path) == "platform" && path.ends_with(".cpp")))
        breaks.push_back(where + "SDL only in platform sources");
      if (name.starts_with("AL/") && path != "sound/audio_device.cpp")
        breaks.push_back(where + "OpenAL only in sound/audio_device.cpp");
      if (name == "sndfile.h" && path != "sound/sound_file.cpp")
        breaks.push_back(where + "libsndfile only in sound/sound_file.cpp");
      continue;
    }
    const std::string target = Normalise(path, name);
    if (target.starts_with("..") || !exists(target)) {
      breaks.push_back(where + "no such engine file");
      continue;
    }
    // Ranks alone would let the folders above platform include this header, so it has a rule of
    // its own.
    if (target == "platform/gl.h" && !MayIncludeGl(path)) {
      breaks.push_back(where + "only platform and drawing sources include the OpenGL header");
      continue;
    }
    if (!IncludeAllowed(path, target))
      breaks.push_back(where + "folder " + EngineFolder(path) + " may not include " + EngineFolder(target));
  }
  return breaks;
}

std::vector<std::string> LayeringBreaksInTree(const fs::path& engine_dir) {
  auto exists = [&](const std::string& rel) { return fs::is_regular_file(engine_dir / rel); };
  std::vector<std::string> breaks;
  for (const auto& entry : fs::recursive_directory_iterator(engine_dir)) {
    const fs::path& p = entry.path();
    if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cpp")) continue;
    const std::string rel = p.lexically_relative(engine_dir).generic_string();
    // A file that includes nothing would give no break below, so an unknown folder is reported for
    // the file itself.
    if (Rank(EngineFolder(rel)) < 0) breaks.push_back(rel + ": in no known layer");
    for (std::string& b : LayeringBreaks(rel, ReadFile(p), exists)) breaks.push_back(std::move(b));
  }
  return breaks;
}

std::set<std::string> PublicHeaderClosure(const fs::path& engine_dir) {
  static const std::regex kQuoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::set<std::string> seen;
  std::vector<std::string> todo = {"kestrel.h"};
  while (!todo.empty()) {
    const std::string rel = todo.back();
    todo.pop_back();
    // Headers already seen are skipped, which ends the walk even where two include each other. A
    // name that resolves to no file stays in the set and reads as empty text.
    if (!seen.insert(rel).second) continue;
    std::istringstream lines(ReadFile(engine_dir / rel));
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
      if (std::regex_search(line, m, kQuoted)) todo.push_back(Normalise(rel, m[1].str()));
  }
  return seen;
}

}  // namespace kestrel::test
