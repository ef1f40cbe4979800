/*
 * Queries the current OpenGL context and keeps the answers in static members, so readers need no
 * OpenGL calls of their own. GetInfo must store the extension string before it calls
 * ReadExtensionFlags, which looks up each name in that string through HasExtension. DisplayInfo
 * only formats what is stored and never refreshes it.
 */
#include "hardware_info.h"

#include "../platform/gl.h"

#include <string>
#include <vector>

#include "../platform/text_output.h"

namespace kestrel {

std::string THardwareInfo::vendor;
std::string THardwareInfo::renderer;
std::string THardwareInfo::gl_version;
std::string THardwareInfo::extensions;

// Each flag is 0 or 1, and 0 also means not probed yet.
int THardwareInfo::vbo_support = 0;
int THardwareInfo::tex_compression_support = 0;
int THardwareInfo::s3tc_support = 0;
int THardwareInfo::anisotropy_support = 0;
int THardwareInfo::multitexture_support = 0;
int THardwareInfo::tex_env_combine_support = 0;
int THardwareInfo::cube_map_support = 0;
int THardwareInfo::depth_texture_support = 0;
int THardwareInfo::vertex_program_support = 0;
int THardwareInfo::fragment_program_support = 0;
int THardwareInfo::shader_support = 0;
int THardwareInfo::vertex_shader_support = 0;
int THardwareInfo::fragment_shader_support = 0;
int THardwareInfo::shading_language_support = 0;

int THardwareInfo::max_texture_units = 0;
// GlyphAtlas::Reset takes 0 as unknown and then applies only its own height limit.
int THardwareInfo::max_texture_size = 0;
int THardwareInfo::max_gl_lights = 0;

namespace {

// glGetString returns null on an error, and building a std::string from null is undefined. The
// copy also stays valid once the context is gone.
std::string GLString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// A failed glGetIntegerv leaves v untouched, so an enum the driver rejects reads as 0.
int GLInteger(GLenum name) {
  GLint v = 0;
  glGetIntegerv(name, &v);
  return static_cast<int>(v);
}

}  // namespace

int THardwareInfo::GetInfo() {
  vendor = GLString(GL_VENDOR);
  renderer = GLString(GL_RENDERER);
  gl_version = GLString(GL_VERSION);
  extensions = GLString(GL_EXTENSIONS);
  // Works on the extensions string stored just above; run earlier, it would set the flags from the
  // previous contents.
  ReadExtensionFlags();
  max_texture_units = GLInteger(0x84E2);  // GL_MAX_TEXTURE_UNITS
  max_texture_size = GLInteger(GL_MAX_TEXTURE_SIZE);
  max_gl_lights = GLInteger(GL_MAX_LIGHTS);
  return 0;
}

int THardwareInfo::HasExtension(std::string_view name) {
  // Whole entries only: a plain substring search would take
  // "GL_ARB_texture_cube_map_array" for "GL_ARB_texture_cube_map" and
  // "GL_ARB_texture_compression_bptc" for "GL_ARB_texture_compression".
  if (name.empty()) return 0;
  const std::string_view list(extensions);
  // In "GL_ARB_texture_cube_map_array GL_ARB_texture_cube_map", the shorter name is first found at
  // 0, but the character at 23 is an underscore, so the search goes on from 1. The hit at 30
  // follows a space and ends the list, so it counts.
  for (std::size_t at = list.find(name); at != std::string_view::npos;
       at = list.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    // The position tests come first in both conditions, which keeps the index inside the list at
    // either end.
    const bool starts = at == 0 || list[at - 1] == ' ';
    const bool ends = end == list.size() || list[end] == ' ';
    if (starts && ends) return 1;
  }
  return 0;
}

// Assigns every flag afresh, so a second call after extensions has changed leaves no stale value.
int THardwareInfo::ReadExtensionFlags() {
  vbo_support = HasExtension("GL_ARB_vertex_buffer_object");
  tex_compression_support = HasExtension("GL_ARB_texture_compression");
  s3tc_support = HasExtension("GL_EXT_texture_compression_s3tc");
  anisotropy_support = HasExtension("GL_EXT_texture_filter_anisotropic");
  multitexture_support = HasExtension("GL_ARB_multitexture");
  tex_env_combine_support = HasExtension("GL_EXT_texture_env_combine");
  // Either the EXT or the ARB name is enough to set this one flag.
  if (!tex_env_combine_support) tex_env_combine_support = HasExtension("GL_ARB_texture_env_combine");
  cube_map_support = HasExtension("GL_ARB_texture_cube_map");
  depth_texture_support = HasExtension("GL_ARB_depth_texture");
  vertex_program_support = HasExtension("GL_ARB_vertex_program");
  fragment_program_support = HasExtension("GL_ARB_fragment_program");
  shader_support = HasExtension("GL_ARB_shader_objects");
  vertex_shader_support = HasExtension("GL_ARB_vertex_shader");
  fragment_shader_support = HasExtension("GL_ARB_fragment_shader");
  shading_language_support = HasExtension("GL_ARB_shading_language_100");
  // Has to follow both stage lookups. With vertex but no fragment shaders, shader_support drops to
  // 0 while vertex_shader_support stays 1.
  if (!vertex_shader_support || !fragment_shader_support) shader_support = 0;
  return 0;
}

// Builds all lines before choosing the destination, so the file and the console get the same
// report.
int THardwareInfo::DisplayInfo(int flag) {
  std::vector<std::string> lines;
  lines.reserve(16);
  lines.emplace_back("Kestrel Hardwareinfo:");
  lines.emplace_back();
  lines.push_back("Vendor:         " + vendor);
  lines.push_back("Renderer:       " + renderer);
  lines.push_back("OpenGL-Version: " + gl_version);
  lines.emplace_back();
  lines.push_back("Max Texture Units: " + std::to_string(max_texture_units));
  lines.push_back("Max Texture Size:  " + std::to_string(max_texture_size));
  lines.push_back("Max Lights:        " + std::to_string(max_gl_lights));
  lines.emplace_back();
  lines.emplace_back("OpenGL Extensions:");
  // One line per piece between spaces: two spaces in a row give an empty line,
  // a trailing space (drivers usually end the list with one) gives none.
  const std::string_view list(extensions);
  std::size_t start = 0;
  // For "A B " the pieces start at 0 and 2; start then becomes 4, the list's size, and the loop
  // ends.
  while (start < list.size()) {
    std::size_t space = list.find(' ', start);
    // The last entry may have no space after it; taking the list's end as its boundary keeps it in
    // the report and pushes start past the end.
    if (space == std::string_view::npos) space = list.size();
    lines.emplace_back(list.substr(start, space - start));
    start = space + 1;
  }
  lines.emplace_back();
  lines.emplace_back("- Ready -");

  if (flag != 0) {
    TTextWriter log("KestrelLog.txt");
    for (const std::string& line : lines) log.WriteLine(line);
    log.Close();
  } else {
    for (const std::string& line : lines) Print(line);
  }
  return 0;
}

}  // namespace kestrel
