/*
 * Loads the applet's settings file into a TConfigValues, writes those values back, and merges them
 * into the file as it stands on disk. ReadConfig fills the values, and WriteConfig puts them into
 * a copy of the file that was loaded. ApplyDifference then carries only what changed from that
 * loaded copy onto a fresh read of the disk. TConfigModel holds the values being edited, the
 * values as loaded and the file as loaded. Load must run first, which Save ensures by calling it
 * when nothing is loaded yet.
 */
#include "applet/form/ConfigModel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include "common/utils/TextUtils.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {
namespace {

using platform::Trim;

// Clamps a 64-bit value into int's range, so 3000000000 becomes 2147483647.
int SaturatingInt(int64_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Leading decimal digits as a number, 0 when there are none; saturates.
int64_t LeadingNumber(std::string_view text) {
  // Returns the number only when the whole text is digits, so "12" gives 12 while "12a" and ""
  // give 0. Each step is capped at 2^40, which keeps number * 10 inside int64 however many digits
  // come.
  int64_t number = 0;
  size_t pos = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    number = std::min<int64_t>(number * 10 + (text[pos] - '0'), int64_t{1} << 40);
  }
  return pos == text.size() ? number : 0;
}

// The numbers n of the sections prefix + n that exist, 1 <= n <= count, in
// ascending order: a Count from the file never drives a loop by itself.
std::vector<int> ExistingNumbers(const common::TSettingsFile& file, std::string_view prefix,
                                 int count) {
  std::set<int> numbers;
  for (const std::string& section : file.SectionNames()) {
    // The section must be longer than the prefix, so a bare prefix with no number is skipped; the
    // prefix match ignores case.
    if (section.size() <= prefix.size() || !platform::AnsiStartsText(prefix, section)) continue;
    const std::string_view digits = std::string_view(section).substr(prefix.size());
    // A leading zero is refused, so "prefix + 02" never counts as number 2. The 10-digit limit
    // keeps stoll below int64 overflow.
    if (digits.size() > 10 || digits.front() == '0') continue;
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const int64_t number = std::stoll(std::string(digits));
    // Numbers above the stored Count are ignored; a set drops duplicates and returns them sorted.
    if (number >= 1 && number <= count) numbers.insert(static_cast<int>(number));
  }
  return {numbers.begin(), numbers.end()};
}

// Reads the looks shared by messages and channels from their own section; a font style that is
// absent falls back to the default.
void ReadClr(const common::TSettingsFile& file, const std::string& section, TClrData& entry) {
  const common::ColorPair colors = file.ReadColor(section, common::kKeyColor);
  entry.background = colors.background;
  entry.foreground = colors.foreground;
  entry.outline = file.ReadOutline(section, common::kKeyOutline);
  entry.fontName = file.ReadString(section, common::kKeyFontName);
  entry.fontStyle = file.ReadInteger(section, common::kKeyFontStyle, common::kDefaultFontStyle);
}

// Writes back the same keys, under the same names, that ReadClr reads.
void WriteClr(common::TSettingsFile& file, const std::string& section, const TClrData& entry) {
  file.WriteColor(section, common::kKeyColor, {entry.background, entry.foreground});
  file.WriteOutline(section, common::kKeyOutline, entry.outline);
  file.WriteString(section, common::kKeyFontName, entry.fontName);
  file.WriteInteger(section, common::kKeyFontStyle, entry.fontStyle);
}

TColorData ReadColorEntry(const common::TSettingsFile& file,
                          const common::ColorEntryDefinition& definition) {
  const std::string key(definition.key);
  TColorData entry;
  entry.key = key;
  entry.index = definition.index;
  // Entries with an index below 1 always show their built-in name, and WriteColorEntry writes no
  // name for them.
  entry.displayName =
      definition.index < 1
          ? std::string(definition.defaultName)
          : file.ReadString(common::kSectionColors, key + std::string(common::kColorSuffixName),
                            definition.defaultName);
  const common::ColorPair colors = file.ReadColor(common::kSectionColors, key);
  entry.background = colors.background;
  entry.foreground = colors.foreground;
  // Only an unset background takes the entry's default; an unset foreground stays unset.
  if (entry.background == common::kColorNotSet) entry.background = definition.defaultBackground;
  entry.outline =
      file.ReadOutline(common::kSectionColors, key + std::string(common::kColorSuffixOutline));
  entry.fontName =
      file.ReadString(common::kSectionColors, key + std::string(common::kColorSuffixFontName));
  entry.fontStyle =
      file.ReadInteger(common::kSectionColors, key + std::string(common::kColorSuffixFontStyle),
                       common::kDefaultFontStyle);
  entry.flags =
      file.ReadInteger(common::kSectionColors, key + std::string(common::kColorSuffixFlags), 0);
  // Entries with a negative index have no associations section; for the others it is named by the
  // entry's own key.
  if (entry.index >= 0) {
    const int count = file.ReadInteger(key, common::kKeyCount, 0);
    // Only the Assoc keys that exist: the count may be anything.
    std::vector<std::pair<int, std::string>> lines;
    for (const std::string& name : file.KeyNames(key)) {
      if (name.size() <= common::kKeyAssocPrefix.size() ||
          !platform::AnsiStartsText(common::kKeyAssocPrefix, name))
        continue;
      // The number comes from the text after the prefix, so "Assoc01" reads as 1 and "Assoc1x" as
      // 0, which is then skipped.
      const int64_t number =
          LeadingNumber(std::string_view(name).substr(common::kKeyAssocPrefix.size()));
      if (number < 1 || number > count) continue;
      std::string line = Trim(file.ReadString(key, name));
      // Blank lines are dropped here, so they never reach the list.
      if (!line.empty()) lines.emplace_back(static_cast<int>(number), std::move(line));
    }
    // The sort is stable, so two keys that give the same number keep the order KeyNames returned
    // them in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& line : lines)
      entry.associations.push_back(std::move(line.second));
  }
  return entry;
}

void WriteColorEntry(common::TSettingsFile& file, const TColorData& entry) {
  const std::string& key = entry.key;
  // Mirrors ReadColorEntry: only entries with an index above 0 store an editable name.
  if (entry.index > 0) {
    file.WriteString(common::kSectionColors, key + std::string(common::kColorSuffixName),
                     entry.displayName);
  }
  file.WriteColor(common::kSectionColors, key, {entry.background, entry.foreground});
  file.WriteOutline(common::kSectionColors, key + std::string(common::kColorSuffixOutline),
                    entry.outline);
  file.WriteString(common::kSectionColors, key + std::string(common::kColorSuffixFontName),
                   entry.fontName);
  file.WriteInteger(common::kSectionColors, key + std::string(common::kColorSuffixFontStyle),
                    entry.fontStyle);
  file.WriteInteger(common::kSectionColors, key + std::string(common::kColorSuffixFlags),
                    entry.flags);
  if (entry.index >= 0) {
    // The section is erased and then renumbered from 1 with blank lines skipped. For example,
    // lines "a", " ", "b" become Assoc 1 = a and Assoc 2 = b with Count 2. An empty list leaves no
    // section at all, which reads back as no associations.
    file.EraseSection(key);
    int written = 0;
    for (const std::string& line : entry.associations) {
      const std::string trimmed = Trim(line);
      if (trimmed.empty()) continue;
      file.WriteString(key, common::AssocKey(++written), trimmed);
    }
    if (written > 0) file.WriteInteger(key, common::kKeyCount, written);
  }
}

// Every key the applet owns, in the order it writes them, into file.
void WriteConfig(common::TSettingsFile& file, TConfigValues& values) {
  file.WriteString(common::kSectionDisplay, common::kKeyBanner, values.banner);
  file.WriteString(common::kSectionID, common::kKeyID, values.loginId);
  file.WriteString(common::kSectionID, common::kKeyPassword, values.password);
  file.WriteInteger(common::kSectionTime, common::kKeyShift, values.timeShift);
  file.WriteInteger(common::kSectionDisplay, common::kKeyArea, values.area);
  // The rectangle is kept only for the custom area; with any other area the key is removed, and
  // ReadConfig then uses the screen's default.
  if (values.area == common::kAreaCustom) {
    file.WriteRect(common::kSectionDisplay, common::kKeyRect, values.customRect);
  } else {
    file.DeleteKey(common::kSectionDisplay, common::kKeyRect);
  }
  const std::pair<std::string_view, int> display[] = {
      {common::kKeyGMTMode, values.gmtMode},
      {common::kKeyPauseType, values.pauseType},
      {common::kKeyScreenPause, values.screenPause},
      {common::kKeyScreenBreak, values.screenBreak},
      {common::kKeySortChannels, values.sortChannels},
      {common::kKeyWidth, values.width},
      {common::kKeyHeight, values.height},
      {common::kKeyBlocks, values.blocks},
      {common::kKeyBevel, values.bevel},
      {common::kKeyChannelWidth, values.channelWidth},
      {common::kKeySpeed, values.speed},
      {common::kKeyMaxScroll, values.maxScroll},
  };
  for (const auto& [key, value] : display)
    file.WriteInteger(common::kSectionDisplay, key, value);
  file.WriteString(common::kSectionDisplay, common::kKeyFont, values.font);
  const std::pair<std::string_view, int> more[] = {
      {common::kKeySize, values.fontSize},
      {common::kKeyNotes, values.notesSize},
      {common::kKeyChannel, values.channelSize},
      {common::kKeyMessage, values.messageSize},
      {common::kKeyAntiAlias, values.antiAlias},
      {common::kKeyAlwaysTimeBar, values.alwaysTimeBar},
      {common::kKeyProgramMethod, values.programMethod},
      {common::kKeyPreTime, values.preTime},
      {common::kKeyNotesLines, values.notesLines},
      {common::kKeyThreadClass, values.threadClass},
      {common::kKeyThreadPriority, values.threadPriority},
      {common::kKeyMinProgram, values.minProgram},
      {common::kKeyShortTextOption, values.fillBlockWithDots ? 1 : 0},
  };
  for (const auto& [key, value] : more)
    file.WriteInteger(common::kSectionDisplay, key, value);
  file.WriteInteger(common::kSectionMessages, common::kKeyMax, values.messageMax);
  file.WriteInteger(common::kSectionMessages, common::kKeyRandom, values.messageRandom);

  // Messages whose text trims to empty are skipped, and the rest are numbered from 1 without gaps.
  // Sections numbered above the new Count stay in the file, but ReadConfig never reads them
  // because ExistingNumbers stops at Count.
  int written = 0;
  for (const TMsgData& message : values.messages) {
    const std::string text = Trim(message.text);
    if (text.empty()) continue;
    const std::string section = common::MessageSection(++written);
    file.WriteString(section, common::kKeyText, text);
    file.WriteInteger(section, common::kKeyFlags, message.flags);
    WriteClr(file, section, message);
  }
  file.WriteInteger(common::kSectionMessages, common::kKeyCount, written);

  // Sorting changes values.channels itself, which is why values is not const. The form's list and
  // loaded_ see the new order.
  if (values.sortChannels) SortChannels(values.channels);
  written = 0;
  for (const TChnlData& channel : values.channels) {
    // Channels with a blank id are dropped, the same way ReadConfig drops them.
    if (Trim(channel.id).empty()) continue;
    const std::string section = common::ChannelSection(++written);
    file.WriteString(section, common::kKeyID, Trim(channel.id));
    file.WriteString(section, common::kKeyName, Trim(channel.name));
    file.WriteString(section, common::kKeyDisplay, Trim(channel.display));
    file.WriteString(section, common::kKeyGraphic, Trim(channel.graphic));
    file.WriteString(section, common::kKeyChannel, Trim(channel.channel));
    file.WriteInteger(section, common::kKeyFlags, channel.flags);
    file.WriteInteger(section, common::kKeyShift, channel.shift);
    WriteClr(file, section, channel);
    for (int field = 1; field <= common::kAddFieldCount; ++field) {
      file.WriteInteger(section, common::AddFieldKey(field), channel.addFields[field - 1]);
    }
  }
  file.WriteInteger(common::kSectionChannels, common::kKeyCount, written);

  // Each color entry goes through WriteColorEntry, in the order values.colors holds them.
  for (const TColorData& entry : values.colors)
    WriteColorEntry(file, entry);
}

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Returns the section's key/value pairs in KeyNames order; ApplyDifference compares these lists by
// position.
KeyValues SectionValues(const common::TSettingsFile& file, const std::string& section) {
  KeyValues values;
  for (const std::string& key : file.KeyNames(section)) {
    values.emplace_back(key, file.ReadString(section, key));
  }
  return values;
}

// Matches the program prefix (ignoring case) followed by digits only; the prefix alone does not
// match.
bool IsProgramSection(std::string_view section) {
  return section.size() > common::kSectionProgramPrefix.size() &&
         platform::AnsiStartsText(common::kSectionProgramPrefix, section) &&
         section.substr(common::kSectionProgramPrefix.size()).find_first_not_of("0123456789") ==
             std::string_view::npos;
}

// Section names are compared without regard to case.
bool HasSection(const std::vector<std::string>& sections, std::string_view section) {
  return std::any_of(sections.begin(), sections.end(),
                     [&](const std::string& s) { return platform::AnsiSameText(s, section); });
}

// Applies to target what turns before into after, key by key, so that keys
// the applet left alone keep whatever target holds now. The program-type
// sections are replaced whole when they changed, as their lists are numbered.
void ApplyDifference(const common::TSettingsFile& before, const common::TSettingsFile& after,
                     common::TSettingsFile& target) {
  const std::vector<std::string> afterSections = after.SectionNames();
  for (const std::string& section : afterSections) {
    const KeyValues wanted = SectionValues(after, section);
    if (IsProgramSection(section)) {
      // A program section is rewritten whole when its keys differ in value or order, or when it
      // did not exist before. Erasing first ensures that no key left over in target survives.
      if (SectionValues(before, section) != wanted || !HasSection(before.SectionNames(), section)) {
        target.EraseSection(section);
        for (const auto& [key, value] : wanted)
          target.WriteString(section, key, value);
      }
      continue;
    }
    for (const auto& [key, value] : wanted) {
      // A key is written when it is new or its value differs. Keys the applet did not change are
      // left as target holds them, even when another program changed them.
      if (!before.ValueExists(section, key) || before.ReadString(section, key) != value) {
        target.WriteString(section, key, value);
      }
    }
  }
  for (const std::string& section : before.SectionNames()) {
    // A section that the new values no longer produce is removed from target, together with
    // anything another program added to it.
    if (!HasSection(afterSections, section)) {
      target.EraseSection(section);
      continue;
    }
    for (const std::string& key : before.KeyNames(section)) {
      // Keys that disappeared between before and after are deleted from target one by one; the
      // section's other keys stay.
      if (!after.ValueExists(section, key)) target.DeleteKey(section, key);
    }
  }
}

}  // namespace

std::string TChnlData::Caption() const {
  // Formats the channel for lists; for example channel "5", id "ab", name "N" and display "D" give
  // "#5 [ab] N (D)".
  return "#" + channel + " [" + id + "] " + name + " (" + display + ")";
}

TConfigValues ReadConfig(const common::TSettingsFile& file, int screenWidth, int screenHeight) {
  TConfigValues values;
  values.banner =
      file.ReadString(common::kSectionDisplay, common::kKeyBanner, common::kDefaultBanner);
  values.loginId = file.ReadString(common::kSectionID, common::kKeyID);
  values.password = file.ReadString(common::kSectionID, common::kKeyPassword);
  values.area = file.ReadInteger(common::kSectionDisplay, common::kKeyArea, common::kDefaultArea);
  // The screen's default rectangle is always filled in, so switching to the custom area later
  // starts from it.
  values.customRect = common::DefaultDisplayRect(screenWidth, screenHeight);
  if (values.area == common::kAreaCustom) {
    values.customRect = file.ReadRect(common::kSectionDisplay, common::kKeyRect, values.customRect);
  }
  values.gmtMode =
      file.ReadInteger(common::kSectionDisplay, common::kKeyGMTMode, common::kDefaultGMTMode);
  values.pauseType =
      file.ReadInteger(common::kSectionDisplay, common::kKeyPauseType, common::kDefaultPauseType);
  values.screenPause = file.ReadInteger(common::kSectionDisplay, common::kKeyScreenPause,
                                        common::kDefaultScreenPause);
  values.screenBreak = file.ReadInteger(common::kSectionDisplay, common::kKeyScreenBreak,
                                        common::kDefaultScreenBreak);
  values.sortChannels = file.ReadInteger(common::kSectionDisplay, common::kKeySortChannels,
                                         common::kDefaultSortChannels);
  values.timeShift =
      file.ReadInteger(common::kSectionTime, common::kKeyShift, common::kDefaultShift);
  values.width =
      file.ReadInteger(common::kSectionDisplay, common::kKeyWidth, common::kDefaultWidth);
  values.height =
      file.ReadInteger(common::kSectionDisplay, common::kKeyHeight, common::kDefaultHeight);
  values.blocks =
      file.ReadInteger(common::kSectionDisplay, common::kKeyBlocks, common::kDefaultBlocks);
  values.bevel =
      file.ReadInteger(common::kSectionDisplay, common::kKeyBevel, common::kDefaultBevel);
  // The channel width's default depends on the width read just above, so the order of these two
  // reads matters.
  values.channelWidth = file.ReadInteger(common::kSectionDisplay, common::kKeyChannelWidth,
                                         common::DefaultChannelWidth(values.width));
  values.speed =
      file.ReadInteger(common::kSectionDisplay, common::kKeySpeed, common::kDefaultSpeed);
  values.maxScroll =
      file.ReadInteger(common::kSectionDisplay, common::kKeyMaxScroll, common::kDefaultMaxScroll);
  values.font = file.ReadString(common::kSectionDisplay, common::kKeyFont, common::kDefaultFont);
  values.threadClass = file.ReadInteger(common::kSectionDisplay, common::kKeyThreadClass,
                                        common::kDefaultThreadClass);
  values.threadPriority = file.ReadInteger(common::kSectionDisplay, common::kKeyThreadPriority,
                                           common::kDefaultThreadPriority);
  values.fontSize =
      file.ReadInteger(common::kSectionDisplay, common::kKeySize, common::kDefaultSize);
  values.notesSize =
      file.ReadInteger(common::kSectionDisplay, common::kKeyNotes, common::kDefaultNotesSize);
  values.channelSize =
      file.ReadInteger(common::kSectionDisplay, common::kKeyChannel, common::kDefaultChannelSize);
  values.messageSize =
      file.ReadInteger(common::kSectionDisplay, common::kKeyMessage, common::kDefaultMessageSize);
  values.antiAlias =
      file.ReadInteger(common::kSectionDisplay, common::kKeyAntiAlias, common::kDefaultAntiAlias);
  values.alwaysTimeBar = file.ReadInteger(common::kSectionDisplay, common::kKeyAlwaysTimeBar,
                                          common::kDefaultAlwaysTimeBar);
  values.programMethod = file.ReadInteger(common::kSectionDisplay, common::kKeyProgramMethod,
                                          common::kDefaultProgramMethod);
  values.preTime =
      file.ReadInteger(common::kSectionDisplay, common::kKeyPreTime, common::kDefaultPreTime);
  // The number of note lines is clamped to the allowed range, whatever the file holds.
  values.notesLines = std::clamp(
      file.ReadInteger(common::kSectionDisplay, common::kKeyNotesLines, common::kDefaultNotesLines),
      common::kMinNotesLines, common::kMaxNotesLines);
  values.messageMax =
      file.ReadInteger(common::kSectionMessages, common::kKeyMax, common::kDefaultMax);
  values.messageRandom =
      file.ReadInteger(common::kSectionMessages, common::kKeyRandom, common::kDefaultRandom);
  values.minProgram =
      file.ReadInteger(common::kSectionDisplay, common::kKeyMinProgram, common::kDefaultMinProgram);
  // Only an exact 1 turns the option on, and WriteConfig writes back 1 or 0.
  values.fillBlockWithDots = file.ReadInteger(common::kSectionDisplay, common::kKeyShortTextOption,
                                              common::kDefaultShortTextOption) == 1;

  const int messageCount =
      file.ReadInteger(common::kSectionMessages, common::kKeyCount, common::kDefaultCount);
  // Only sections that exist and whose number is at most Count are read, and a message with empty
  // text is skipped. A huge or negative Count therefore costs nothing.
  for (int number : ExistingNumbers(file, common::kSectionMessagePrefix, messageCount)) {
    const std::string section = common::MessageSection(number);
    TMsgData message;
    message.text = file.ReadString(section, common::kKeyText);
    if (message.text.empty()) continue;
    ReadClr(file, section, message);
    message.flags = file.ReadInteger(section, common::kKeyFlags, common::kDefaultFlags);
    values.messages.push_back(std::move(message));
  }

  const int channelCount =
      file.ReadInteger(common::kSectionChannels, common::kKeyCount, common::kDefaultCount);
  for (int number : ExistingNumbers(file, common::kSectionChannelPrefix, channelCount)) {
    const std::string section = common::ChannelSection(number);
    TChnlData channel;
    channel.id = file.ReadString(section, common::kKeyID);
    // A channel without an id is skipped before any of its other keys are read.
    if (channel.id.empty()) continue;
    channel.name = file.ReadString(section, common::kKeyName);
    channel.display = file.ReadString(section, common::kKeyDisplay);
    channel.graphic = file.ReadString(section, common::kKeyGraphic);
    channel.channel = file.ReadString(section, common::kKeyChannel, common::kDefaultChannelNumber);
    channel.flags = file.ReadInteger(section, common::kKeyFlags, common::kDefaultFlags);
    channel.shift = file.ReadInteger(section, common::kKeyShift, common::kDefaultShift);
    ReadClr(file, section, channel);
    for (int field = 1; field <= common::kAddFieldCount; ++field) {
      channel.addFields[field - 1] =
          file.ReadInteger(section, common::AddFieldKey(field), common::kDefaultAddField);
    }
    values.channels.push_back(std::move(channel));
  }

  // One color entry is read for every definition in kColorEntries, in that order, whether or not
  // the file mentions it.
  for (const common::ColorEntryDefinition& definition : common::kColorEntries) {
    values.colors.push_back(ReadColorEntry(file, definition));
  }
  values.clientPath =
      file.ReadString(common::kSectionClient, common::kKeyPath, common::kDefaultClientPath);
  values.clientChannels =
      file.ReadString(common::kSectionClient, common::kKeyChannels, common::kDefaultClientChannels);
  return values;
}

std::string NextChannelNumber(const std::vector<TChnlData>& channels) {
  int64_t largest = 0;
  for (const TChnlData& channel : channels) {
    const std::string text = Trim(channel.channel);
    // A leading '-' is kept apart, so "-7" counts as -7. Text that is not all digits, such as
    // "12a" or "abc", counts as 0.
    const bool negative = !text.empty() && text[0] == '-';
    const int64_t number = LeadingNumber(std::string_view(text).substr(negative ? 1 : 0));
    // Empty text and a lone "-" are skipped. Since largest starts at 0, the result is at least 1.
    // For example, "3", "12a" and "-7" give 3, 0 and -7, and the result is "4".
    if (!text.empty() && text != "-") largest = std::max(largest, negative ? -number : number);
  }
  // The sum cannot overflow, because LeadingNumber caps at 2^40. SaturatingInt then caps the
  // result, so "99999999999" gives "2147483647".
  return std::to_string(SaturatingInt(largest + 1));
}

void SortChannels(std::vector<TChnlData>& channels) {
  // Uses a natural order on the channel text, so that "2" sorts before "10". The sort is stable,
  // so equal channels keep their order.
  std::stable_sort(channels.begin(), channels.end(), [](const TChnlData& a, const TChnlData& b) {
    return common::NaturalCompare(a.channel, b.channel) < 0;
  });
}

int ToggleAddField(int value, int bit) {
  // The bit is flipped. When that turns title or notes on, the other one is cleared, because the
  // two cannot be on together. For example, with notes on, toggling title gives title on and notes
  // off.
  value ^= bit;
  if (value & bit) {
    if (bit == common::kAddFieldWithTitle) value &= ~common::kAddFieldWithNotes;
    if (bit == common::kAddFieldWithNotes) value &= ~common::kAddFieldWithTitle;
  }
  return value;
}

std::string CheckValueText(std::string_view utf8) {
  const std::u16string wide = platform::Utf8ToWide(utf8);
  // The length is counted in UTF-16 units after conversion, not in UTF-8 bytes.
  if (wide.size() > static_cast<size_t>(kMaxValueLength)) {
    return "The text is longer than " + std::to_string(kMaxValueLength) + " characters.";
  }
  for (char16_t c : wide) {
    if (c == u'\r' || c == u'\n') return "The text cannot hold a line break.";
    // A character is refused when it does not survive a trip to the ANSI code page and back.
    if (platform::AnsiCharToWide(platform::WideCharToAnsi(c)) != c) {
      return "The text holds a character that the settings files cannot store.";
    }
  }
  // An empty string means the text is accepted.
  return {};
}

TConfigModel::TConfigModel(std::string fileName, int screenWidth, int screenHeight)
    : fileName_(std::move(fileName)), screenWidth_(screenWidth), screenHeight_(screenHeight) {}

void TConfigModel::Load() {
  // The file object read here becomes the base that Save later diffs against.
  common::TSettingsFile file{fileName_};
  values_ = ReadConfig(file, screenWidth_, screenHeight_);
  // loaded_ is the copy that edits are compared with to find unsaved changes.
  loaded_ = values_;
  loadedFile_.emplace(std::move(file));
}

bool TConfigModel::Save() {
  // If nothing was loaded yet, Load runs first and replaces values_ with what the file holds.
  if (!loadedFile_) Load();
  // Our values are written into a copy of the file as it was loaded, so that the difference from
  // loadedFile_ is exactly this applet's changes.
  common::TSettingsFile wanted{*loadedFile_};
  WriteConfig(wanted, values_);
  // The file is read again from disk, so that changes another program made since Load are the base
  // the changes are applied onto.
  common::TSettingsFile current{fileName_};
  const bool changedMeanwhile = current.Text() != loadedFile_->Text();
  ApplyDifference(*loadedFile_, wanted, current);
  current.Save();
  // What was saved becomes the new base and the new loaded values for the next Save or
  // unsaved-edit check.
  loadedFile_.emplace(std::move(current));
  loaded_ = values_;
  // Returns true when the disk text differed from the text that was loaded.
  return changedMeanwhile;
}

}  // namespace zelvix::applet
