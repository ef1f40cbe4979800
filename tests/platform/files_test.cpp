/*
 * Checks path classification and working-directory changes against real files, directories and
 * symlinks in a temporary directory. The working directory is shared by the whole process, so each
 * test that changes it declares a CwdGuard before its first ChangeDir. Relative lookups through
 * FileType then show that a change really took effect.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::CwdGuard;
using test::TempDir;

TEST(Files, FileTypeTellsFilesFromDirectoriesFromNothing) {
  TempDir dir;
  const std::string file = dir.Write("dwarf1.b3d", "x");
  const std::string empty = dir.Write("empty.png", "");
  fs::create_directory(dir.path() / "textures");
  fs::create_symlink(file, dir.path() / "link.b3d");
  // Creating a link does not need its target, and this one's target is never made. Links are
  // judged by what they lead to, so the link itself counts as nothing.
  fs::create_symlink(dir.path() / "gone.b3d", dir.path() / "dangling.b3d");

  // An empty file is still a file, while /dev/null exists but is neither a regular file nor a
  // directory, hence FILETYPE_NONE.
  const struct {
    std::string path;
    int type;
  } cases[] = {
      {file, FILETYPE_FILE},
      {empty, FILETYPE_FILE},
      {dir.File("link.b3d"), FILETYPE_FILE},
      {dir.File("textures"), FILETYPE_DIR},
      {dir.File("textures/"), FILETYPE_DIR},
      {dir.path().string(), FILETYPE_DIR},
      {dir.File("missing.b3d"), FILETYPE_NONE},
      {dir.File("dangling.b3d"), FILETYPE_NONE},
      {dir.File("dwarf1.b3d/inside"), FILETYPE_NONE},
      {"", FILETYPE_NONE},
      {"/dev/null", FILETYPE_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(FileType(c.path), c.type) << c.path;
}

TEST(Files, ChangeDirMovesRelativePathsAndCurrentDirFollows) {
  CwdGuard restore;
  TempDir dir;
  fs::create_directory(dir.path() / "models");
  std::ofstream(dir.path() / "models" / "tex.png") << "png";
  // The temporary path may itself run through a symlink, so the comparison uses the resolved form.
  const std::string canonical = fs::canonical(dir.path()).generic_string();

  ASSERT_TRUE(ChangeDir(dir.path().string()));
  EXPECT_EQ(CurrentDir(), canonical);
  EXPECT_EQ(FileType("models/tex.png"), FILETYPE_FILE);

  ASSERT_TRUE(ChangeDir("models"));  // relative to the new directory
  EXPECT_EQ(CurrentDir(), canonical + "/models");
  EXPECT_EQ(FileType("tex.png"), FILETYPE_FILE);

  ASSERT_TRUE(ChangeDir(".."));
  EXPECT_EQ(CurrentDir(), canonical);
}

TEST(Files, FailedChangeDirLeavesTheDirectoryAlone) {
  CwdGuard restore;
  TempDir dir;
  const std::string file = dir.Write("dwarf1.b3d", "x");
  ASSERT_TRUE(ChangeDir(dir.path().string()));
  const std::string before = CurrentDir();
  // A missing path, an existing file and an empty string fail for different reasons; none may move
  // the process.
  for (const std::string& bad : {dir.File("missing"), file, std::string()}) {
    EXPECT_FALSE(ChangeDir(bad)) << bad;
    EXPECT_EQ(CurrentDir(), before) << bad;
  }
}

TEST(Files, CurrentDirOfTheRootHasNoTrailingSlashAdded) {
  CwdGuard restore;
  ASSERT_TRUE(ChangeDir("/"));
  EXPECT_EQ(CurrentDir(), "/");
}

TEST(Files, ChangeDirRoundTripRestoresTheStart) {
  CwdGuard restore;
  const std::string start = CurrentDir();
  ASSERT_FALSE(start.empty());
  TempDir dir;
  ASSERT_TRUE(ChangeDir(dir.path().string()));
  // Without this check, a ChangeDir that did nothing would pass the round trip.
  EXPECT_NE(CurrentDir(), start);
  ASSERT_TRUE(ChangeDir(start));
  EXPECT_EQ(CurrentDir(), start);
  EXPECT_EQ(fs::current_path(), restore.saved());
}

}  // namespace
}  // namespace kestrel
