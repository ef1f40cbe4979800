/*
 * Runs whole byte strings through NextCodePoint and compares the code points with a table, then
 * checks UpdateValue at four fractions.
 */
#include "debug/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/utility.h"

namespace kestrel {
namespace {

// NextCodePoint moves p itself, so p carries the position from call to call; an empty string gives
// an empty vector.
std::vector<char32_t> Decode(const std::string& bytes) {
  std::vector<char32_t> out;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const char* before = p;
    out.push_back(NextCodePoint(&p, end));
    EXPECT_GT(p, before);  // always makes progress
    EXPECT_LE(p, end);
  }
  return out;
}

// E2 82 could still begin a valid sequence, so it gives one replacement; in E0 80 AF the 80 cannot
// follow E0, so each byte gives its own.
TEST(Utf8, WellFormedAndMalformedSequencesDecodeAsTheStandardSays) {
  constexpr char32_t R = kReplacementChar;
  struct Case {
    const char* name;
    // Some literals are split because a hex escape would take a following A or B as another digit.
    std::string bytes;
    std::vector<char32_t> want;
  } cases[] = {
      {"ascii", "Az 9", {U'A', U'z', U' ', U'9'}},
      {"two bytes", "\xC3\xA9", {0xE9}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"stray continuation", "\x80" "A", {R, U'A'}},
      {"overlong two bytes", "\xC0\xAF", {R, R}},
      {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"F5 and above", "\xF5\xFF", {R, R}},
      {"truncated at the end", "A\xE2\x82", {U'A', R}},
      {"truncated before ascii", "\xE2\x82" "B", {R, U'B'}},
      {"lead byte then a lead byte", "\xC3\xC3\xA9", {R, 0xE9}},
      {"nul is a character", std::string("a\0b", 3), {U'a', 0, U'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.want);
  }
}

// From 10 towards 0 by 0.25: 10 + (0 - 10) * 0.25 = 7.5.
TEST(UpdateValue, MovesTheGivenFractionOfTheWay) {
  EXPECT_FLOAT_EQ(TUtility::UpdateValue(0, 10, 0.5f), 5);
  EXPECT_FLOAT_EQ(TUtility::UpdateValue(10, 0, 0.25f), 7.5f);
  EXPECT_FLOAT_EQ(TUtility::UpdateValue(3, 8, 1), 8);
  EXPECT_FLOAT_EQ(TUtility::UpdateValue(3, 8, 0), 3);
}

}  // namespace
}  // namespace kestrel
