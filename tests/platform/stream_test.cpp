#include "platform/stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kestrel {
namespace {

using Bytes = std::vector<unsigned char>;
using test::TempDir;

// Every test runs on a stream over a file and on one over memory: the model
// loader reads files and the fuzzer feeds memory, and both must behave alike.
enum class Source { kFile, kMemory };

class StreamTest : public ::testing::TestWithParam<Source> {
 protected:
  std::unique_ptr<TStream> Open(const Bytes& bytes) {
    if (GetParam() == Source::kMemory) return TStream::FromBytes(bytes, "fed.b3d");
    auto s = TStream::OpenFile(dir_.Write("fed.b3d", bytes));
    EXPECT_NE(s, nullptr);
    return s;
  }
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Sources, StreamTest, ::testing::Values(Source::kFile, Source::kMemory),
                         [](const auto& info) {
                           return info.param == Source::kFile ? "File" : "Memory";
                         });

// Expected values worked out by hand from the IEEE 754 and two's complement layouts.
TEST_P(StreamTest, DecodesLittleEndianValues) {
  const Bytes bytes = {
      0x78, 0x56, 0x34, 0x12,  // int 0x12345678
      0xFF, 0xFF, 0xFF, 0xFF,  // int -1
      0x00, 0x00, 0x00, 0x80,  // int -2147483648
      0xFE, 0xFF, 0xFF, 0x7F,  // int 2147483646
      0x00, 0x00, 0x80, 0x3F,  // float 1.0
      0x00, 0x00, 0x20, 0xC1,  // float -10.0
      0xDB, 0x0F, 0x49, 0x40,  // float 3.14159274 (pi rounded to float)
      0x00, 0x00, 0x00, 0x00,  // float +0
      0xFF, 0x00,              // bytes 255, 0
  };
  auto s = Open(bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Size(), 34);
  EXPECT_EQ(s->ReadInt(), 0x12345678);
  EXPECT_EQ(s->ReadInt(), -1);
  EXPECT_EQ(s->ReadInt(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(s->ReadInt(), 2147483646);
  EXPECT_EQ(s->ReadFloat(), 1.0f);
  EXPECT_EQ(s->ReadFloat(), -10.0f);
  EXPECT_EQ(s->ReadFloat(), 3.14159274f);
  const float zero = s->ReadFloat();
  EXPECT_EQ(zero, 0.0f);
  EXPECT_FALSE(std::signbit(zero));
  EXPECT_EQ(s->ReadByte(), 255);
  EXPECT_EQ(s->ReadByte(), 0);
  EXPECT_TRUE(s->Eof());
}

TEST_P(StreamTest, ReadsStringsAndByteRuns) {
  const Bytes bytes = {'B', 'B', '3', 'D', 0x0C, 0, 0, 0,  // tag and length
                       'r', 'o', 'o', 't', 0,               // "root"
                       0,                                   // ""
                       0xE9, 'x', 0,                        // a byte above 127 stays one char
                       'a', 0, 'b'};
  auto s = Open(bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->PeekBytes(4), "BB3D");
  EXPECT_EQ(s->Pos(), 0);
  EXPECT_EQ(s->ReadBytes(4), "BB3D");
  EXPECT_EQ(s->ReadInt(), 12);
  EXPECT_EQ(s->ReadCString(), "root");
  EXPECT_EQ(s->Pos(), 13);
  EXPECT_EQ(s->ReadCString(), "");
  const std::string high = s->ReadCString();
  ASSERT_EQ(high.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(high[0]), 0xE9);
  const std::string with_zero = s->ReadBytes(3);
  EXPECT_EQ(with_zero, std::string("a\0b", 3));
  EXPECT_TRUE(s->Eof());
}

TEST_P(StreamTest, PeekNearTheEndGivesFewerBytesAndConsumesNothing) {
  auto s = Open({'K', 'E', 'Y'});
  ASSERT_NE(s, nullptr);
  s->Seek(1);
  EXPECT_EQ(s->PeekBytes(4), "EY");
  EXPECT_EQ(s->Pos(), 1);
  s->Seek(3);
  EXPECT_EQ(s->PeekBytes(4), "");
}

// A read that does not fit must throw, name the stream and the offset, and
// leave the position where it was: the loader reports the error and must never
// see bytes from outside the file.
TEST_P(StreamTest, ReadPastEndThrowsAndKeepsPosition) {
  struct Case {
    const char* what;
    int skip;  // bytes consumed before the failing read
    void (*read)(TStream&);
  };
  const Case cases[] = {
      {"int straddling end", 4, [](TStream& s) { s.ReadInt(); }},
      {"float straddling end", 5, [](TStream& s) { s.ReadFloat(); }},
      {"byte at end", 7, [](TStream& s) { s.ReadByte(); }},
      {"byte run", 2, [](TStream& s) { s.ReadBytes(6); }},
      {"unterminated string", 4, [](TStream& s) { s.ReadCString(); }},
      {"two floats", 0, [](TStream& s) {
         float f[2] = {};
         s.ReadFloats(f, 2);
       }},
      {"huge count", 0, [](TStream& s) {
         float f[1] = {};
         s.ReadFloats(f, std::numeric_limits<std::size_t>::max() / 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 7 bytes; the first 4 hold a string terminator only at byte 1.
    auto s = Open({'a', 0, 2, 3, 4, 5, 6});
    ASSERT_NE(s, nullptr);
    s->Seek(c.skip);
    try {
      c.read(*s);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find("fed.b3d"), std::string::npos) << msg;
      EXPECT_NE(msg.find("offset " + std::to_string(c.skip)), std::string::npos) << msg;
    }
    EXPECT_EQ(s->Pos(), c.skip);
  }
}

TEST_P(StreamTest, FailedBulkReadWritesNothing) {
  auto s = Open({1, 0, 0, 0, 2, 0, 0});
  ASSERT_NE(s, nullptr);
  std::int32_t out[2] = {-7, -7};
  EXPECT_THROW(s->ReadInts(out, 2), std::runtime_error);
  EXPECT_EQ(out[0], -7);
  EXPECT_EQ(out[1], -7);
  s->ReadInts(out, 1);
  EXPECT_EQ(out[0], 1);
}

TEST_P(StreamTest, SeekPosSizeAndEof) {
  auto s = Open({10, 20, 30, 40, 50});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Size(), 5);
  EXPECT_EQ(s->Pos(), 0);
  EXPECT_FALSE(s->Eof());
  s->Seek(4);
  EXPECT_FALSE(s->Eof());
  EXPECT_EQ(s->ReadByte(), 50);
  EXPECT_TRUE(s->Eof());
  s->Seek(1);  // back, as the loader does after peeking a tag
  EXPECT_EQ(s->ReadByte(), 20);
  EXPECT_EQ(s->Pos(), 2);
  s->Seek(5);  // the end itself is a valid position
  EXPECT_TRUE(s->Eof());
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{6}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(bad);
    try {
      s->Seek(bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("fed.b3d"), std::string::npos) << e.what();
    }
    EXPECT_EQ(s->Pos(), 5);
  }
}

TEST_P(StreamTest, EmptyStreamIsAtItsEnd) {
  auto s = Open({});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Size(), 0);
  EXPECT_TRUE(s->Eof());
  EXPECT_EQ(s->PeekBytes(4), "");
  EXPECT_THROW(s->ReadByte(), std::runtime_error);
  EXPECT_THROW(s->ReadCString(), std::runtime_error);
  EXPECT_EQ(s->ReadBytes(0), "");
}

TEST_P(StreamTest, ReadsAfterCloseThrow) {
  auto s = Open({1, 2, 3, 4});
  ASSERT_NE(s, nullptr);
  s->ReadByte();
  s->Close();
  s->Close();
  EXPECT_FALSE(s->IsOpen());
  EXPECT_TRUE(s->Eof());
  try {
    s->ReadByte();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("closed"), std::string::npos) << e.what();
  }
}

// Seeded random bytes against a decoder written differently from the stream's
// (arithmetic instead of shifts, via memcpy of a little-endian host image for floats).
TEST_P(StreamTest, RandomBytesMatchAnIndependentDecoder) {
  std::mt19937 rng(1234);
  Bytes bytes(4096);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  auto s = Open(bytes);
  ASSERT_NE(s, nullptr);
  auto expect_int = [&](std::size_t at) {
    const std::int64_t u = bytes[at] + 256 * (bytes[at + 1] + 256 * (bytes[at + 2] + 256 * std::int64_t{bytes[at + 3]}));
    return static_cast<std::int32_t>(u >= 2147483648LL ? u - 4294967296LL : u);
  };
  // First half value by value, alternating ints and floats; second half in bulk.
  for (std::size_t at = 0; at < 2048; at += 4) {
    if ((at / 4) % 2 == 0) {
      ASSERT_EQ(s->ReadInt(), expect_int(at)) << at;
    } else {
      const std::int32_t bits = expect_int(at);
      const float f = s->ReadFloat();
      std::int32_t got;
      std::memcpy(&got, &f, 4);
      ASSERT_EQ(got, bits) << at;  // bit pattern: NaNs compare too
    }
  }
  std::vector<std::int32_t> ints(256);
  s->ReadInts(ints.data(), ints.size());
  std::vector<float> floats(256);
  s->ReadFloats(floats.data(), floats.size());
  for (std::size_t i = 0; i < 256; ++i) {
    ASSERT_EQ(ints[i], expect_int(2048 + i * 4)) << i;
    std::int32_t got;
    std::memcpy(&got, &floats[i], 4);
    ASSERT_EQ(got, expect_int(3072 + i * 4)) << i;
  }
  EXPECT_TRUE(s->Eof());
}

TEST(StreamOpen, MissingFileOrDirectoryGivesNull) {
  TempDir dir;
  EXPECT_EQ(TStream::OpenFile(dir.File("missing.b3d")), nullptr);
  EXPECT_EQ(TStream::OpenFile(dir.path().string()), nullptr);
  EXPECT_EQ(TStream::OpenFile(""), nullptr);
  EXPECT_EQ(TStream::OpenFile("/dev/null"), nullptr);
}

TEST(StreamOpen, FileStreamIsNamedAfterItsPath) {
  TempDir dir;
  const std::string path = dir.Write("m.b3d", Bytes{1});
  auto s = TStream::OpenFile(path);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Name(), path);
}

// The stream keeps its own copy: changing or freeing the source afterwards
// must not show through.
TEST(StreamOpen, MemoryStreamCopiesItsBytes) {
  Bytes bytes = {1, 0, 0, 0};
  auto s = TStream::FromBytes(bytes);
  bytes.assign({9, 9, 9, 9});
  bytes.clear();
  bytes.shrink_to_fit();
  EXPECT_EQ(s->ReadInt(), 1);
}

}  // namespace
}  // namespace kestrel
