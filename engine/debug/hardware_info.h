// THardwareInfo: what the OpenGL driver is and can do, and a report of it.
//
// Does: GetInfo reads the driver's identification strings, a fixed set of
// extension flags and three limits from the current context into class-wide
// values; DisplayInfo writes them as a readable report to "KestrelLog.txt"
// (CR LF line ends) or to the console. Does not: choose code paths itself
// (TGlobal copies the vertex-buffer flag, the renderer reads the rest), or
// re-probe on its own.
//
// The values start empty/0, are filled by the first GetInfo (graphics start-up
// calls it) and stay until the next one.
//
// Failure: a log file that cannot be created throws std::runtime_error from
// the platform's text writer, naming the file and the system's reason. A
// driver string the context does not give is taken as empty.
//
// Cost: GetInfo is a handful of glGet calls and one pass over the extension
// list per flag; DisplayInfo writes one line per extension. Neither belongs
// in a frame loop.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

class THardwareInfo {
 public:
  static std::string vendor;
  static std::string renderer;
  static std::string gl_version;
  static std::string extensions;  // space-separated, as the driver lists them

  static int vbo_support;
  static int tex_compression_support;
  static int s3tc_support;
  static int anisotropy_support;
  static int multitexture_support;
  static int tex_env_combine_support;
  static int cube_map_support;
  static int depth_texture_support;
  static int vertex_program_support;
  static int fragment_program_support;
  static int shader_support;  // kept only with both vertex and fragment shaders
  static int vertex_shader_support;
  static int fragment_shader_support;
  static int shading_language_support;

  static int max_texture_units;
  static int max_texture_size;
  static int max_gl_lights;

  // Fills every value from the current OpenGL context. Returns 0.
  static int GetInfo();
  // Sets the extension flags from `extensions` alone; GetInfo calls it after
  // reading the driver strings.
  static int ReadExtensionFlags();
  // 1 when `name` is one of the space-separated entries of `extensions`.
  static int HasExtension(std::string_view name);
  // flag non-zero: the report replaces "KestrelLog.txt" in the working
  // directory; 0: it goes to the console. Returns 0; throws if the file
  // cannot be written.
  static int DisplayInfo(int flag = 0);
};

}  // namespace kestrel
