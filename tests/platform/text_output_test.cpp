#include "platform/text_output.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace kestrel {
namespace {

using test::ReadFileBytes;
using test::TempDir;

TEST(TextWriter, WritesEachLineWithCrLf) {
  TempDir dir;
  const std::string path = dir.File("KestrelLog.txt");
  TTextWriter out(path);
  out.WriteLine("Kestrel Hardwareinfo:");
  out.WriteLine("");
  out.WriteLine("Vendor:         Mesa ");  // trailing spaces survive
  out.WriteLine("\xE9t\xE9");               // one byte per character, no re-encoding
  out.Close();
  EXPECT_EQ(ReadFileBytes(path),
            "Kestrel Hardwareinfo:\r\n\r\nVendor:         Mesa \r\n\xE9t\xE9\r\n");
}

TEST(TextWriter, TruncatesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.Write("KestrelLog.txt", "an older and much longer report\r\n");
  {
    TTextWriter out(path);
    out.WriteLine("- Ready -");
  }  // the destructor closes and flushes
  EXPECT_EQ(ReadFileBytes(path), "- Ready -\r\n");
}

TEST(TextWriter, FileThatCannotBeCreatedThrowsNamingIt) {
  TempDir dir;
  const std::string path = dir.File("no-such-dir/KestrelLog.txt");
  try {
    TTextWriter out(path);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_THROW(TTextWriter(""), std::runtime_error);
}

TEST(TextWriter, WriteAfterCloseThrows) {
  TempDir dir;
  TTextWriter out(dir.File("a.txt"));
  out.Close();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_THROW(out.WriteLine("late"), std::runtime_error);
  out.Close();  // a second close is harmless
}

TEST(TextWriter, MovedWriterKeepsWritingToTheSameFile) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  TTextWriter first(path);
  first.WriteLine("one");
  TTextWriter second(std::move(first));
  second.WriteLine("two");
  second.Close();
  EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\n");
}

// A full disk is the one write failure that can be provoked without root tricks.
TEST(TextWriter, WriteFailureIsReported) {
  if (FILE* probe = std::fopen("/dev/full", "wb")) {
    std::fclose(probe);
  } else {
    GTEST_SKIP() << "/dev/full is not available";
  }
  TTextWriter out("/dev/full");
  EXPECT_THROW(
      {
        // Enough to overflow the C library's buffer, or else caught by Close.
        for (int i = 0; i < 10000; ++i) out.WriteLine("0123456789abcdef");
        out.Close();
      },
      std::runtime_error);
}

TEST(Console, PrintWritesOneLineToStdout) {
  ::testing::internal::CaptureStdout();
  Print("Max Lights:        8");
  Print("");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Max Lights:        8\n\n");
}

}  // namespace
}  // namespace kestrel
