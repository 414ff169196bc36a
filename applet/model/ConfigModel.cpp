/*
 * Reads a settings file into TConfigValues and writes those values back. ReadConfig gives every
 * value its default when the key is absent. It builds the message, channel and [Colors] lists only
 * from sections and keys that really exist within the stored counts. WriteConfig writes the
 * applet's keys and renumbers the lists from 1, skipping blank entries. TConfigModel binds the two
 * to one file name: Load reads the file and keeps its text and a copy of it. Save compares the
 * disk file with that text to report a change or removal since the load, then writes, saves and
 * makes the written values the new baseline.
 */
#include "applet/model/ConfigModel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include "common/utils/TextUtils.h"
#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

using namespace common;  // the settings files' sections, keys and defaults

namespace {

using platform::Trim;

// Clamps into int range, so NextChannelNumber turns a capped 2^40 + 1 into 2147483647 instead of
// wrapping.
int SaturatingInt(int64_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Leading decimal digits as a number, 0 when there are none; saturates.
int64_t LeadingNumber(std::string_view text) {
  int64_t number = 0;
  size_t pos = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // The cap at 2^40 keeps number * 10 + 9 far inside int64, so a long run of digits saturates
    // instead of overflowing.
    number = std::min<int64_t>(number * 10 + (text[pos] - '0'), int64_t{1} << 40);
  }
  // A number comes back only when every character was a digit: "12a" stops at position 2 of 3 and
  // gives 0, and empty text gives 0 as well.
  return pos == text.size() ? number : 0;
}

// The numbers n of the sections prefix + n that exist, 1 <= n <= count, in
// ascending order: a Count from the file never drives a loop by itself.
std::vector<int> ExistingNumbers(const TSettingsFile& file, std::string_view prefix, int count) {
  // A std::set drops duplicate numbers and yields them in ascending order.
  std::set<int> numbers;
  for (const std::string& section : file.SectionNames()) {
    // The section must be longer than the prefix, so digits is never empty and front() below is
    // valid.
    if (section.size() <= prefix.size() || !platform::AnsiStartsText(prefix, section)) continue;
    const std::string_view digits = std::string_view(section).substr(prefix.size());
    // A leading zero is skipped, so a section ending in "07" is never read as 7. Ten digits at
    // most keep stoll below the int64 limit, and together with the digit check below it cannot
    // throw.
    if (digits.size() > 10 || digits.front() == '0') continue;
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const int64_t number = std::stoll(std::string(digits));
    // The range check against count comes before the cast, so only values from 1 to count are
    // narrowed to int.
    if (number >= 1 && number <= count) numbers.insert(static_cast<int>(number));
  }
  return {numbers.begin(), numbers.end()};
}

void ReadClr(const TSettingsFile& file, const std::string& section, TClrData& entry) {
  // ReadColor returns background and foreground as one pair; they are split here and joined again
  // in WriteClr.
  const ColorPair colors = file.ReadColor(section, kKeyColor);
  entry.background = colors.background;
  entry.foreground = colors.foreground;
  entry.outline = file.ReadOutline(section, kKeyOutline);
  entry.fontName = file.ReadString(section, kKeyFontName);
  entry.fontStyle = file.ReadInteger(section, kKeyFontStyle, kDefaultFontStyle);
}

void WriteClr(TSettingsFile& file, const std::string& section, const TClrData& entry) {
  file.WriteColor(section, kKeyColor, {entry.background, entry.foreground});
  file.WriteOutline(section, kKeyOutline, entry.outline);
  file.WriteString(section, kKeyFontName, entry.fontName);
  file.WriteInteger(section, kKeyFontStyle, entry.fontStyle);
}

TColorData ReadColorEntry(const TSettingsFile& file, const ColorEntryDefinition& definition) {
  const std::string key(definition.key);
  TColorData entry;
  entry.key = key;
  entry.index = definition.index;
  // Entries with index below 1 always take the built-in name. Only index 1 and up read a stored
  // name, matching WriteColorEntry, which writes the name only for index > 0.
  entry.displayName = definition.index < 1
                          ? std::string(definition.defaultName)
                          : file.ReadString(kSectionColors, key + std::string(kColorSuffixName),
                                            definition.defaultName);
  const ColorPair colors = file.ReadColor(kSectionColors, key);
  entry.background = colors.background;
  entry.foreground = colors.foreground;
  // Only the background falls back to the definition's default; a missing foreground stays
  // kColorNotSet.
  if (entry.background == kColorNotSet) entry.background = definition.defaultBackground;
  entry.outline = file.ReadOutline(kSectionColors, key + std::string(kColorSuffixOutline));
  entry.fontName = file.ReadString(kSectionColors, key + std::string(kColorSuffixFontName));
  entry.fontStyle =
      file.ReadInteger(kSectionColors, key + std::string(kColorSuffixFontStyle), kDefaultFontStyle);
  entry.flags = file.ReadInteger(kSectionColors, key + std::string(kColorSuffixFlags), 0);
  // Association lines live in a section named by the entry's key and exist only for index >= 0.
  if (entry.index >= 0) {
    const int count = file.ReadInteger(key, kKeyCount, 0);
    // Only the Assoc keys that exist: the count may be anything.
    std::vector<std::pair<int, std::string>> lines;
    for (const std::string& name : file.KeyNames(key)) {
      if (name.size() <= kKeyAssocPrefix.size() || !platform::AnsiStartsText(kKeyAssocPrefix, name))
        continue;
      // "Assoc3" gives 3, while "Assoc3x" gives 0 and is skipped. When Count is absent it reads as
      // 0, so no line is read at all.
      const int64_t number = LeadingNumber(std::string_view(name).substr(kKeyAssocPrefix.size()));
      if (number < 1 || number > count) continue;
      std::string line = Trim(file.ReadString(key, name));
      if (!line.empty()) lines.emplace_back(static_cast<int>(number), std::move(line));
    }
    // Key order from the file need not follow the numbers. The stable sort orders by number, and
    // duplicates such as "Assoc01" and "Assoc1" (both 1) keep their key order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& line : lines)
      entry.associations.push_back(std::move(line.second));
  }
  return entry;
}

void WriteColorEntry(TSettingsFile& file, const TColorData& entry) {
  const std::string& key = entry.key;
  if (entry.index > 0) {
    file.WriteString(kSectionColors, key + std::string(kColorSuffixName), entry.displayName);
  }
  file.WriteColor(kSectionColors, key, {entry.background, entry.foreground});
  file.WriteOutline(kSectionColors, key + std::string(kColorSuffixOutline), entry.outline);
  file.WriteString(kSectionColors, key + std::string(kColorSuffixFontName), entry.fontName);
  file.WriteInteger(kSectionColors, key + std::string(kColorSuffixFontStyle), entry.fontStyle);
  file.WriteInteger(kSectionColors, key + std::string(kColorSuffixFlags), entry.flags);
  if (entry.index >= 0) {
    // The section is erased first, so Assoc keys beyond the new count do not survive; the lines
    // are renumbered from 1 and blank ones are dropped. With no lines, Count is not written, and a
    // later read takes it as 0.
    file.EraseSection(key);
    int written = 0;
    for (const std::string& line : entry.associations) {
      const std::string trimmed = Trim(line);
      if (trimmed.empty()) continue;
      file.WriteString(key, AssocKey(++written), trimmed);
    }
    if (written > 0) file.WriteInteger(key, kKeyCount, written);
  }
}

// Every key the applet owns, in the order it writes them, into file.
void WriteConfig(TSettingsFile& file, TConfigValues& values) {
  // The writes go out in a fixed order; the values come from the caller's copy, which may be
  // sorted below.
  file.WriteString(kSectionDisplay, kKeyBanner, values.banner);
  file.WriteString(kSectionID, kKeyID, values.loginId);
  file.WriteString(kSectionID, kKeyPassword, values.password);
  file.WriteInteger(kSectionTime, kKeyShift, values.timeShift);
  file.WriteInteger(kSectionDisplay, kKeyArea, values.area);
  // Rect is kept only for the custom area and deleted otherwise; ReadConfig reads it only in that
  // case too.
  if (values.area == kAreaCustom) {
    file.WriteRect(kSectionDisplay, kKeyRect, values.customRect);
  } else {
    file.DeleteKey(kSectionDisplay, kKeyRect);
  }
  const std::pair<std::string_view, int> display[] = {
      {kKeyGMTMode, values.gmtMode},
      {kKeyPauseType, values.pauseType},
      {kKeyScreenPause, values.screenPause},
      {kKeyScreenBreak, values.screenBreak},
      {kKeySortChannels, values.sortChannels},
      {kKeyWidth, values.width},
      {kKeyHeight, values.height},
      {kKeyBlocks, values.blocks},
      {kKeyBevel, values.bevel},
      {kKeyChannelWidth, values.channelWidth},
      {kKeySpeed, values.speed},
      {kKeyMaxScroll, values.maxScroll},
  };
  for (const auto& [key, value] : display)
    file.WriteInteger(kSectionDisplay, key, value);
  file.WriteString(kSectionDisplay, kKeyFont, values.font);
  // fillBlockWithDots is stored as 1 or 0, and ReadConfig treats only exactly 1 as true.
  const std::pair<std::string_view, int> more[] = {
      {kKeySize, values.fontSize},
      {kKeyNotes, values.notesSize},
      {kKeyChannel, values.channelSize},
      {kKeyMessage, values.messageSize},
      {kKeyAntiAlias, values.antiAlias},
      {kKeyAlwaysTimeBar, values.alwaysTimeBar},
      {kKeyProgramMethod, values.programMethod},
      {kKeyPreTime, values.preTime},
      {kKeyNotesLines, values.notesLines},
      {kKeyThreadClass, values.threadClass},
      {kKeyThreadPriority, values.threadPriority},
      {kKeyMinProgram, values.minProgram},
      {kKeyShortTextOption, values.fillBlockWithDots ? 1 : 0},
  };
  for (const auto& [key, value] : more)
    file.WriteInteger(kSectionDisplay, key, value);
  file.WriteInteger(kSectionMessages, kKeyMax, values.messageMax);
  file.WriteInteger(kSectionMessages, kKeyRandom, values.messageRandom);

  // Messages are renumbered from 1 with blank texts skipped and text stored trimmed. Messages "a",
  // " ", "b" become sections 1 and 2 with Count 2.
  int written = 0;
  for (const TMsgData& message : values.messages) {
    const std::string text = Trim(message.text);
    if (text.empty()) continue;
    const std::string section = MessageSection(++written);
    file.WriteString(section, kKeyText, text);
    file.WriteInteger(section, kKeyFlags, message.flags);
    WriteClr(file, section, message);
  }
  // Count is written even when it is 0.
  file.WriteInteger(kSectionMessages, kKeyCount, written);

  // This sorts the vector it was given, which in Save is the copy that becomes values_ only after
  // the file is saved.
  if (values.sortChannels) SortChannels(values.channels);
  written = 0;
  for (const TChnlData& channel : values.channels) {
    // A channel whose trimmed ID is blank is dropped; every string field is stored trimmed.
    if (Trim(channel.id).empty()) continue;
    const std::string section = ChannelSection(++written);
    file.WriteString(section, kKeyID, Trim(channel.id));
    file.WriteString(section, kKeyName, Trim(channel.name));
    file.WriteString(section, kKeyDisplay, Trim(channel.display));
    file.WriteString(section, kKeyGraphic, Trim(channel.graphic));
    file.WriteString(section, kKeyChannel, Trim(channel.channel));
    file.WriteInteger(section, kKeyFlags, channel.flags);
    file.WriteInteger(section, kKeyShift, channel.shift);
    WriteClr(file, section, channel);
    for (int field = 1; field <= kAddFieldCount; ++field) {
      file.WriteInteger(section, AddFieldKey(field), channel.addFields[field - 1]);
    }
  }
  file.WriteInteger(kSectionChannels, kKeyCount, written);

  // Every colour entry is written, whether or not the file held it before.
  for (const TColorData& entry : values.colors)
    WriteColorEntry(file, entry);
}

}  // namespace

std::string TChnlData::Caption() const {
  return "#" + channel + " [" + id + "] " + name + " (" + display + ")";
}

// Each value falls back to its default when its key is missing.
TConfigValues ReadConfig(const TSettingsFile& file, int screenWidth, int screenHeight) {
  TConfigValues values;
  values.banner = file.ReadString(kSectionDisplay, kKeyBanner, kDefaultBanner);
  values.loginId = file.ReadString(kSectionID, kKeyID);
  values.password = file.ReadString(kSectionID, kKeyPassword);
  values.area = file.ReadInteger(kSectionDisplay, kKeyArea, kDefaultArea);
  // The default rectangle comes from the screen size even when the area is not custom, so a
  // rectangle is ready if the area is switched to custom.
  values.customRect = DefaultDisplayRect(screenWidth, screenHeight);
  if (values.area == kAreaCustom) {
    values.customRect = file.ReadRect(kSectionDisplay, kKeyRect, values.customRect);
  }
  values.gmtMode = file.ReadInteger(kSectionDisplay, kKeyGMTMode, kDefaultGMTMode);
  values.pauseType = file.ReadInteger(kSectionDisplay, kKeyPauseType, kDefaultPauseType);
  values.screenPause = file.ReadInteger(kSectionDisplay, kKeyScreenPause, kDefaultScreenPause);
  values.screenBreak = file.ReadInteger(kSectionDisplay, kKeyScreenBreak, kDefaultScreenBreak);
  values.sortChannels = file.ReadInteger(kSectionDisplay, kKeySortChannels, kDefaultSortChannels);
  values.timeShift = file.ReadInteger(kSectionTime, kKeyShift, kDefaultShift);
  values.width = file.ReadInteger(kSectionDisplay, kKeyWidth, kDefaultWidth);
  values.height = file.ReadInteger(kSectionDisplay, kKeyHeight, kDefaultHeight);
  values.blocks = file.ReadInteger(kSectionDisplay, kKeyBlocks, kDefaultBlocks);
  values.bevel = file.ReadInteger(kSectionDisplay, kKeyBevel, kDefaultBevel);
  // The channel-width default is derived from the width just read.
  values.channelWidth =
      file.ReadInteger(kSectionDisplay, kKeyChannelWidth, DefaultChannelWidth(values.width));
  values.speed = file.ReadInteger(kSectionDisplay, kKeySpeed, kDefaultSpeed);
  values.maxScroll = file.ReadInteger(kSectionDisplay, kKeyMaxScroll, kDefaultMaxScroll);
  values.font = file.ReadString(kSectionDisplay, kKeyFont, kDefaultFont);
  values.threadClass = file.ReadInteger(kSectionDisplay, kKeyThreadClass, kDefaultThreadClass);
  values.threadPriority =
      file.ReadInteger(kSectionDisplay, kKeyThreadPriority, kDefaultThreadPriority);
  values.fontSize = file.ReadInteger(kSectionDisplay, kKeySize, kDefaultSize);
  values.notesSize = file.ReadInteger(kSectionDisplay, kKeyNotes, kDefaultNotesSize);
  values.channelSize = file.ReadInteger(kSectionDisplay, kKeyChannel, kDefaultChannelSize);
  values.messageSize = file.ReadInteger(kSectionDisplay, kKeyMessage, kDefaultMessageSize);
  values.antiAlias = file.ReadInteger(kSectionDisplay, kKeyAntiAlias, kDefaultAntiAlias);
  values.alwaysTimeBar =
      file.ReadInteger(kSectionDisplay, kKeyAlwaysTimeBar, kDefaultAlwaysTimeBar);
  values.programMethod =
      file.ReadInteger(kSectionDisplay, kKeyProgramMethod, kDefaultProgramMethod);
  values.preTime = file.ReadInteger(kSectionDisplay, kKeyPreTime, kDefaultPreTime);
  values.notesLines =
      std::clamp(file.ReadInteger(kSectionDisplay, kKeyNotesLines, kDefaultNotesLines),
                 kMinNotesLines, kMaxNotesLines);
  values.messageMax = file.ReadInteger(kSectionMessages, kKeyMax, kDefaultMax);
  values.messageRandom = file.ReadInteger(kSectionMessages, kKeyRandom, kDefaultRandom);
  values.minProgram = file.ReadInteger(kSectionDisplay, kKeyMinProgram, kDefaultMinProgram);
  values.fillBlockWithDots =
      file.ReadInteger(kSectionDisplay, kKeyShortTextOption, kDefaultShortTextOption) == 1;

  // The stored Count bounds which sections are read, and gaps are skipped. With Count 3 and
  // sections 1, 3 and 5, only 1 and 3 are read.
  const int messageCount = file.ReadInteger(kSectionMessages, kKeyCount, kDefaultCount);
  for (int number : ExistingNumbers(file, kSectionMessagePrefix, messageCount)) {
    const std::string section = MessageSection(number);
    TMsgData message;
    message.text = file.ReadString(section, kKeyText);
    // Only an empty text is skipped here; a text of blanks is read and dropped later by
    // WriteConfig.
    if (message.text.empty()) continue;
    ReadClr(file, section, message);
    message.flags = file.ReadInteger(section, kKeyFlags, kDefaultFlags);
    values.messages.push_back(std::move(message));
  }

  const int channelCount = file.ReadInteger(kSectionChannels, kKeyCount, kDefaultCount);
  for (int number : ExistingNumbers(file, kSectionChannelPrefix, channelCount)) {
    const std::string section = ChannelSection(number);
    TChnlData channel;
    channel.id = file.ReadString(section, kKeyID);
    if (channel.id.empty()) continue;
    channel.name = file.ReadString(section, kKeyName);
    channel.display = file.ReadString(section, kKeyDisplay);
    channel.graphic = file.ReadString(section, kKeyGraphic);
    channel.channel = file.ReadString(section, kKeyChannel, kDefaultChannelNumber);
    channel.flags = file.ReadInteger(section, kKeyFlags, kDefaultFlags);
    channel.shift = file.ReadInteger(section, kKeyShift, kDefaultShift);
    ReadClr(file, section, channel);
    for (int field = 1; field <= kAddFieldCount; ++field) {
      channel.addFields[field - 1] =
          file.ReadInteger(section, AddFieldKey(field), kDefaultAddField);
    }
    values.channels.push_back(std::move(channel));
  }

  // One entry per definition, in kColorEntries order, whatever the file holds.
  for (const ColorEntryDefinition& definition : kColorEntries) {
    values.colors.push_back(ReadColorEntry(file, definition));
  }
  // The client keys are read here, but WriteConfig does not write them, so Save leaves them as
  // they were in the file.
  values.clientPath = file.ReadString(kSectionClient, kKeyPath, kDefaultClientPath);
  values.clientChannels = file.ReadString(kSectionClient, kKeyChannels, kDefaultClientChannels);
  return values;
}

// Returns the largest channel number plus 1, with largest starting at 0. For "5", "-3", "12a" and
// "", the values are 5, -3, 0 and skipped, so the result is "6"; with only negative numbers it is
// "1".
std::string NextChannelNumber(const std::vector<TChnlData>& channels) {
  int64_t largest = 0;
  for (const TChnlData& channel : channels) {
    const std::string text = Trim(channel.channel);
    const bool negative = !text.empty() && text[0] == '-';
    const int64_t number = LeadingNumber(std::string_view(text).substr(negative ? 1 : 0));
    // Empty text and a lone "-" are ignored. Other text that is not wholly digits counts as 0.
    if (!text.empty() && text != "-") largest = std::max(largest, negative ? -number : number);
  }
  return std::to_string(SaturatingInt(largest + 1));
}

void SortChannels(std::vector<TChnlData>& channels) {
  // NaturalCompare orders the number texts. The stable sort keeps channels with equal numbers in
  // their current order.
  std::stable_sort(channels.begin(), channels.end(), [](const TChnlData& a, const TChnlData& b) {
    return common::NaturalCompare(a.channel, b.channel) < 0;
  });
}

// Flips the bit. Turning WithTitle on clears WithNotes, and the reverse also holds, so the two are
// never set together. Turning either off leaves the other unchanged.
int ToggleAddField(int value, int bit) {
  value ^= bit;
  if (value & bit) {
    if (bit == kAddFieldWithTitle) value &= ~kAddFieldWithNotes;
    if (bit == kAddFieldWithNotes) value &= ~kAddFieldWithTitle;
  }
  return value;
}

TConfigModel::TConfigModel(std::string fileName, int screenWidth, int screenHeight)
    : fileName_(std::move(fileName)), screenWidth_(screenWidth), screenHeight_(screenHeight) {}

void TConfigModel::Load() {
  // Constructing TSettingsFile from the name reads the file; ReadConfig then fills every value.
  TSettingsFile file{fileName_};
  values_ = ReadConfig(file, screenWidth_, screenHeight_);
  loaded_ = values_;
  loadedText_.reset();
  loadedFile_.reset();
  // Text and copy are kept only when the file exists. For a missing file, loadedText_ stays empty,
  // so Save never reports it as removed.
  if (platform::FileExists(fileName_)) {
    loadedText_ = file.Text();
    loadedFile_.emplace(file);
  }
  isLoaded_ = true;
}

TSaveOutcome TConfigModel::Save() {
  // Loading here first means the comparison below uses freshly read text.
  if (!isLoaded_) Load();
  // Removed means the file existed at load time and is gone now.
  const bool removed = loadedText_ && !platform::FileExists(fileName_);
  // A removed file starts again from what was read, so that the keys of the
  // other programs ([Database] Path, [Client] Channels, ...) are not lost.
  TSettingsFile current = removed && loadedFile_ ? *loadedFile_ : TSettingsFile{fileName_};
  TSaveOutcome outcome = TSaveOutcome::Unchanged;
  if (removed) {
    outcome = TSaveOutcome::RemovedMeanwhile;
  } else if (current.Text() != loadedText_.value_or(std::string())) {
    outcome = TSaveOutcome::ChangedMeanwhile;
  }
  // The form's values change (the channels sorted) only once the file holds
  // them: after a failed save the list shows the channels as they are.
  TConfigValues written = values_;
  // The outcome is only reported: a file changed or removed in the meantime is still overwritten
  // with the form's values.
  WriteConfig(current, written);
  current.Save();
  values_ = std::move(written);
  // The written text and file become the new baseline, so the next Save compares against what this
  // one wrote.
  loadedText_ = current.Text();
  loadedFile_.emplace(current);
  loaded_ = values_;
  return outcome;
}

}  // namespace zelvix::applet
