/*
 * Checks the text carriers: tagged ANSI strings, where a leading 0x15 byte marks text holding
 * characters above 0xFF, conversions through code pages chosen by number, the lead-byte table a
 * double-byte code page sets, and the names and message of the control atoms registered at
 * start-up. The lead-byte table and the atoms are shared state, so the tests restore them before
 * they end.
 */
#include "netdata/wide/WideStrings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/messages/WindowMessage.h"

namespace zelvix::netdata {
namespace {

// Lets cases spell out bytes above 0x7F as plain integers; each value is narrowed to char.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes)
    out += char(b);
  return out;
}

TEST(TaggedCarrier, EncodesAndDecodesByTheByteRules) {
  struct Case {
    const char* name;
    std::u16string wide;
    std::string tagged;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"Zelvix 1", "Zelvix 1"},
      {"Windows-1252 range goes through the code page", u"Gr\u00FC\u00DFe",
       Bytes({'G', 'r', 0xFC, 0xDF, 'e'})},
      {"the euro sign is above 0xFF", u"\u20AC", Bytes({0x15, 0xE2, 0x82, 0xAC})},
      {"a character 0x80..0xFF the code page lacks", u"\u0081", Bytes({0x81})},
      {"0x100 takes the tag and two bytes", u"\u0100", Bytes({0x15, 0xC4, 0x80})},
      {"BMP above 0xFF with ASCII and Latin-1", u"a\u00E9\u4E2D",
       Bytes({0x15, 'a', 0xC3, 0xA9, 0xE4, 0xB8, 0xAD})},
      {"a surrogate pair is two three-byte forms", u"\U0001F600",
       Bytes({0x15, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideToTaggedAnsi(c.wide), c.tagged);
    EXPECT_EQ(TaggedAnsiToWide(c.tagged), c.wide);
  }
}

TEST(TaggedCarrier, DecodesAnyTaggedTextAndUntaggedThroughTheCodePage) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string wide;
  };
  // Only a first byte of 0x15 counts as the tag. After it, each byte of a cut-off form or of a
  // four-byte form becomes one U+FFFD, so the four-byte case gives four of them before the 'x'.
  const Case cases[] = {
      {"the tag alone", Bytes({0x15}), u""},
      {"tagged ASCII that no encoder made", Bytes({0x15, 'a', 'b'}), u"ab"},
      {"untagged high bytes", Bytes({0x80, 0xE9}), u"\u20AC\u00E9"},
      {"the tag not first", Bytes({'a', 0x15}), u"a\u0015"},
      {"a cut-off form", Bytes({0x15, 0xE4, 0xB8}), u"\uFFFD\uFFFD"},
      {"a four-byte form", Bytes({0x15, 0xF0, 0x9F, 0x98, 0x80, 'x'}),
       u"\uFFFD\uFFFD\uFFFD\uFFFDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TaggedAnsiToWide(c.bytes), c.wide);
  }
}

TEST(CodePages, MinusOneIsTheDefaultAndUnknownGivesNothing) {
  // Code pages -1 and 0 both give the default, which writes é as 0xE9 and a character it lacks as
  // '?'. A code page the conversions do not know, 437 here, gives an empty result in both
  // directions.
  EXPECT_EQ(WideToAnsiCP(u"\u00E9\u4E2D", -1), WideToAnsiCP(u"\u00E9\u4E2D", 0));
  EXPECT_EQ(WideToAnsiCP(u"\u00E9\u4E2D", -1), Bytes({0xE9, '?'}));
  EXPECT_EQ(AnsiToWideCP(Bytes({0x80}), -1), u"\u20AC");
  EXPECT_EQ(WideToAnsiCP(u"\u4E2D", kCodePageUtf8), Bytes({0xE4, 0xB8, 0xAD}));
  EXPECT_EQ(AnsiToWideCP(Bytes({0xE4, 0xB8, 0xAD}), kCodePageUtf8), u"\u4E2D");
  EXPECT_EQ(WideToAnsiCP(u"abc", 437), "");
  EXPECT_EQ(AnsiToWideCP("abc", 437), u"");
}

TEST(LeadBytes, EmptyForWindows1252AndRightForADoubleByteCodePage) {
  SetAnsiLeadBytes(CodePageLeadBytes(1252));
  EXPECT_TRUE(AnsiLeadBytesEmpty());
  for (int c = 0; c < 256; ++c)
    EXPECT_FALSE(IsAnsiLeadByte(char16_t(c))) << c;

  // For code page 932 the cases bound two ranges, 0x81..0x9F and 0xE0..0xFC. The value 0x181 is
  // not a lead byte, although its low byte 0x81 is.
  SetAnsiLeadBytes(CodePageLeadBytes(932));
  struct Case {
    char16_t c;
    bool lead;
  };
  for (const Case& c :
       {Case{0x80, false}, Case{0x81, true}, Case{0x9F, true}, Case{0xA0, false}, Case{0xDF, false},
        Case{0xE0, true}, Case{0xFC, true}, Case{0xFD, false}, Case{0x181, false}}) {
    EXPECT_EQ(IsAnsiLeadByte(c.c), c.lead) << int(c.c);
  }
  // A pair 0, 0 ends the ranges.
  SetAnsiLeadBytes({{0x81, 0x82}, {0, 0}, {0xA0, 0xA1}});
  EXPECT_TRUE(IsAnsiLeadByte(0x82));
  EXPECT_FALSE(IsAnsiLeadByte(0xA0));
  // Emptying the shared table keeps later tests from seeing these ranges.
  SetAnsiLeadBytes({});
}

TEST(ControlAtoms, NamesAndMessageAsRegistered) {
  // The window name is a prefix and eight upper-case hex digits. The control name puts two
  // eight-digit fields side by side: 0x400000 becomes 00400000 and 0xBEEF becomes 0000BEEF.
  EXPECT_EQ(WindowAtomName(0x1A2B), "ZelvixWnd00001A2B");
  EXPECT_EQ(ControlAtomName(0x400000, 0xBEEF), "ControlOfs004000000000BEEF");

  // Registered when the program started.
  const TControlAtoms& atoms = ControlAtoms();
  EXPECT_EQ(atoms.windowAtomString, WindowAtomName(uint32_t(getpid())));
  EXPECT_EQ(atoms.controlAtomString.rfind("ControlOfs", 0), 0u);
  EXPECT_EQ(GlobalGetAtomName(atoms.windowAtom), atoms.windowAtomString);
  EXPECT_EQ(GlobalGetAtomName(atoms.controlAtom), atoms.controlAtomString);
  EXPECT_EQ(atoms.controlInstanceMsg, platform::RegisterWindowMessage(atoms.controlAtomString));
  EXPECT_EQ(ControlInstanceMsg(), atoms.controlInstanceMsg);
  const uint16_t windowAtom = atoms.windowAtom;
  const uint16_t controlAtom = atoms.controlAtom;

  // Unregistering empties both names and deletes both atoms, so the saved numbers no longer name
  // anything.
  UnregisterControlAtoms();
  EXPECT_EQ(ControlAtoms().windowAtomString, "");
  EXPECT_EQ(ControlAtoms().controlAtomString, "");
  EXPECT_EQ(GlobalGetAtomName(windowAtom), "");
  EXPECT_EQ(GlobalGetAtomName(controlAtom), "");
  // The message keeps its number: it is registered by name.
  RegisterControlAtoms();
  EXPECT_EQ(ControlInstanceMsg(),
            platform::RegisterWindowMessage(ControlAtoms().controlAtomString));
}

TEST(ControlAtoms, AtomTableCountsReferences) {
  // Name atoms are numbered from 0xC000 up. Adding a name that differs only in case returns the
  // same atom and counts one more reference, so the first delete keeps the name and the second
  // removes it. An empty name gets 0.
  const uint16_t atom = GlobalAddAtom("SomeName");
  EXPECT_GE(atom, 0xC000);
  EXPECT_EQ(GlobalAddAtom("SOMENAME"), atom);
  GlobalDeleteAtom(atom);
  EXPECT_EQ(GlobalGetAtomName(atom), "SomeName");
  GlobalDeleteAtom(atom);
  EXPECT_EQ(GlobalGetAtomName(atom), "");
  EXPECT_EQ(GlobalAddAtom(""), 0);
}

}  // namespace
}  // namespace zelvix::netdata
