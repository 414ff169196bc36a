/*
 * Runs a table of conformance cases against any INI profile implementation that is passed in
 * through a ProfileAccess. Each case writes its fixture into its own file in a temporary directory
 * and runs one read, integer read, write, key delete or section erase. The outcome is turned into
 * a string and compared with the expected one. Afterwards the file must match the expected text,
 * stay equal to the fixture, or not exist when the case has neither. Expected files after an edit
 * are derived from the fixture by removing and inserting lines, so each case spells out only the
 * change it expects.
 */
#include "support/ProfileConformance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace zelvix::testing {

namespace {

// 1500 is well over the 1023-character read limit, so cutting of over-long values and defaults is
// visible.
constexpr size_t kLongTextSize = 1500;
constexpr size_t kReadLimit = 1023;

// One fixture covers padded and double-quoted values, single quotes, an unmatched quote, an empty
// value, digits followed by junk, a negative and a non-numeric integer, a duplicate key, and a
// comment and blank line before the next section.
constexpr char kSettings[] =
    "; Zelvix settings\r\n"
    "[Display]\r\n"
    "Font = \"Times New Roman\" \r\n"
    "Size=14\r\n"
    "Banner=\r\n"
    "Quoted='single'\r\n"
    "Odd=\"x\r\n"
    "Width=12abc\r\n"
    "Neg=-42\r\n"
    "Bad=abc\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "; colours follow\r\n"
    "\r\n"
    "[Colors]\r\n"
    "Clock=255,0,0\r\n";

constexpr char kLfOnly[] =
    "[A]\n"
    "x=1\n"
    "; note\n";

// Lines ended by a lone CR, as some editors save them, and a file that mixes
// all three line ends.
constexpr char kCrOnly[] =
    "[A]\r"
    "x=1\r"
    "; note\r"
    "[B]\r"
    "y=2\r";
// Section A's header ends in CR, x=1 in LF, B's header in CRLF and y=2 in CR.
constexpr char kMixed[] = "[A]\rx=1\n[B]\r\ny=2\r";

enum class Op { Read, ReadInt, Write, Delete, Erase };

struct ProfileCase {
  const char* name;
  const char* fixture;  // the file before; nullptr: there is none
  Op op;
  const char* section;
  const char* key;
  const char* value;     // the default of a read, the value of a write
  const char* expected;  // the read result, or "true"/"false"
  const char* file;      // the file after; nullptr: as before
};

// Removes the first occurrence of line; the text must contain it, because erase at npos throws
// std::out_of_range.
std::string Without(std::string text, const std::string& line) {
  return text.erase(text.find(line), line.size());
}

// Inserts line just before the first occurrence of before.
std::string Inserted(std::string text, const std::string& before, const std::string& line) {
  return text.insert(text.find(before), line);
}

}  // namespace

void ExpectProfileConformance(const ProfileAccess& access) {
  const std::string settings = kSettings;
  // Removing Size=14 and inserting Size=16 in front of Banner= rebuilds the fixture with that one
  // value changed in place.
  const std::string sizeChanged =
      Inserted(Without(settings, "Size=14\r\n"), "Banner=", "Size=16\r\n");
  const std::string dupChanged =
      Inserted(Without(settings, "Dup=first\r\n"), "Dup=second", "Dup=new\r\n");
  // The new key goes after Dup=second, the section's last key, and ahead of the comment and blank
  // line that close the section.
  const std::string keyAppended = Inserted(settings, "; colours follow", "NewKey=1\r\n");
  const std::string sectionAppended = settings + "[Time]\r\nShift=-60\r\n";
  // Removing only "255,0,0" leaves "Clock=\r\n".
  const std::string emptyValue = Without(settings, "255,0,0");
  const std::string sizeDeleted = Without(settings, "Size=14\r\n");
  const std::string dupDeleted = Without(Without(settings, "Dup=first\r\n"), "Dup=second\r\n");
  // Erasing Display also removes its trailing comment and blank line, leaving only the file's
  // first comment and the Colors section.
  const std::string displayErased = "; Zelvix settings\r\n[Colors]\r\nClock=255,0,0\r\n";
  // Texts are read with a 1024-byte buffer: at most 1023 characters.
  const std::string longText(kLongTextSize, 'x');
  const std::string longValue = "[Display]\r\nBanner=" + longText + "\r\n";
  const std::string cutText = longText.substr(0, kReadLimit);

  // For writes, deletes and erases the expected result is the returned bool spelled "true" or
  // "false"; a null file means the fixture should be left as it was.
  const ProfileCase cases[] = {
      {"section and key ignore case; value trimmed, quotes removed", kSettings, Op::Read, "display",
       "FONT", "def", "Times New Roman", nullptr},
      {"single quotes removed", kSettings, Op::Read, "Display", "Quoted", "", "single", nullptr},
      {"an unmatched quote stays", kSettings, Op::Read, "Display", "Odd", "", "\"x", nullptr},
      {"empty value is not the default", kSettings, Op::Read, "Display", "Banner", "dflt", "",
       nullptr},
      {"missing key: default without trailing blanks", kSettings, Op::Read, "Display", "Nope",
       "  dflt  ", "  dflt", nullptr},
      {"missing section: default", kSettings, Op::Read, "Nope", "Font", "dflt", "dflt", nullptr},
      {"missing file: default, no file made", nullptr, Op::Read, "Display", "Font", "dflt", "dflt",
       nullptr},
      {"over-long value cut to 1023 characters", longValue.c_str(), Op::Read, "Display", "Banner",
       "", cutText.c_str(), nullptr},
      {"over-long default cut to 1023 characters", kSettings, Op::Read, "Display", "Nope",
       longText.c_str(), cutText.c_str(), nullptr},
      {"duplicate key: the first is read", kSettings, Op::Read, "Display", "Dup", "", "first",
       nullptr},
      {"integer", kSettings, Op::ReadInt, "Display", "Size", "5", "14", nullptr},
      {"integer from leading digits", kSettings, Op::ReadInt, "Display", "Width", "5", "12",
       nullptr},
      {"negative integer", kSettings, Op::ReadInt, "Display", "Neg", "5", "-42", nullptr},
      {"no digits: default", kSettings, Op::ReadInt, "Display", "Bad", "5", "5", nullptr},
      {"empty integer: default", kSettings, Op::ReadInt, "Display", "Banner", "5", "5", nullptr},
      {"missing integer: default", kSettings, Op::ReadInt, "Display", "Nope", "5", "5", nullptr},
      {"write changes the key in place, the file's spelling stays", kSettings, Op::Write, "DISPLAY",
       "size", "16", "true", sizeChanged.c_str()},
      {"write changes the first of duplicate keys", kSettings, Op::Write, "Display", "DUP", "new",
       "true", dupChanged.c_str()},
      {"new key after the section's last key", kSettings, Op::Write, "Display", "NewKey", "1",
       "true", keyAppended.c_str()},
      {"new section at the end of the file", kSettings, Op::Write, "Time", "Shift", "-60", "true",
       sectionAppended.c_str()},
      {"empty value written as key=", kSettings, Op::Write, "Colors", "Clock", "", "true",
       emptyValue.c_str()},
      {"write to a missing file makes it", nullptr, Op::Write, "S", "K", "V", "true",
       "[S]\r\nK=V\r\n"},
      {"CR in a value refused", kSettings, Op::Write, "Display", "Size", "1\r[Evil]", "false",
       nullptr},
      {"LF in a key refused", kSettings, Op::Write, "Display", "A\nB", "1", "false", nullptr},
      {"LF in a section refused", kSettings, Op::Write, "New\nSection", "A", "1", "false", nullptr},
      {"CR/LF refused without making a missing file", nullptr, Op::Write, "S", "K", "a\r\nb",
       "false", nullptr},
      {"delete key", kSettings, Op::Delete, "display", "SIZE", "", "true", sizeDeleted.c_str()},
      {"delete removes every duplicate", kSettings, Op::Delete, "Display", "Dup", "", "true",
       dupDeleted.c_str()},
      {"delete of a missing key changes nothing", kSettings, Op::Delete, "Display", "Nope", "",
       "true", nullptr},
      {"delete in a missing file makes none", nullptr, Op::Delete, "Display", "Size", "", "true",
       nullptr},
      {"erase section with its comments and blank lines", kSettings, Op::Erase, "DISPLAY", "", "",
       "true", displayErased.c_str()},
      {"erase of a missing section changes nothing", kSettings, Op::Erase, "Nope", "", "", "true",
       nullptr},
      {"LF file read; rewritten with CRLF, comment kept", kLfOnly, Op::Write, "a", "y", "2", "true",
       "[A]\r\nx=1\r\ny=2\r\n; note\r\n"},
      {"CR file: key read", kCrOnly, Op::Read, "A", "x", "", "1", nullptr},
      {"CR file: key of a later section read", kCrOnly, Op::ReadInt, "b", "Y", "5", "2", nullptr},
      {"CR file: written into its section, rewritten with CRLF", kCrOnly, Op::Write, "B", "z", "3",
       "true", "[A]\r\nx=1\r\n; note\r\n[B]\r\ny=2\r\nz=3\r\n"},
      {"CR file: section erased", kCrOnly, Op::Erase, "A", "", "", "true", "[B]\r\ny=2\r\n"},
      {"mixed line ends: key read", kMixed, Op::Read, "B", "y", "", "2", nullptr},
      {"mixed line ends: key changed in place", kMixed, Op::Write, "A", "x", "9", "true",
       "[A]\r\nx=9\r\n[B]\r\ny=2\r\n"},
  };

  TempDir dir;
  int number = 0;
  for (const ProfileCase& row : cases) {
    // SCOPED_TRACE attaches the case name to every failure reported in this iteration.
    SCOPED_TRACE(row.name);
    // Each case gets its own file, case1.ini, case2.ini and so on, so no case sees another's
    // leftovers; a case without a fixture starts with the file absent.
    const std::string file = dir.path() + "case" + std::to_string(++number) + ".ini";
    if (row.fixture) dir.Write("case" + std::to_string(number) + ".ini", row.fixture);

    std::string result;
    switch (row.op) {
      case Op::Read:
        result = access.readString(row.section, row.key, row.value, file);
        break;
      case Op::ReadInt:
        // Integer defaults are stored as strings in the table and parsed here; the result is
        // printed back so it can be compared as text.
        result =
            std::to_string(access.readInteger(row.section, row.key, std::stoi(row.value), file));
        break;
      case Op::Write:
        result = access.writeString(row.section, row.key, row.value, file) ? "true" : "false";
        break;
      case Op::Delete:
        result = access.deleteKey(row.section, row.key, file) ? "true" : "false";
        break;
      case Op::Erase:
        result = access.eraseSection(row.section, file) ? "true" : "false";
        break;
    }
    EXPECT_EQ(result, row.expected);

    // With no expected file the fixture must be unchanged; with neither, the operation must not
    // have created a file.
    const char* after = row.file ? row.file : row.fixture;
    if (after) {
      EXPECT_EQ(dir.Read("case" + std::to_string(number) + ".ini"), after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

}  // namespace zelvix::testing
