/*
 * Tests the code-page text layer: every byte survives the trips to UTF-16 and UTF-8 and back,
 * single characters map both ways, malformed UTF-8 and lone surrogates degrade to question marks,
 * letters fold between cases and compare without case, and blanks and controls trim away. Most
 * tests are tables whose rows pass through SCOPED_TRACE, so a failing expectation names the row it
 * came from.
 */
#include "platform/text/Ansi.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvix::platform {
namespace {

// All 256 byte values in ascending order, each once, including the zero byte, which std::string
// holds without ending the text.
std::string AllBytes() {
  std::string bytes;
  for (int c = 0; c < 256; ++c)
    bytes += static_cast<char>(c);
  return bytes;
}

TEST(Ansi, EveryByteSurvivesWideAndUtf8) {
  const std::string bytes = AllBytes();
  EXPECT_EQ(WideToAnsi(AnsiToWide(bytes)), bytes);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(bytes)), bytes);
  // The two paths must agree: reaching UTF-16 through UTF-8 gives the same text as converting the
  // bytes to UTF-16 directly, and the same holds the other way round.
  EXPECT_EQ(Utf8ToWide(AnsiToUtf8(bytes)), AnsiToWide(bytes));
  EXPECT_EQ(WideToUtf8(AnsiToWide(bytes)), AnsiToUtf8(bytes));
}

TEST(Ansi, MapsTheCodePageCharacters) {
  struct Row {
    unsigned char ansi;
    char16_t wide;
  };
  const Row rows[] = {
      {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
      {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, 0x201C}, {0x9D, 0x009D}, {0x9F, 0x0178},
      {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.ansi));
    // Each row is checked in both directions, so for these bytes the two functions must be exact
    // inverses.
    EXPECT_EQ(AnsiCharToWide(row.ansi), row.wide);
    EXPECT_EQ(WideCharToAnsi(row.wide), row.ansi);
  }
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
  // A character the code page lacks becomes '?' rather than failing.
  EXPECT_EQ(WideCharToAnsi(0x4E2D), '?');
}

TEST(Ansi, BadUtf8AndLoneSurrogatesBecomeQuestionMarks) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string ansi;
  };
  // An ill-formed sequence yields one '?' per byte, so a broken lead byte does not swallow the
  // ASCII byte after it, while a well-formed character the code page lacks becomes a single '?'.
  // The overlong row's expectation is split into two literals so that its three characters do not
  // form a trigraph.
  const Row rows[] = {
      {"truncated", "a\xC3", "a?"},
      {"truncated before ascii", "\xC3z", "?z"},
      {"overlong slash", "\xC0\xAF!",
       "?"
       "?!"},
      {"encoded surrogate", "\xED\xA0\x80", "???"},
      {"beyond unicode", "\xF4\x90\x80\x80", "????"},
      {"stray continuation", "\x80x", "?x"},
      {"outside the code page", "\xE4\xB8\xAD", "?"},
      {"outside the basic plane", "\xF0\x9F\x98\x80", "?"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToAnsi(row.utf8), row.ansi);
  }
  // A lone surrogate becomes '?' in the code page but the replacement character in UTF-8, while a
  // complete surrogate pair survives the trip between UTF-16 and UTF-8.
  EXPECT_EQ(WideToAnsi(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Ansi, FoldsAccentedLetters) {
  struct Row {
    unsigned char lower;
    unsigned char upper;
  };
  const Row pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE9, 0xC9}, {0xE0, 0xC0}, {0xFE, 0xDE},
                       {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (const auto& row : pairs) {
    SCOPED_TRACE(static_cast<int>(row.lower));
    EXPECT_EQ(AnsiUpperChar(row.lower), row.upper);
    EXPECT_EQ(AnsiLowerChar(row.upper), row.lower);
  }
  // Sharp s, micro sign, and the multiplication and division signs have no
  // partner in the code page.
  for (int c : {0xDF, 0xB5, 0xD7, 0xF7, 0x83, int{'1'}, int{'@'}, int{'['}}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(AnsiUpperChar(static_cast<unsigned char>(c)), c);
    EXPECT_EQ(AnsiLowerChar(static_cast<unsigned char>(c)), c);
  }
  // Folding is a bijection between the two cases: nothing folds onto a
  // character of the other case that would not fold back.
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    if (AnsiUpperChar(byte) != byte) {
      EXPECT_EQ(AnsiLowerChar(AnsiUpperChar(byte)), byte) << c;
    }
    if (AnsiLowerChar(byte) != byte) {
      EXPECT_EQ(AnsiUpperChar(AnsiLowerChar(byte)), byte) << c;
    }
  }
  EXPECT_EQ(AnsiUpperCase("\xE9t\xE9 \xFF"), "\xC9T\xC9 \x9F");
  EXPECT_EQ(AnsiLowerCase("\xC9T\xC9 \x9F"), "\xE9t\xE9 \xFF");
  // AsciiUpperCase changes only the ASCII letters, so the accented byte passes through as it was.
  EXPECT_EQ(AsciiUpperCase("debug\xE9"), "DEBUG\xE9");
}

TEST(Ansi, ComparesIgnoringCase) {
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    int expected;
  };
  const Row rows[] = {
      {"ascii", "Name", "nAME", 0},
      {"accented", "\xE9t\xE9", "\xC9T\xC9", 0},
      {"y diaeresis", "\xFF", "\x9F", 0},
      {"different letters", "abc", "abd", -1},
      {"after", "b", "A", 1},
      {"prefix is less", "ab", "ABC", -1},
      {"longer is more", "abc", "AB", 1},
      {"empty", "", "", 0},
      {"accent differs", "e", "\xE9", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AnsiCompareText(row.a, row.b), row.expected);
    // Swapping the arguments must negate the result, so for these rows the comparison returns
    // exactly -1, 0 or 1.
    EXPECT_EQ(AnsiCompareText(row.b, row.a), -row.expected);
  }
  EXPECT_TRUE(AnsiSameText("INI", "ini"));
  EXPECT_TRUE(AnsiStartsText("zel", "ZELVIX"));
  // The empty prefix counts as a match, and a prefix longer than the text does not.
  EXPECT_TRUE(AnsiStartsText("", "x"));
  EXPECT_FALSE(AnsiStartsText("zelvixx", "ZELVIX"));
  EXPECT_FALSE(AnsiStartsText("zex", "ZELVIX"));
}

TEST(Ansi, TrimsBlanksAndControls) {
  // Control bytes below the blank are trimmed along with blanks, but 0x7F and 0xA0 are kept as
  // text.
  EXPECT_EQ(Trim(" \t\r\n a b \x01\x1F "), "a b");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \x7F "), "  a \x7F");
  EXPECT_EQ(TrimView("\xA0x\xA0"), "\xA0x\xA0");
}

}  // namespace
}  // namespace zelvix::platform
