/*
 * Tests the TextUtils helpers, mostly from row tables: hex texts, natural comparison, integer
 * parsing with $ hex, token splitting, tab expansion, small number helpers, float parsing
 * independent of the locale, and the memory-state text.
 */
#include "common/utils/TextUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zelvix::common {
namespace {

TEST(TextUtils, HexTexts) {
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(WordToHex(0xBEEF), "BEEF");
  EXPECT_EQ(DWordToHex(0x0012ABCD), "0012ABCD");
  // With spacing on, a blank follows every byte, the last one included.
  EXPECT_EQ(HexDump(std::string("\x01\xFF", 2), true), "01 FF ");
  EXPECT_EQ(HexDump(std::string("\x00\x7F", 2), false), "007F");
  EXPECT_EQ(HexDump("", true), "");
  for (char ch : std::string("09AFaf"))
    EXPECT_TRUE(IsHexDigit(ch)) << ch;
  for (char ch : std::string("gG/:@`\xC1"))
    EXPECT_FALSE(IsHexDigit(ch)) << ch;
}

TEST(TextUtils, NaturalCompareOrdersNumbersByValue) {
  struct Row {
    const char* a;
    const char* b;
    int expected;
  } rows[] = {
      {"1.10", "1.9", 1}, {"xyz", "XYZ", 0}, {"xy", "xyz", -1},         {"file9", "file10", -1},
      {"X2", "x2", 0},    {"007", "7", 1},   {"1xyz", "xyz", -1},       {"", "", 0},
      {"", "a", -1},      {"a", "a1", -1},   {"1.0.0.1", "1.0.0.1", 0}, {"2.0.0.0", "10.0.0.0", -1},
      {"a_", "aZ", 1},  // by code after upper-casing: '_' (0x5F) > 'Z' (0x5A)
  };
  // Runs of digits compare by value, so 1.10 > 1.9 and file9 < file10. Letters compare without
  // case. 007 and 7 have equal values but 007 orders after 7. A digit orders before a letter.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(NaturalCompare(row.a, row.b), row.expected);
    // Swapping the operands must flip the sign of the result.
    EXPECT_EQ(NaturalCompare(row.b, row.a), -row.expected);
  }
}

TEST(TextUtils, ParseIntegerReadsDecimalAndDollarHex) {
  struct Row {
    const char* text;
    std::optional<int32_t> expected;
  } rows[] = {
      {"42", 42},
      {"  -17", -17},
      {"+5", 5},
      {"$1F", 31},
      {"$ffffffff", -1},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"12 ", std::nullopt},
      {"1x", std::nullopt},
      {"0x10", std::nullopt},
  };
  // $ starts hex digits, and 32-bit hex wraps to negative, so $ffffffff is -1. A sign may come
  // before the $ and blanks may lead, but trailing text, 0x and any value outside int32 give
  // nullopt.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseInteger(row.text), row.expected);
  }
}

TEST(TextUtils, NextIntTokenConsumesCommaSeparatedNumbers) {
  std::string s = "10,20,x";
  // Each call takes up to and including the comma. A token that is not a number still gets
  // consumed and yields the default, as does an empty string.
  EXPECT_EQ(NextIntToken(s, -1), 10);
  EXPECT_EQ(s, "20,x");
  EXPECT_EQ(NextIntToken(s, -1), 20);
  EXPECT_EQ(NextIntToken(s, -1), -1);
  EXPECT_EQ(s, "");
  EXPECT_EQ(NextIntToken(s, 7), 7);

  s = ",5";
  // An empty token before the comma yields the default and consumes only the comma.
  EXPECT_EQ(NextIntToken(s, 3), 3);
  EXPECT_EQ(s, "5");
}

TEST(TextUtils, NextIntTokenOnAViewLeavesTheRestInTheView) {
  std::string_view rest = "1, 2,$10,,x";
  const int32_t expected[] = {1, 2, 16, -1, -1};
  for (int32_t value : expected)
    EXPECT_EQ(NextIntToken(rest, -1), value);
  EXPECT_TRUE(rest.empty());
}

TEST(TextUtils, ParseIntegerCanRejectLeadingBlanks) {
  struct Row {
    const char* text;
    std::optional<int32_t> skipped;
    std::optional<int32_t> rejected;
  } rows[] = {
      {"42", 42, 42},
      {"-$10", -16, -16},
      {" 42", 42, std::nullopt},
      {"  -$10", -16, std::nullopt},
      {" ", std::nullopt, std::nullopt},
      // Only blanks are skipped, never tabs.
      {"\t42", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // kReject refuses any leading blank. Neither mode skips a tab.
    EXPECT_EQ(ParseInteger(row.text, LeadingBlanks::kSkip), row.skipped);
    EXPECT_EQ(ParseInteger(row.text, LeadingBlanks::kReject), row.rejected);
  }
}

TEST(TextUtils, NextTokenSplitsAtDelimiters) {
  struct Row {
    const char* name;
    const char* input;
    bool skip;
    const char* token;
    char delim;
    const char* rest;
  } rows[] = {
      {"plain", "ab,cd", false, "ab", ',', "cd"},
      {"empty token kept", ",,cd", false, "", ',', ",cd"},
      {"delimiters skipped around", " ;ab; ;cd", true, "ab", ';', "cd"},
      {"ran out", "abc", false, "abc", '\0', ""},
      {"only delimiters", ";;", true, "", '\0', ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string s = row.input;
    std::string token = "stale";
    char delim = 'x';
    // token is overwritten on every path. delim receives the delimiter that ended the token, or
    // '\0' when the input ran out. In skip mode, runs of delimiters are consumed both before and
    // after the token.
    NextToken(s, " ;,", row.skip, token, &delim);
    EXPECT_EQ(token, row.token);
    EXPECT_EQ(delim, row.delim);
    EXPECT_EQ(s, row.rest);
  }
}

TEST(TextUtils, ExpandTabsKeepsColumns) {
  struct Row {
    const char* name;
    const char* input;
    int width;
    const char* expected;
  } rows[] = {
      {"two tabs", "a\tb\tc", 8, "a       b       c"},
      {"tab at a tab stop", "abcd\tx", 4, "abcd    x"},
      {"carriage return restarts", "ab\r\tx", 4, "ab\r    x"},
      {"line feed keeps the column", "ab\n\tx", 4, "ab\n  x"},
      {"zero width", "a\tb", 0, "a b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A tab pads to the next multiple of the width. CR restarts the column at 0, while LF leaves
    // it unchanged: in "ab\n\tx" the tab starts at column 2 and pads 2 blanks. A width of 0 turns
    // a tab into one blank.
    EXPECT_EQ(ExpandTabs(row.input, row.width), row.expected);
  }
}

TEST(TextUtils, SmallNumberRoutines) {
  // The first argument is the low word and the second the high word, so a high word of 0x80000000
  // sets the sign bit.
  EXPECT_EQ(MakeInt64(0xFFFFFFFF, 0x1), 0x1FFFFFFFFLL);
  EXPECT_EQ(MakeInt64(0, 0x80000000), INT64_MIN);
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");
  EXPECT_EQ(RepeatString("ab", -2), "");
}

TEST(TextUtils, StrToFloatDefUsesTheFixedDecimalPoint) {
  // A locale with a decimal comma, where one is installed, must change nothing.
  std::unique_ptr<char, decltype(&std::free)> saved(strdup(std::setlocale(LC_ALL, nullptr)),
                                                    &std::free);
  // Tries locales that use a decimal comma. If none is installed, the test runs in the current
  // locale; the saved one is restored at the end.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_ALL, name)) break;
  struct Row {
    const char* text;
    double expected;
  } rows[] = {
      {"1.5", 1.5},   {" -2.25 ", -2.25}, {"+3", 3.0},   {"1e3", 1000.0},  {".5", 0.5},
      {"7.", 7.0},    {"1,5", -99.0},     {"", -99.0},   {"abc", -99.0},   {"inf", -99.0},
      {"nan", -99.0}, {"0x10", -99.0},    {"1e", -99.0}, {"1e999", -99.0}, {"--1", -99.0},
  };
  // Only plain decimal with an optional exponent is accepted, and surrounding blanks are allowed.
  // A comma, hex, inf, nan, an exponent without digits, a double sign and an overflowing value all
  // give the default.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_DOUBLE_EQ(StrToFloatDef(row.text, -99.0), row.expected);
  }
  std::setlocale(LC_ALL, saved.get());
}

TEST(TextUtils, MemoryStateTextShowsLargeBlocksInUse) {
  // The text is a count, optionally followed by L and the large-block count.
  EXPECT_THAT(MemoryStateText(), ::testing::MatchesRegex("[0-9]+( L[0-9]+)?"));
  // The sanitizers' allocators take the place of the C library's, whose
  // statistics then show nothing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Big blocks are mapped on their own and count as large ones.
  std::vector<char> big(8 * 1024 * 1024, 'x');
  EXPECT_THAT(MemoryStateText(), ::testing::MatchesRegex("[0-9]+ L[1-9][0-9]*"));
#endif
}

}  // namespace
}  // namespace zelvix::common
