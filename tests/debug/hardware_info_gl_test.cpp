/*
 * Checks the static THardwareInfo state from three sides: extension flags parsed from a
 * hand-written list, strings and limits compared with the live OpenGL context, and the report that
 * DisplayInfo writes to a log file or the console. Its fields are shared by the whole process, so
 * the fixtures that overwrite them also clean up in TearDown. Each parsing or report test fills
 * the fields first and then calls the method, because the method works from what they hold at that
 * moment.
 */
#include "debug/hardware_info.h"

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/graphics_fixture.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::GraphicsTest;

// --- Extension flags ------------------------------------------------------------

struct FlagCase {
  const char* name;
  std::string extensions;
  // Points at the static flag itself, so one loop can check a different flag per row. It is read
  // only after the row's list has been parsed.
  int* flag;
  int want;
};

class ExtensionFlags : public ::testing::Test {
 protected:
  // The flags are static and outlive the test. Parsing an empty list here keeps the last row's
  // results from carrying over into later tests.
  void TearDown() override {
    THardwareInfo::extensions.clear();
    THardwareInfo::ReadExtensionFlags();
  }
};

TEST_F(ExtensionFlags, EachFlagFollowsItsWholeExtensionName) {
  using H = THardwareInfo;
  // Order and spacing within a list matter. In the "cube map" row the first match for
  // GL_ARB_texture_cube_map lies inside the longer _array name, so a search that gave up there
  // would report 0 instead of 1. The rows without a final space check that the end of the string
  // also ends a name.
  const std::vector<FlagCase> cases = {
      {"vbo present", "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_EXT_foo", &H::vbo_support, 1},
      {"vbo absent", "GL_ARB_multitexture GL_EXT_foo", &H::vbo_support, 0},
      {"vbo at the end without a space", "GL_A GL_ARB_vertex_buffer_object", &H::vbo_support, 1},
      {"vbo alone", "GL_ARB_vertex_buffer_object", &H::vbo_support, 1},
      {"env combine, ARB name only", "GL_ARB_texture_env_combine ", &H::tex_env_combine_support, 1},
      {"env combine, EXT name", "GL_EXT_texture_env_combine ", &H::tex_env_combine_support, 1},
      {"env combine, neither", "GL_ARB_texture_env_add ", &H::tex_env_combine_support, 0},
      // A longer name that merely starts with a wanted one is a different extension.
      {"cube map array is not cube map", "GL_ARB_texture_cube_map_array ", &H::cube_map_support, 0},
      {"cube map", "GL_ARB_texture_cube_map_array GL_ARB_texture_cube_map ", &H::cube_map_support, 1},
      {"bptc is not texture compression", "GL_ARB_texture_compression_bptc ", &H::tex_compression_support, 0},
      {"texture compression", "GL_ARB_texture_compression ", &H::tex_compression_support, 1},
      {"prefix of a name", "GL_ARB_multitextureX ", &H::multitexture_support, 0},
      {"s3tc", "GL_EXT_texture_compression_s3tc", &H::s3tc_support, 1},
      {"anisotropy", "GL_EXT_texture_filter_anisotropic", &H::anisotropy_support, 1},
      {"depth texture", "GL_ARB_depth_texture", &H::depth_texture_support, 1},
      {"vertex program", "GL_ARB_vertex_program", &H::vertex_program_support, 1},
      {"fragment program", "GL_ARB_fragment_program", &H::fragment_program_support, 1},
      {"shading language", "GL_ARB_shading_language_100", &H::shading_language_support, 1},
      // Shader objects count only with both shader stages.
      {"shaders complete", "GL_ARB_shader_objects GL_ARB_vertex_shader GL_ARB_fragment_shader",
       &H::shader_support, 1},
      {"shaders without fragment", "GL_ARB_shader_objects GL_ARB_vertex_shader", &H::shader_support, 0},
      {"shaders without vertex", "GL_ARB_shader_objects GL_ARB_fragment_shader", &H::shader_support, 0},
      {"stages without objects", "GL_ARB_vertex_shader GL_ARB_fragment_shader", &H::shader_support, 0},
      {"vertex shader kept alone", "GL_ARB_shader_objects GL_ARB_vertex_shader", &H::vertex_shader_support, 1},
      {"empty list", "", &H::vbo_support, 0},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This list names the extensions behind every flag that some row expects to be 0, so such a 0
    // has to come from the second parse and cannot be a leftover.
    H::extensions = "GL_ARB_vertex_buffer_object GL_ARB_texture_cube_map GL_ARB_shader_objects "
                    "GL_ARB_vertex_shader GL_ARB_fragment_shader GL_ARB_texture_compression "
                    "GL_ARB_multitexture GL_ARB_texture_env_combine";
    H::ReadExtensionFlags();  // every flag set, so a flag that is not rewritten shows
    H::extensions = c.extensions;
    // The return value is 0 whether or not the names are found; results travel only through the
    // flags.
    EXPECT_EQ(H::ReadExtensionFlags(), 0);
    EXPECT_EQ(*c.flag, c.want);
  }
}

// --- GetInfo on the real driver -------------------------------------------------

TEST_F(GraphicsTest, GetInfoReadsTheDriversStringsAndLimits) {
  // Graphics3D has probed already; the values are those of this context.
  auto str = [](GLenum name) { return std::string(reinterpret_cast<const char*>(glGetString(name))); };
  EXPECT_EQ(THardwareInfo::vendor, str(GL_VENDOR));
  EXPECT_EQ(THardwareInfo::renderer, str(GL_RENDERER));
  EXPECT_EQ(THardwareInfo::gl_version, str(GL_VERSION));
  // Compares the whole list in one string, which needs a context that still answers
  // glGetString(GL_EXTENSIONS). A core profile returns null there, and building a std::string from
  // null is undefined.
  EXPECT_EQ(THardwareInfo::extensions, str(GL_EXTENSIONS));
  EXPECT_FALSE(THardwareInfo::vendor.empty());

  // Reused for each query. A failing glGetIntegerv leaves it unchanged, so the glGetError check at
  // the end is what exposes a rejected enum.
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  EXPECT_EQ(THardwareInfo::max_texture_size, v);
  glGetIntegerv(GL_MAX_LIGHTS, &v);
  EXPECT_EQ(THardwareInfo::max_gl_lights, v);
  // OpenGL guarantees at least 8 fixed-function lights.
  EXPECT_GE(THardwareInfo::max_gl_lights, 8);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &v);
  EXPECT_EQ(THardwareInfo::max_texture_units, v);
  EXPECT_GE(THardwareInfo::max_texture_units, 1);

  // GLEW's own view of the same context.
  EXPECT_EQ(THardwareInfo::vbo_support, GLEW_ARB_vertex_buffer_object ? 1 : 0);
  EXPECT_EQ(THardwareInfo::multitexture_support, GLEW_ARB_multitexture ? 1 : 0);
  EXPECT_EQ(THardwareInfo::cube_map_support, GLEW_ARB_texture_cube_map ? 1 : 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- DisplayInfo --------------------------------------------------------------------

class DisplayInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown restores these by index, so the order here and there must match.
    saved_ = {THardwareInfo::vendor, THardwareInfo::renderer, THardwareInfo::gl_version,
              THardwareInfo::extensions};
    THardwareInfo::vendor = "Acme";
    THardwareInfo::renderer = "Roadrunner 3000";
    THardwareInfo::gl_version = "2.1 Mesa";
    THardwareInfo::max_texture_units = 4;
    THardwareInfo::max_texture_size = 2048;
    THardwareInfo::max_gl_lights = 8;
    // The log is looked up in dir_ under a fixed name, so the working directory must be moved
    // there before DisplayInfo runs.
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    THardwareInfo::vendor = saved_[0];
    THardwareInfo::renderer = saved_[1];
    THardwareInfo::gl_version = saved_[2];
    THardwareInfo::extensions = saved_[3];
  }

  // The report up to and including "OpenGL Extensions:", CR LF ended.
  static std::string Head() {
    // The values repeat those assigned in SetUp; change both together. The padding after each
    // label is part of the expected text.
    return "Kestrel Hardwareinfo:\r\n"
           "\r\n"
           "Vendor:         Acme\r\n"
           "Renderer:       Roadrunner 3000\r\n"
           "OpenGL-Version: 2.1 Mesa\r\n"
           "\r\n"
           "Max Texture Units: 4\r\n"
           "Max Texture Size:  2048\r\n"
           "Max Lights:        8\r\n"
           "\r\n"
           "OpenGL Extensions:\r\n";
  }
  // The leading CR LF makes the blank line after the last extension, or directly after the heading
  // when there are none.
  static std::string Tail() { return "\r\n- Ready -\r\n"; }
  std::string Log() const { return test::ReadFileBytes(dir_.File("KestrelLog.txt")); }

  test::CwdGuard cwd_;
  test::TempDir dir_;
  std::vector<std::string> saved_;
};

struct ReportCase {
  const char* name;
  std::string extensions;
  std::string lines;  // extension lines as they must appear
};

TEST_F(DisplayInfoTest, LogFileHoldsTheReportWithCrLf) {
  // A space ends a name rather than separating two. "GL_A GL_B " therefore gives two lines and no
  // empty third, while the second space in "GL_A  GL_B" ends an empty name and gives a blank line.
  const std::vector<ReportCase> cases = {
      {"two names each followed by a space", "GL_A GL_B ", "GL_A\r\nGL_B\r\n"},
      {"no final space", "GL_A GL_B", "GL_A\r\nGL_B\r\n"},
      {"two spaces give an empty line", "GL_A  GL_B", "GL_A\r\n\r\nGL_B\r\n"},
      {"no extensions", "", ""},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    THardwareInfo::extensions = c.extensions;
    EXPECT_EQ(THardwareInfo::DisplayInfo(1), 0);
    // An exact match also shows that nothing from the previous row's report is left in the file.
    EXPECT_EQ(Log(), Head() + c.lines + Tail());
  }
}

TEST_F(DisplayInfoTest, SecondReportReplacesTheFirst) {
  THardwareInfo::extensions = "GL_A ";
  THardwareInfo::DisplayInfo(1);
  // Changing one value between the calls tells the reports apart, so finding 16 proves the later
  // one survived.
  THardwareInfo::max_gl_lights = 16;
  THardwareInfo::DisplayInfo(1);
  const std::string log = Log();
  EXPECT_EQ(log.find("Kestrel Hardwareinfo:"), 0u);
  // Searching from position 1 skips the heading found at 0, so any hit would be a second report.
  EXPECT_EQ(log.find("Kestrel Hardwareinfo:", 1), std::string::npos);
  EXPECT_NE(log.find("Max Lights:        16\r\n"), std::string::npos);
}

TEST_F(DisplayInfoTest, FlagZeroPrintsTheSameLinesToTheConsole) {
  THardwareInfo::extensions = "GL_A GL_B ";
  ::testing::internal::CaptureStdout();
  THardwareInfo::DisplayInfo(0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Starts from the log file's expected text and drops each CR, so both outputs are held to one
  // layout.
  std::string want = Head() + "GL_A\r\nGL_B\r\n" + Tail();
  std::string lf;
  for (char ch : want)
    if (ch != '\r') lf += ch;
  EXPECT_EQ(out, lf);
  // Each test gets a new fixture and so its own dir_; a log here could only come from this call.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("KestrelLog.txt")));
}

TEST_F(DisplayInfoTest, UnwritableLogThrowsNamingTheFile) {
  // Opening a directory for writing fails even for a privileged user, which removing write
  // permission would not ensure.
  std::filesystem::create_directory(dir_.File("KestrelLog.txt"));  // a directory in the way
  try {
    THardwareInfo::DisplayInfo(1);
    // Reached only if DisplayInfo returns normally. An exception of another type passes the
    // handler and fails the test through the framework.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("KestrelLog.txt"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kestrel
