/*
 * Tests the parameter-text helpers on texts made of NAME=value tokens, where a value is bare,
 * quoted with doubled quotes and #code bytes, or nested in parentheses. Table tests fix the exact
 * rules for quoting, lookup, integer parsing, presence, removal and replacement. Random round
 * trips check that every reader gets back what QuoteParam or QuoteParamEx writes, both at top
 * level and nested. Switch tests run the same cases on an explicit argument list and on the
 * process arguments set through a test hook. Registry fixtures build a key of mixed value types
 * and subkeys, then check the text RegKeyToParams makes from it, including while another thread
 * changes the key.
 */
#include "common/params/Params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/TextUtils.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {
namespace {

using std::string_literals::operator""s;

// Every row goes through QuoteParamEx. A value stays bare unless it is empty or holds a blank,
// quote, parenthesis or control byte. Otherwise it is quoted with inner quotes doubled, and each
// control byte goes outside the quotes as #code. For example "a\tb" closes the quote before the
// tab, writes #9, then reopens: "a"#9"b".
TEST(QuoteParam, WritesBareQuotedOrEmptyValues) {
  struct Row {
    const char* name;
    std::string value;
    bool trim;
    std::string expected;
  };
  const Row rows[] = {
      {"empty", "", true, R"("")"},
      {"blanks only", "   ", true, R"("")"},
      {"empty untrimmed", "", false, R"("")"},
      {"bare", "abc", true, "abc"},
      {"trimmed to bare", " \t abc \r\n", true, "abc"},
      {"high bytes and hash stay bare", "\xE9\x7F\xFF#5=", true, "\xE9\x7F\xFF#5="},
      {"blank", "a b", true, R"("a b")"},
      {"quote doubled", R"(a"b)", true, R"("a""b")"},
      {"parentheses", "(x)", true, R"~("(x)")~"},
      {"tab between", "a\tb", true, R"("a"#9"b")"},
      {"leading control",
       "\x01"
       "a",
       false, R"(""#1"a")"},
      {"trailing controls leave the quote closed", "a\x01\x1F", false, R"("a"#1#31)"},
      {"control then quote", "\t\"", false, R"(""#9"""")"},
      {"nul", "a\0b"s, true, R"("a"#0"b")"},
      {"untrimmed blanks", " a ", false, R"(" a ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QuoteParamEx(row.value, row.trim), row.expected);
    // QuoteParam trims, as the "trimmed to bare" row shows, so only rows with trim set are also
    // checked against it.
    if (row.trim) {
      EXPECT_EQ(QuoteParam(row.value), row.expected);
    }
  }
}

// ParamTokens must agree with GetParamDef. The texts include a repeated name, a quoted name, an
// unnamed parenthesized token and unbalanced parentheses.
TEST(ParamTokens, GiveWhatGetParamDefGivesForEachName) {
  const std::string texts[] = {
      R"(A=1 b=(X=(Y=2) Z=3) C="q ""r"" s" D= E)",
      R"("x y"=1 F=2 (G=3) H=4)",
      "A=1\r\nA=2 \"I=5\" J=(K=\"(\" L=6) M=7",
      R"(N="a"#9"b" O=(unbalanced P=8)",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<TParamToken> tokens = ParamTokens(text);
    ASSERT_FALSE(tokens.empty());
    for (const TParamToken& token : tokens) {
      // Tokens are compared by address with the first token whose name matches without regard to
      // case. That picks out the token that GetParamDef returns.
      if (&token != &*std::find_if(tokens.begin(), tokens.end(), [&](const TParamToken& t) {
            return platform::AnsiSameText(t.name, token.name);
          }))
        continue;  // a lookup finds the first of a name
      SCOPED_TRACE(token.name);
      EXPECT_EQ(token.value, GetParamDef(text, token.name, "absent"));
    }
    // Each name is present in some texts and absent from others. A default that no value equals
    // lets absence be told apart from an empty value.
    for (const char* name : {"A", "C", "F", "H", "M", "N", "P"}) {
      const bool listed = std::any_of(tokens.begin(), tokens.end(), [&](const TParamToken& t) {
        return platform::AnsiSameText(t.name, name);
      });
      EXPECT_EQ(listed, GetParamDef(text, name, "<absent>") != "<absent>") << name;
    }
  }
}

// Blanks, CR and LF separate tokens, but a tab does not, so in "A=1\tB=2" A gets "1\tB=2" and B is
// never a token. Outside quotes, #code appends the code's lowest byte: 300 is 256 + 44, so the
// value is ','. A # with no digits appends a NUL. Bare values are never decoded.
TEST(GetParamDef, ReadsTheFirstTopLevelToken) {
  struct Row {
    const char* name;
    std::string text;
    std::string key;
    std::string expected;
  };
  const Row rows[] = {
      {"first occurrence wins", "A=1 B=2 A=3", "A", "1"},
      {"nested tokens are not matched", "B=(A=1 C=2) A=5", "A", "5"},
      {"nested value without parentheses", "B=(A=1 C=2) A=5", "B", "A=1 C=2"},
      {"blank inside quotes", R"(X="a b" Y=2)", "X", "a b"},
      {"token after a quoted value", R"(X="a b" Y=2)", "Y", "2"},
      {"tab does not separate", "A=1\tB=2", "A", "1\tB=2"},
      {"no token after a tab", "A=1\tB=2", "B", "<default>"},
      {"carriage return and line feed separate", "A=1\r\nB=2", "B", "2"},
      {"absent", "A=1", "C", "<default>"},
      {"prefix of a longer name", "AX=1", "A", "<default>"},
      {"bare name", "A B=1", "A", "<default>"},
      {"empty at the end", "A=", "A", ""},
      {"empty before a separator", "A= B=1", "A", ""},
      {"empty quotes", R"(A="" B=1)", "A", ""},
      {"name case ignored", "a=1", "A", "1"},
      {"accented name case ignored", "\xE9t\xE9=1", "\xC9T\xC9", "1"},
      {"doubled quote", R"(A="x""y")", "A", R"(x"y)"},
      {"trailing code without closing quote", R"(A="a"#9 B=1)", "A", "a\t"},
      {"code keeps the lowest eight bits", R"(A=""#300)", "A", ","},
      {"code without digits", R"(A=""#"b")", "A", "\0b"s},
      {"hash inside quotes is literal", R"(A="#65")", "A", "#65"},
      {"bare value is not decoded", "A=#65", "A", "#65"},
      {"parenthesis inside quotes in a nested value", R"~(B=(A="x)" C=1) A=7)~", "B",
       R"~(A="x)" C=1)~"},
      {"quoted parenthesis does not nest", R"~(B=(A="x)" C=1) A=7)~", "A", "7"},
      {"closing parenthesis at depth 0 is ordinary", "x=) A=1", "A", "1"},
      {"closing parenthesis starts a token", ")A=1", "A", "<default>"},
      {"lone parenthesis", "A=(", "A", "("},
      {"lone quote", R"(A=")", "A", R"(")"},
      {"value keeps equals signs", "A=b=c", "A", "b=c"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GetParamDef(row.text, row.key, "<default>"), row.expected);
  }
  // GetParam works like GetParamDef with an empty default, so an absent name and an empty value
  // read the same.
  EXPECT_EQ(GetParam("A=1", "B"), "");
}

// The reader takes an optional sign, then decimal digits or $ with hex digits. Hex is read as 32
// bits, so $FFFFFFFF wraps to -1, while $100000000 has more than 32 bits and gives the default.
// Any blank, extra character or decimal point also gives the default.
TEST(GetParamInt, ReadsDecimalAndHexOrGivesTheDefault) {
  struct Row {
    const char* name;
    std::string text;
    int expected;
  };
  const Row rows[] = {
      {"decimal", "N=42", 42},
      {"negative", "N=-7", -7},
      {"plus sign", "N=+7", 7},
      {"hex", "N=$1F", 31},
      {"hex lower case", "N=$ff", 255},
      {"hex wraps to negative", "N=$FFFFFFFF", -1},
      {"negative hex", "N=-$10", -16},
      {"quoted number", R"(N="5")", 5},
      {"largest", "N=2147483647", 2147483647},
      {"smallest", "N=-2147483648", -2147483647 - 1},
      {"decimal out of range", "N=2147483648", -99},
      {"hex out of range", "N=$100000000", -99},
      {"empty", "N=", -99},
      {"absent", "M=5", -99},
      {"not a number", "N=abc", -99},
      {"trailing junk", "N=12x", -99},
      {"blanks around", R"(N=" 12")", -99},
      {"dollar alone", "N=$", -99},
      {"sign alone", "N=-", -99},
      {"decimal point", "N=1.5", -99},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The lower-case "n" finds "N", and both readers must give the same result on every row.
    EXPECT_EQ(GetParamInt(row.text, "n", -99), row.expected);
    EXPECT_EQ(ParamIntValue(row.text, "n", -99), row.expected);
  }
}

// A bare name counts. A tab ends the name ("A\tB"), even though a tab does not end a value.
TEST(HasParam, FindsTopLevelTokensOfTheName) {
  struct Row {
    const char* name;
    std::string text;
    bool expected;
  };
  const Row rows[] = {
      {"longer name", "AX=1", false},
      {"bare name", "B=1 A", true},
      {"with value", "B=1 A=1", true},
      {"case ignored", "a=1", true},
      {"followed by a tab", "A\tB", true},
      {"nested only", "B=(A=1)", false},
      {"inside quotes only", R"(X="A=1")", false},
      {"as a value", "X=A", false},
      {"empty text", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HasParam(row.text, "A"), row.expected);
  }
}

// A removed token takes its first following separator with it, and the result is trimmed at both
// ends. For example "A=1\r\nB=2\r\nC=3" loses "B=2\r", which leaves "A=1\r\n\nC=3". After a tab,
// "B" is part of A's value, so nothing is removed.
TEST(RemoveParams, DropsWholeTopLevelTokens) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> names;
    std::string expected;
  };
  const Row rows[] = {
      {"names and nested value", "A=1 AX=2 B=(x y) C", {"A", "B"}, "AX=2 C"},
      {"bare name at the end", "A=1 AX=2 B=(x y) C", {"C"}, "A=1 AX=2 B=(x y)"},
      {"every occurrence", "A=1 B=2 a=3", {"A"}, "B=2"},
      {"adjacent tokens", "A=1 A=2 B", {"A"}, "B"},
      {"quoted value with blanks", R"(A="x y" B=1)", {"A"}, "B=1"},
      {"nested tokens stay", "B=(A=1) A=2", {"A"}, "B=(A=1)"},
      {"nothing to remove, trimmed", "  A=1  B=2 ", {"C"}, "A=1  B=2"},
      {"everything", "A=1 B=2", {"B", "A"}, ""},
      {"tab joins the token", "A=1\tB=2 C=3", {"B"}, "A=1\tB=2 C=3"},
      // Only the first separator after a token goes with it.
      {"line breaks", "A=1\r\nB=2\r\nC=3", {"B"}, "A=1\r\n\nC=3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RemoveParams(row.text, row.names), row.expected);
  }
  // The one-name form matches without regard to case and leaves the longer name AX.
  EXPECT_EQ(RemoveParam("A=1 AX=2", "a"), "AX=2");
}

// Every token of the name is dropped, and name=value is appended as the caller spelled it ("id",
// not "ID"). The value is not quoted for the caller. Nested tokens of the name are kept.
TEST(SetParam, ReplacesTheTokenAtTheEnd) {
  EXPECT_EQ(SetParam("ID=5 K=1", "id", "7"), "K=1 id=7");
  EXPECT_EQ(SetParam("", "A", "1"), "A=1");
  EXPECT_EQ(SetParam("A=1", "B", R"("x y")"), R"(A=1 B="x y")");
  EXPECT_EQ(SetParamStr("B=(A=1) A=2", "A", "3"), "B=(A=1) A=3");
}

// Values of every sort: control codes, quotes, parentheses, blanks, "#" with
// digits, and bytes above 127.
class ValueGenerator {
 public:
  explicit ValueGenerator(uint32_t seed) : random_(seed) {}

  // The length is drawn from 0 to maxLength inclusive, so empty values also occur. Each byte
  // comes, with equal odds, from the special set, any byte, a digit or a lower-case letter.
  std::string Any(size_t maxLength) {
    // NUL is added as its own string, because inside the literal it would end the text.
    static const std::string kSpecial = "\"()# =\t\r\n\x01\x1F" + std::string(1, '\0');
    std::string value;
    const size_t length = random_() % (maxLength + 1);
    for (size_t i = 0; i < length; ++i) {
      switch (random_() % 4) {
        case 0:
          value += kSpecial[random_() % kSpecial.size()];
          break;
        case 1:
          value += static_cast<char>(random_() % 256);
          break;
        case 2:
          value += static_cast<char>('0' + random_() % 10);
          break;
        default:
          value += static_cast<char>('a' + random_() % 26);
      }
    }
    return value;
  }

  // First and last character above the blank, as QuoteParam keeps them.
  std::string Trimmed(size_t maxLength) {
    // Printable edge bytes make sure QuoteParam's trimming leaves the value unchanged.
    std::string value = Printable() + Any(maxLength);
    // With the size check, a value can still be just one character when Any returned nothing.
    if (value.size() > 1) value += Printable();
    return value;
  }

 private:
  char Printable() {
    static const std::string kEdges = "\"()#a9=\xE9\xFF\x7F\x80";
    return kEdges[random_() % kEdges.size()];
  }

  // Each test seeds the generator with a fixed number, so every run sees the same values.
  std::mt19937 random_;
};

// Each round checks one value in several places: alone, among other tokens with a CRLF separator,
// two levels deep in parentheses, after a neighbour is removed, and after SetParam replaces the
// enclosing token.
TEST(ParamText, QuotedValuesReadBackEverywhere) {
  ValueGenerator generator(1101);
  for (int round = 0; round < 3000; ++round) {
    const std::string value = generator.Trimmed(12);
    const std::string other = generator.Trimmed(6);
    const std::string quoted = QuoteParam(value);
    const std::string otherQuoted = QuoteParam(other);
    SCOPED_TRACE("value written as " + quoted);

    ASSERT_EQ(GetParamDef("N=" + quoted, "N", "<default>"), value);

    const std::string text = "A=1 N=" + quoted + "\r\nB=" + otherQuoted + " C";
    ASSERT_EQ(GetParam(text, "N"), value);
    ASSERT_EQ(GetParam(text, "B"), other);
    ASSERT_TRUE(HasParam(text, "C"));

    // The inner N and B can only be reached through X and M. The outer N=outer must not be hidden
    // by the nested N.
    const std::string nested = "X=(N=" + quoted + " M=(B=" + otherQuoted + ")) N=outer";
    ASSERT_EQ(GetParam(GetParam(nested, "X"), "N"), value);
    ASSERT_EQ(GetParam(GetParam(GetParam(nested, "X"), "M"), "B"), other);
    ASSERT_EQ(GetParam(nested, "N"), "outer");

    const std::string removed = RemoveParam(text, "N");
    ASSERT_FALSE(HasParam(removed, "N"));
    ASSERT_EQ(GetParam(removed, "B"), other);
    ASSERT_TRUE(HasParam(removed, "C"));

    // SetParam is given text that is already quoted, so reading X back must undo that quoting.
    const std::string replaced = SetParam(nested, "X", otherQuoted);
    ASSERT_EQ(GetParam(replaced, "X"), other);
    ASSERT_EQ(GetParam(replaced, "N"), "outer");
  }
}

// These values may start or end with blanks or NULs, so QuoteParamEx is told not to trim.
TEST(ParamText, UntrimmedValuesReadBack) {
  ValueGenerator generator(1102);
  for (int round = 0; round < 3000; ++round) {
    const std::string value = generator.Any(10);
    const std::string quoted = QuoteParamEx(value, false);
    SCOPED_TRACE("value written as " + quoted);
    ASSERT_EQ(GetParamDef("A=1 N=" + quoted + " B=2", "N", "<default>"), value);
  }
}

// IsSwitch is true only for a bare /NAME. GetSwitch gives the first argument whose name matches,
// without its slash. The value is what follows the first ':' or '=' ("/name:a=b" gives "a=b").
// Case folds for ASCII letters only, and only the first matching argument counts.
TEST(Switches, MatchNameAndForm) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;  // after the program
    const char* switchName;
    bool isSwitch;
    std::string getSwitch;
    std::string value;
  };
  const Row rows[] = {
      {"flag", {"/DEBUG"}, "DEBUG", true, "DEBUG", "<default>"},
      {"flag in lower case", {"/debug"}, "Debug", true, "debug", "<default>"},
      {"valued with equals", {"/DEBUG=3"}, "DEBUG", false, "DEBUG=3", "3"},
      {"longer name", {"/DEBUGLOG"}, "DEBUG", false, "", "<default>"},
      {"empty value", {"/NAME="}, "NAME", false, "NAME=", ""},
      {"longer name again", {"/NAMEX"}, "NAME", false, "", "<default>"},
      {"colon then equals", {"/name:a=b"}, "NAME", false, "name:a=b", "a=b"},
      {"path value",
       {R"(/INI=C:\Zelvix\a.ini)"},
       "INI",
       false,
       "INI=C:\\Zelvix\\a.ini",
       R"(C:\Zelvix\a.ini)"},
      {"first valued argument wins",
       {"/X", "/DEBUG=1", "/DEBUG=2"},
       "DEBUG",
       false,
       "DEBUG=1",
       "1"},
      {"first argument decides the value",
       {"/DEBUG", "/DEBUG=3"},
       "DEBUG",
       true,
       "DEBUG",
       "<default>"},
      {"no slash", {"DEBUG", "-DEBUG"}, "DEBUG", false, "", "<default>"},
      {"only ascii letters fold", {"/\xE9"}, "\xC9", false, "", "<default>"},
      {"no arguments", {}, "DEBUG", false, "", "<default>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The list always starts with "/DEBUG=program", yet the "no arguments" row expects no DEBUG,
    // so that first element must never match.
    std::vector<std::string> arguments = {"/DEBUG=program"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    EXPECT_EQ(IsSwitch(row.switchName, arguments), row.isSwitch);
    EXPECT_EQ(GetSwitch(row.switchName, arguments), row.getSwitch);
    EXPECT_EQ(GetSwitchValue(row.switchName, "<default>", arguments), row.value);

    platform::SetProgramArgumentsForTesting(arguments);
    EXPECT_EQ(IsSwitch(row.switchName), row.isSwitch);
    EXPECT_EQ(GetSwitch(row.switchName), row.getSwitch);
    EXPECT_EQ(GetSwitchValue(row.switchName, "<default>"), row.value);
  }
  platform::SetProgramArgumentsForTesting({});
}

TEST(Switches, ReadAHostCommandLine) {
  // SplitCommandLine removes the quotes around the argument that holds blanks, and RECT's value
  // follows a colon.
  const auto arguments =
      platform::SplitCommandLine(R"(host.exe "/INI=C:\My Files\a.ini" /RECT:0,0,640,480)");
  EXPECT_EQ(GetSwitchValue("ini", "", arguments), R"(C:\My Files\a.ini)");
  EXPECT_EQ(GetSwitchValue("RECT", "", arguments), "0,0,640,480");
}

class RegKeyToParamsTest : public ::testing::Test {
 protected:
  // The key path begins with a backslash, so OpenKey with it is absolute. "Beta\\Gamma" opens
  // below whichever key is current.
  static constexpr const char* kKey = "\\Software\\Tolvane\\ParamsTest";

  // The store file is written directly to hold a value of a raw type that the text has no form
  // for. The values of every other kind are then written through TRegistry.
  void SetUp() override {
    // A type that the text has no form for, left in the store as another
    // program would leave it.
    std::ofstream(platform::RegistryFilePath(platform::RegRoot::CurrentUser), std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Tolvane\\ParamsTest]\r\n"
           "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n";
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    reg.WriteString("Name", " a \"b\" ");
    reg.WriteExpandString("Path", "%WINDIR%\\x.ini");
    reg.WriteInteger("Count", -5);
    // Doubles are stored as their 8 raw bytes. The 3-byte Short and the Quad value are missing
    // from the expected text.
    reg.WriteBinaryData("Ratio", DoubleBytes(1.5));
    reg.WriteBinaryData("Tenth", DoubleBytes(0.1));
    reg.WriteBinaryData("Third", DoubleBytes(1.0 / 3));
    reg.WriteBinaryData("Big", DoubleBytes(1e20));
    reg.WriteBinaryData("Short", {1, 2, 3});
    reg.WriteString("Empty", "");
    ASSERT_TRUE(reg.OpenKey("Beta\\Gamma", true));
    reg.WriteInteger("Z", 2);
    ASSERT_TRUE(reg.OpenKey(std::string(kKey) + "\\alpha", true));
    reg.WriteString("X", "1");
    // Delta is created with nothing in it, so it shows up as Delta=().
    ASSERT_TRUE(reg.OpenKey(std::string(kKey) + "\\Delta", true));
  }

  // Deleting the whole key means each test starts from what SetUp writes.
  void TearDown() override {
    platform::TRegistry reg;
    reg.DeleteKey(kKey);
  }

  static std::vector<uint8_t> DoubleBytes(double value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
  }
};

// Values appear in the order they were written. Subkeys are sorted without regard to case: alpha,
// Beta, Delta. The expand string is not expanded, the name's outer blanks are trimmed, and a third
// is written to 15 significant digits. The reader must end up back at kKey.
TEST_F(RegKeyToParamsTest, WritesValuesAndNestedSubkeys) {
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  ASSERT_EQ(reg.GetRawType("Quad"), 11u);
  const std::string text = RegKeyToParams(reg);
  EXPECT_EQ(text, R"(Name="a ""b""" Path=%WINDIR%\x.ini Count=-5 Ratio=1.5 Tenth=0.1 )"
                  R"(Third=0.333333333333333 Big=1e+20 Empty="" alpha=(X=1) Beta=(Gamma=(Z=2)) )"
                  R"(Delta=())");
  EXPECT_EQ(reg.CurrentPath(), kKey);

  EXPECT_EQ(GetParam(text, "NAME"), R"(a "b")");
  EXPECT_EQ(GetParamInt(GetParam(GetParam(text, "beta"), "gamma"), "z", 0), 2);
}

// Each finite number must read back to within 1e-14 of its size. For the denormal that tolerance
// underflows to 0, and for -0.0 it is 0, so both must read back exactly. Infinities and NaN are
// left out.
TEST_F(RegKeyToParamsTest, NumbersAreWrittenAsTheReaderReadsThem) {
  struct Row {
    const char* name;
    double value;
    bool written;
  };
  const Row rows[] = {
      {"Huge", 1e15, true},
      {"Max", std::numeric_limits<double>::max(), true},
      {"Tiny", 1e-300, true},
      {"Denormal", std::numeric_limits<double>::denorm_min(), true},
      {"NegZero", -0.0, true},
      {"Plain", -123456.789, true},
      {"Inf", std::numeric_limits<double>::infinity(), false},
      {"NegInf", -std::numeric_limits<double>::infinity(), false},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
  };
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(std::string(kKey) + "\\Numbers", true));
  for (const Row& row : rows)
    reg.WriteBinaryData(row.name, DoubleBytes(row.value));
  const std::string text = RegKeyToParams(reg);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(HasParam(text, row.name), row.written) << text;
    if (!row.written) continue;
    // The default of 42 cannot pass the check for any row, so an unreadable number fails.
    const double read = StrToFloatDef(GetParam(text, row.name), 42.0);
    EXPECT_NEAR(read, row.value, std::abs(row.value) * 1e-14) << GetParam(text, row.name);
  }
}

// Another program changes the key while it is turned into text: a value that
// vanishes or changes its type after the listing, and a subkey that is gone
// before it is opened, are left out, and the rest comes through.
TEST_F(RegKeyToParamsTest, KeyChangingWhileReadIsReadWhole) {
  // The changer thread cycles through four steps. It writes Flip as a string, deletes Flip and
  // Beta, writes Flip as an integer and creates Beta\\Gamma again, and writes Flip as a double. If
  // an open fails, it retries.
  constexpr int kReads = 300;
  std::atomic<bool> done = false;
  std::thread changer([&] {
    platform::TRegistry other;
    for (int round = 0; !done; ++round) {
      if (!other.OpenKey(kKey, false)) continue;
      switch (round % 4) {
        case 0:
          other.WriteString("Flip", "text");
          break;
        case 1:
          other.DeleteValue("Flip");
          other.DeleteKey("Beta");
          break;
        case 2:
          other.WriteInteger("Flip", 7);
          other.OpenKey("Beta\\Gamma", true);
          break;
        default:
          other.WriteBinaryData("Flip", DoubleBytes(2.5));
          break;
      }
    }
  });
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  int failures = 0;
  for (int i = 0; i < kReads; ++i) {
    std::string text;
    // An exception stops the reads and is counted as a failure.
    try {
      text = RegKeyToParams(reg);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      break;
    }
    const std::string flip = GetParam(text, "Flip");
    // Values that never change must always come through, Flip must be absent or one of its four
    // forms, and the reader's current key must stay put.
    if (GetParam(text, "Name") != R"(a "b")" || GetParam(text, "alpha") != "X=1" ||
        !(flip.empty() || flip == "text" || flip == "7" || flip == "2.5") ||
        reg.CurrentPath() != kKey)
      ++failures;
  }
  // The thread is stopped and joined before any check, so it never runs while TearDown deletes the
  // key.
  done = true;
  changer.join();
  EXPECT_EQ(failures, 0);
}

// A key with no values and no subkeys gives empty text and leaves the reader's path unchanged.
TEST_F(RegKeyToParamsTest, EmptyKeyGivesEmptyText) {
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kKey) + "\\Delta"));
  EXPECT_EQ(RegKeyToParams(reg), "");
  EXPECT_EQ(reg.CurrentPath(), std::string(kKey) + "\\Delta");
}

}  // namespace
}  // namespace zelvix::common
