// The settings files "zelvix*.ini": the one definition of their sections and
// keys for the applet, the viewer and the client, the applet's defaults, and
// the value forms (colour text, rectangle text, font style) as the applet
// reads and writes them.
//
// The viewer reads colour texts with its own rules (cellpaint/ColorText.h);
// values written here read the same with both.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/Profile.h"

namespace zelvix::common {

// ---- Sections -------------------------------------------------------------

inline constexpr std::string_view kSectionDisplay = "Display";
inline constexpr std::string_view kSectionTime = "Time";
inline constexpr std::string_view kSectionID = "ID";
inline constexpr std::string_view kSectionDatabase = "Database";
inline constexpr std::string_view kSectionClient = "Client";
inline constexpr std::string_view kSectionMessages = "Messages";
inline constexpr std::string_view kSectionChannels = "Channels";
inline constexpr std::string_view kSectionColors = "Colors";
// Numbered sections: "Message1".."Message<Count>", "Channel1".., "Program0".."Program10".
inline constexpr std::string_view kSectionMessagePrefix = "Message";
inline constexpr std::string_view kSectionChannelPrefix = "Channel";
inline constexpr std::string_view kSectionProgramPrefix = "Program";

std::string MessageSection(int number);
std::string ChannelSection(int number);

// ---- Keys -----------------------------------------------------------------
// One constant per key name; names shared by several sections ("Channel",
// "Count", "Flags", "ID", "Path", "Shift", ...) appear once.

// [Display]
inline constexpr std::string_view kKeyBanner = "Banner";
inline constexpr std::string_view kKeyArea = "Area";
inline constexpr std::string_view kKeyRect = "Rect";
inline constexpr std::string_view kKeyGMTMode = "GMTMode";
inline constexpr std::string_view kKeyPauseType = "PauseType";
inline constexpr std::string_view kKeyScreenPause = "ScreenPause";
inline constexpr std::string_view kKeyScreenBreak = "ScreenBreak";
inline constexpr std::string_view kKeySortChannels = "SortChannels";
inline constexpr std::string_view kKeyWidth = "Width";
inline constexpr std::string_view kKeyHeight = "Height";
inline constexpr std::string_view kKeyBlocks = "Blocks";
inline constexpr std::string_view kKeyBevel = "Bevel";
inline constexpr std::string_view kKeyChannelWidth = "ChannelWidth";
inline constexpr std::string_view kKeySpeed = "Speed";
inline constexpr std::string_view kKeyMaxScroll = "MaxScroll";
inline constexpr std::string_view kKeyFont = "Font";
inline constexpr std::string_view kKeySize = "Size";
inline constexpr std::string_view kKeyNotes = "Notes";
inline constexpr std::string_view kKeyChannel = "Channel";  // also [Channel<n>]
inline constexpr std::string_view kKeyMessage = "Message";
inline constexpr std::string_view kKeyAntiAlias = "AntiAlias";
inline constexpr std::string_view kKeyAlwaysTimeBar = "AlwaysTimeBar";
inline constexpr std::string_view kKeyProgramMethod = "ProgramMethod";
inline constexpr std::string_view kKeyPreTime = "PreTime";
inline constexpr std::string_view kKeyNotesLines = "NotesLines";
inline constexpr std::string_view kKeyMinProgram = "MinProgram";
inline constexpr std::string_view kKeyShortTextOption = "ShortTextOption";
inline constexpr std::string_view kKeyThreadClass = "ThreadClass";
inline constexpr std::string_view kKeyThreadPriority = "ThreadPriority";

// [Time], [Channel<n>]
inline constexpr std::string_view kKeyShift = "Shift";

// [ID]; also [Channel<n>] ID
inline constexpr std::string_view kKeyID = "ID";
inline constexpr std::string_view kKeyPassword = "Password";
inline constexpr std::string_view kKeyDivide = "Divide";
inline constexpr std::string_view kKeyFull = "Full";
inline constexpr std::string_view kKeyPartial = "Partial";

// [Database]; Path also [Client]
inline constexpr std::string_view kKeyMethod = "Method";
inline constexpr std::string_view kKeyPath = "Path";
inline constexpr std::string_view kKeyAlias = "Alias";

// [Client]
inline constexpr std::string_view kKeyChannels = "Channels";

// [Messages], [Channels], [Program<n>]
inline constexpr std::string_view kKeyCount = "Count";
inline constexpr std::string_view kKeyMax = "Max";
inline constexpr std::string_view kKeyRandom = "Random";

// [Message<n>], [Channel<n>]
inline constexpr std::string_view kKeyText = "Text";
inline constexpr std::string_view kKeyFlags = "Flags";
inline constexpr std::string_view kKeyColor = "Color";
inline constexpr std::string_view kKeyOutline = "Outline";
inline constexpr std::string_view kKeyFontName = "FontName";
inline constexpr std::string_view kKeyFontStyle = "FontStyle";
inline constexpr std::string_view kKeyName = "Name";
inline constexpr std::string_view kKeyDisplay = "Display";
inline constexpr std::string_view kKeyGraphic = "Graphic";
// "AddField1".."AddField7": where the additional program fields appear.
inline constexpr std::string_view kKeyAddFieldPrefix = "AddField";
inline constexpr int kAddFieldCount = 7;
std::string AddFieldKey(int field);

// [Program<n>]: "Assoc1".."Assoc<Count>".
inline constexpr std::string_view kKeyAssocPrefix = "Assoc";
std::string AssocKey(int number);

// [Colors]: each entry key K is followed by these keys K + suffix.
inline constexpr std::string_view kColorSuffixOutline = "Outline";
inline constexpr std::string_view kColorSuffixFontName = "FontName";
inline constexpr std::string_view kColorSuffixFontStyle = "FontStyle";
inline constexpr std::string_view kColorSuffixFlags = "Flags";
inline constexpr std::string_view kColorSuffixName = "Name";  // program types 1..10 only

// ---- Colours --------------------------------------------------------------

// A colour in memory: red + green x 256 + blue x 65536, or kColorNotSet.
inline constexpr int32_t kColorNotSet = -1;
constexpr int32_t RGBColor(int red, int green, int blue) {
  return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// The [Colors] entries in the applet's order, with the name it shows and the
// background a program type has when the file stores none.
struct ColorEntryDefinition {
  std::string_view key;
  int index;  // -1 for the four fixed elements, else the program type 0..10
  std::string_view defaultName;
  int32_t defaultBackground;
};
inline constexpr int kColorEntryCount = 15;
inline constexpr std::array<ColorEntryDefinition, kColorEntryCount> kColorEntries = {{
    {"Clock", -1, "Clock, Banner", kColorNotSet},
    {"Time", -1, "Time-Bar", kColorNotSet},
    {"Channel", -1, "Channel", kColorNotSet},
    {"NoListings", -1, "No-Listings", kColorNotSet},
    {"Program0", 0, "Default Program", kColorNotSet},
    {"Program1", 1, "Movies", RGBColor(192, 0, 0)},
    {"Program2", 2, "Sports", RGBColor(0, 128, 0)},
    {"Program3", 3, "Kids", RGBColor(255, 128, 0)},
    {"Program4", 4, "News", RGBColor(128, 0, 0)},
    {"Program5", 5, "Special", RGBColor(255, 255, 0)},
    {"Program6", 6, "Restricted", RGBColor(128, 0, 0)},
    {"Program7", 7, "Program Type 7", kColorNotSet},
    {"Program8", 8, "Program Type 8", kColorNotSet},
    {"Program9", 9, "Program Type 9", kColorNotSet},
    {"Program10", 10, "Program Type 10", kColorNotSet},
}};
// The viewer reads the colour sets of program types 0..9 only (Program0 to
// Program9); a program of any other type, 10 included, takes the default set.
inline constexpr int kViewerProgramTypeCount = 10;

// A background and an optional foreground, as a colour text holds them.
struct ColorPair {
  int32_t background = kColorNotSet;
  int32_t foreground = kColorNotSet;
  bool operator==(const ColorPair&) const = default;
};

// The applet's reading of a colour text: without any comma neither colour is
// set; else three comma-separated numbers give the background (192 for a
// missing or non-numeric part) and, only when the rest still holds a comma,
// three more the foreground (0 for a missing part). Each number counts with
// its low 8 bits.
ColorPair ParseColorText(std::string_view text);
// "%d,%d,%d" of the background, followed by ",%d,%d,%d" of the foreground when
// that is set; empty when no background is set (a foreground alone is lost).
// An outline colour is written as a background alone.
std::string FormatColorText(int32_t background, int32_t foreground = kColorNotSet);

// ---- Rectangle text ---------------------------------------------------------

struct RectValue {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const RectValue&) const = default;
};
// "%d,%d,%d,%d": left, top, right, bottom.
std::string FormatRectText(const RectValue& rect);
// Up to four comma-separated numbers in that order; a missing or non-numeric
// part takes the same part of defaults.
RectValue ParseRectText(std::string_view text, const RectValue& defaults);

// ---- Font style -----------------------------------------------------------

// The bits of a font style value.
inline constexpr int kFontStyleBold = 1;
inline constexpr int kFontStyleItalic = 2;
inline constexpr int kFontStyleUnderline = 4;
inline constexpr int kFontStyleStrikeOut = 8;

// ---- Flag bits ---------------------------------------------------------------

// [Message<n>] Flags. A terminator is always a graphic as well.
inline constexpr int kMessageFlagGraphic = 1;     // Text names a picture file
inline constexpr int kMessageFlagTerminator = 2;  // one terminator ends every cycle
inline constexpr int kMessageFlagStretch = 4;     // the picture may be enlarged to the width

// [Channel<n>] Flags; the label layout 0..7 sits in bits 8..15.
inline constexpr int kChannelFlagNo3DBox = 1;         // the label has no frame
inline constexpr int kChannelFlagFontToPrograms = 2;  // its colour set overlays its programs'
inline constexpr int kChannelFlagClipPicture = 4;     // the logo keeps its size, clipped
inline constexpr int kChannelLayoutShift = 8;
inline constexpr int kChannelLayoutMask = 0xFF << kChannelLayoutShift;
constexpr int ChannelLayout(int flags) {
  return (flags & kChannelLayoutMask) >> kChannelLayoutShift;
}
// What a label layout shows besides the logo: the channel number at the
// right (else at the left), and the channel's name, which layout 7 sets at
// the right. Layouts past 7 show the number at the left and no name.
constexpr bool ChannelLayoutNumberRight(int layout) {
  return layout == 0 || layout == 1 || layout == 3 || layout == 5 || layout == 6;
}
constexpr bool ChannelLayoutShowsName(int layout) {
  return layout == 0 || layout == 3 || layout == 4 || layout == 6 || layout == 7;
}
constexpr bool ChannelLayoutNameRight(int layout) {
  return layout == 7;
}

// [Channel<n>] AddField1..7: never both with the title and with the notes.
inline constexpr int kAddFieldWithTitle = 1;
inline constexpr int kAddFieldWithNotes = 2;
inline constexpr int kAddFieldAsGraphic = 4;

// [Colors] K + "Flags".
inline constexpr int kColorFlagHideNotes = 1;

// ---- Program display -------------------------------------------------------

// [Display] ProgramMethod: how a program cell is laid out. Below
// kProgramMethodNameOnly every row has the same height; the last two size a
// row by its texts.
inline constexpr int kProgramMethodOneLine = 0;       // "1 Line per Entry"
inline constexpr int kProgramMethodLineAndNotes = 1;  // "1 Line and Notes"
inline constexpr int kProgramMethodTwoLines = 2;      // "2 Lines per Entry"
inline constexpr int kProgramMethodNameOnly = 3;      // "Variable Name Only"
inline constexpr int kProgramMethodNameAndNotes = 4;  // "Variable Name + Notes"
constexpr bool IsVariableProgramMethod(int method) {
  return method == kProgramMethodNameOnly || method == kProgramMethodNameAndNotes;
}

// ---- Listing source ---------------------------------------------------------

// [Database] Method: where the viewer reads its listings. Only
// kListingMethodDatabase reads the database named by Alias (and makes the
// viewer's connection); every other value reads the listing files in Path.
inline constexpr int kListingMethodFiles = 1;
inline constexpr int kListingMethodDatabase = 2;

// ---- Display areas ---------------------------------------------------------

// [Display] Area; Rect is stored only while the area is kAreaCustom.
inline constexpr int kAreaHalfBottom = 0;
inline constexpr int kAreaHalfTop = 1;
inline constexpr int kAreaHalfLeft = 2;
inline constexpr int kAreaHalfRight = 3;
inline constexpr int kAreaFullScreen = 4;
inline constexpr int kAreaCustom = 5;

// ---- Defaults for missing keys ----------------------------------------------

// The applet's defaults, and the viewer's as well where the viewer has none of
// its own below.

inline constexpr std::string_view kDefaultBanner = "";
inline constexpr int kDefaultArea = kAreaHalfBottom;
inline constexpr int kDefaultGMTMode = 0;
inline constexpr int kDefaultPauseType = 0;
inline constexpr int kDefaultScreenPause = 0;
inline constexpr int kDefaultScreenBreak = 0;
inline constexpr int kDefaultSortChannels = 1;
inline constexpr int kDefaultWidth = 800;
inline constexpr int kDefaultHeight = 300;
inline constexpr int kDefaultBlocks = 3;
inline constexpr int kDefaultBevel = 3;
inline constexpr int kDefaultSpeed = 50;
inline constexpr int kDefaultMaxScroll = 2;
inline constexpr std::string_view kDefaultFont = "Arial";
inline constexpr int kDefaultSize = 14;
inline constexpr int kDefaultNotesSize = 12;
inline constexpr int kDefaultChannelSize = 12;
inline constexpr int kDefaultMessageSize = 14;
inline constexpr int kDefaultAntiAlias = 1;
inline constexpr int kDefaultAlwaysTimeBar = 1;
inline constexpr int kDefaultProgramMethod = kProgramMethodLineAndNotes;
inline constexpr int kDefaultPreTime = 0;
inline constexpr int kDefaultNotesLines = 10;
inline constexpr int kMinNotesLines = 1;
// The viewer holds hand-edited values to the same most lines, from 0 up.
inline constexpr int kMaxNotesLines = 99;
inline constexpr int kDefaultMinProgram = 15;
inline constexpr int kDefaultShortTextOption = 1;
inline constexpr int kDefaultThreadClass = -1;
inline constexpr int kDefaultThreadPriority = -1;
inline constexpr int kDefaultShift = 0;
inline constexpr std::string_view kDefaultClientPath = "C:\\QRX";
inline constexpr std::string_view kDefaultClientChannels = "";
inline constexpr int kDefaultCount = 0;
inline constexpr int kDefaultMax = 0;
inline constexpr int kDefaultRandom = 0;
inline constexpr int kDefaultFlags = 0;
inline constexpr std::string_view kDefaultChannelNumber = "0";
inline constexpr int kDefaultFontStyle = kFontStyleBold;
inline constexpr int kDefaultAddField = 0;

// "ChannelWidth" defaults to an eighth of the design width just read.
constexpr int DefaultChannelWidth(int width) {
  return width / 8;
}

// Where the viewer reads a missing key differently from the applet. Both are
// kept: the applet writes every [Display] key when it saves, so the viewer's
// defaults show only in files it never saved, and those files look as they
// always did. A missing Width or Height is the viewer's client size.
inline constexpr int kViewerDefaultSize = 18;
inline constexpr int kViewerDefaultNotesSize = 14;
inline constexpr int kViewerDefaultChannelSize = 16;
inline constexpr int kViewerDefaultMessageSize = 16;
// Ten widths of "W" in the main font.
inline constexpr int kViewerDefaultChannelWidth = 0;
// "Rect" defaults to the whole screen, part by part.
constexpr RectValue DefaultDisplayRect(int screenWidth, int screenHeight) {
  return {0, 0, screenWidth, screenHeight};
}

// ---- Reading and writing one file -------------------------------------------

// A settings value that the file cannot hold, or a file that cannot be saved
// as it must be.
class ESettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file holding the [ID] password is readable by its owner only.
inline constexpr mode_t kPasswordFileMode = 0600;
// A new settings file without a password, as any new file (less the umask).
inline constexpr mode_t kPlainFileMode = 0644;

// One settings file in memory: read with the Windows profile rules, change
// many keys, save once with one atomic replace.
class TSettingsFile {
 public:
  // A missing file reads as all defaults; a bare name is in the Windows folder.
  // ESettingsError when the file exists but cannot be read.
  explicit TSettingsFile(std::string fileName);
  // An independent copy of the file as it stands in memory.
  TSettingsFile(const TSettingsFile& other);

  const std::string& FileName() const { return fileName_; }
  // The file's text as Save would write it.
  std::string Text() const { return document_.Text(); }
  bool ValueExists(std::string_view section, std::string_view key) const {
    return document_.ValueExists(section, key);
  }
  std::vector<std::string> SectionNames() const { return document_.SectionNames(); }
  std::vector<std::string> KeyNames(std::string_view section) const {
    return document_.KeyNames(section);
  }

  // Text values are read with the profile buffer (at most 1023 characters).
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // def as well for a number that does not fit in an int.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  ColorPair ReadColor(std::string_view section, std::string_view key) const;
  // The first colour of the text.
  int32_t ReadOutline(std::string_view section, std::string_view key) const;
  RectValue ReadRect(std::string_view section, std::string_view key,
                     const RectValue& defaults) const;

  // A value holding CR or LF would end its line and inject keys or sections
  // of its own: it is refused with ESettingsError naming the key, and nothing
  // changes. An empty text keeps the key with an empty value.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteColor(std::string_view section, std::string_view key, const ColorPair& colors);
  void WriteOutline(std::string_view section, std::string_view key, int32_t outline);
  void WriteRect(std::string_view section, std::string_view key, const RectValue& rect);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  // Replaces the file atomically. When it holds a non-empty [ID] password, a
  // new file is made with kPasswordFileMode and an existing one is replaced by
  // one closed to the group and others; otherwise an existing file keeps its
  // mode.
  void Save() const;

 private:
  static platform::IniDocument Load(const std::string& fileName);

  std::string fileName_;
  platform::IniDocument document_;
};

// Writes [ID] ID and Password into fileName and saves it, readable by its
// owner only. Throws ESettingsError for a refused value or a failed save.
void WriteIdSection(std::string_view fileName, std::string_view id, std::string_view password);

}  // namespace zelvix::common
