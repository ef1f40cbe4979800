// What a model command says about a file that is not a model it can read:
// the loader's fixed text, the file, the format it was read as, and what is
// wrong, worked out from the file's first bytes or its name. A folder is
// said to be one. Expected texts are written out here.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "anim_fixtures.h"
#include "commands/commands.h"
#include "support/log_capture.h"

namespace kestrel::test {
namespace {

struct BadFile {
  const char* name;
  std::string bytes;
  std::string message_after_path;  // what follows "<loader text>: <absolute path>"
  const char* loader_text = "Invalid b3d file";
};

const char* const kModels = "Kestrel loads B3D (.b3d) and glTF (.gltf, .glb) models";

TEST_F(AnimTest, BadModelFilesSayWhatTheyAreAndWhatIsWrong) {
  const BadFile cases[] = {
      {"picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'),
       std::string(": it is a PNG image, not a model; ") + kModels},
      {"photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, 'j'),
       std::string(": it is a JPEG image, not a model; ") + kModels},
      // The bytes decide, not the name: a PNG named .b3d is still a PNG.
      {"renamed.b3d", std::string("\x89PNG\r\n\x1a\n", 8), std::string(": it is a PNG image, not a model; ") + kModels},
      {"empty.b3d", "", std::string(": the file is empty; ") + kModels},
      {"notes.txt", "hello, model", std::string(": it does not start with the B3D tag \"BB3D\"; ") + kModels},
      {"teapot.obj", "v 0 0 0\nv 1 0 0\n", std::string(": the .obj format is not one this engine reads; ") + kModels},
      {"crate.3DS", "MM\x10\x00", std::string(": the .3ds format is not one this engine reads; ") + kModels},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write(c.name, c.bytes);
    try {
      LoadAnimMesh(path);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.loader_text) + ": " + path + c.message_after_path);
    }
  }
}

// A file named glTF whose bytes are neither glTF nor B3D goes to the glTF
// loader, whose message names glTF, not B3D.
TEST_F(AnimTest, BadGltfNamedFileIsReportedAsGltf) {
  for (const char* name : {"broken.gltf", "broken.GLB"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_.Write(name, std::string("not json at all"));
    try {
      LoadAnimMesh(path);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.find("b3d"), std::string::npos) << what;
      EXPECT_NE(what.find("glTF"), std::string::npos) << what;
      EXPECT_NE(what.find(name), std::string::npos) << what;
    }
  }
}

// A folder is no file: the command keeps its stand-in cube, and the warning
// says it was a folder; the B3D loader itself raises with the same words.
TEST_F(AnimTest, AFolderGivenAsAModelIsSaidToBeOne) {
  const std::string folder = dir_.File("models.b3d");
  std::filesystem::create_directory(folder);
  {
    LogCapture log;
    Ref<TMesh> m = LoadAnimMesh(folder);
    ASSERT_TRUE(m);
    EXPECT_EQ(CountVertices(GetSurface(m, 1)), 24) << "the cube";
    EXPECT_EQ(log.Texts(LogLevel::kWarning),
              std::vector<std::string>{"LoadAnimMesh: File not found: " + folder +
                                       " is a folder, not a model file; a cube stands in for the model"});
  }
  try {
    TModel::LoadAnimB3D(folder);
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + folder + " is a folder, not a model file");
  }
}

}  // namespace
}  // namespace kestrel::test
