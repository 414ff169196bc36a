/*
 * Reads the configured channels from the settings file. LoadChannels asks CountedSectionNumbers
 * which [Channel<n>] sections exist within [Channels] Count. It keeps those whose Channel and ID
 * are both set, and each kept TChannelData then reads the rest of its own section through
 * LoadFromIni. IdChanged later rereads only the ID of that same section.
 */
#include "viewer/channels/ChannelData.h"

#include <charconv>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "cellpaint/ColorText.h"
#include "common/settings/SettingsFiles.h"
#include "common/utils/FileUtils.h"
#include "platform/profile/Profile.h"
#include "platform/text/Ansi.h"

namespace zelvix::viewer {

namespace {

using namespace common;  // section and key names

// The channel list reads Channel and ID in a larger buffer than the rest.
constexpr size_t kChannelListBufferSize = 4096;
constexpr int kDefaultChannelFontStyle = 1;

// Numbered names, built here from the shared names so that the viewer does
// not link the applet.
std::string Numbered(std::string_view prefix, int number) {
  return std::string(prefix) + std::to_string(number);
}

}  // namespace

// Days times 1440 gives minutes. A time held as 719.999 minutes becomes 720.009 and truncates to
// 720, where a plain truncation would give 719.
double ZelvixMinutes(TDateTime Time) {
  return std::trunc(Time * 1440 + 0.01);
}

std::string TProgramData::GetNoteText() const {
  // With both parts empty this returns the empty notes.
  if (episode.empty()) return notes;
  if (notes.empty()) return episode;
  return episode + "\r\n" + notes;
}

TChannelData::TChannelData(int sectionNumber, std::string channel)
    : sectionNumber(sectionNumber), channel(std::move(channel)) {}

void TChannelData::LoadFromIni(const platform::IniDocument& ini) {
  const std::string section = Numbered(kSectionChannelPrefix, sectionNumber);
  channel = ini.ReadString(section, kKeyChannel, "");
  id = ini.ReadString(section, kKeyID, "");
  flags = ini.ReadInteger(section, kKeyFlags, 0);
  shift = ini.ReadInteger(section, kKeyShift, 0);
  name = ini.ReadString(section, kKeyName, "");
  // Display falls back to the id read just above, so id must be read first.
  display = ini.ReadString(section, kKeyDisplay, id);
  graphic = common::ResolvePath(ini.ReadString(section, kKeyGraphic, ""));
  // An empty or absent colour leaves the background not set.
  cellpaint::ParseColorPair(ini.ReadString(section, kKeyColor, ""), colors.background,
                            colors.foreground);
  colors.fontName = ini.ReadString(section, kKeyFontName, "");
  // The style is cut to a byte, so a stored 257 becomes 1.
  colors.fontStyle = uint8_t(ini.ReadInteger(section, kKeyFontStyle, kDefaultChannelFontStyle));
  // AddField1 to AddField7 fill addFields[0] to addFields[6].
  for (int field = 1; field <= kAddFieldCount; ++field)
    addFields[field - 1] = ini.ReadInteger(section, Numbered(kKeyAddFieldPrefix, field), 0);
}

bool TChannelData::IdChanged(const platform::IniDocument& ini) {
  std::string newId = ini.ReadString(Numbered(kSectionChannelPrefix, sectionNumber), kKeyID, "");
  // An ID emptied in the settings keeps the one held.
  if (newId.empty() || newId == id) return false;
  id = std::move(newId);
  return true;
}

std::vector<int> CountedSectionNumbers(const platform::IniDocument& ini, std::string_view prefix,
                                       int count) {
  std::set<int> numbers;
  for (const std::string& section : ini.SectionNames()) {
    // The section must be longer than the prefix, so at least one digit follows it.
    if (section.size() <= prefix.size() || !platform::AnsiStartsText(prefix, section)) continue;
    const std::string_view digits = std::string_view(section).substr(prefix.size());
    int n = 0;
    // Trailing characters, as in "7a", and numbers outside 1..count are dropped; "-3" parses but
    // fails n < 1.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || n < 1 || n > count)
      continue;
    // "Channel07" is not the section that the number 7 names.
    if (digits == std::to_string(n)) numbers.insert(n);
  }
  return {numbers.begin(), numbers.end()};
}

void LoadChannels(const platform::IniDocument& ini, TChannelList& channels) {
  channels.clear();
  // Without a Count there are no channels.
  const int count = ini.ReadInteger(kSectionChannels, kKeyCount, 0);
  for (const int n : CountedSectionNumbers(ini, kSectionChannelPrefix, count)) {
    const std::string section = Numbered(kSectionChannelPrefix, n);
    std::string number = ini.ReadString(section, kKeyChannel, "", kChannelListBufferSize);
    std::string id = ini.ReadString(section, kKeyID, "", kChannelListBufferSize);
    // A section lacking either key is skipped, and its number stays unused.
    if (number.empty() || id.empty()) continue;
    // The section number is kept so that LoadFromIni and IdChanged read this same section.
    auto data = std::make_unique<TChannelData>(n, std::move(number));
    data->LoadFromIni(ini);
    channels.push_back(std::move(data));
  }
}

}  // namespace zelvix::viewer
