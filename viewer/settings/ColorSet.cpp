/*
 * Reads one [Colors] entry and its suffixed keys into a colour set, leaving the set as it was when
 * the entry's own key is empty.
 */
#include "viewer/settings/ColorSet.h"

#include "common/settings/SettingsFiles.h"
#include "platform/profile/Profile.h"

namespace zelvix::viewer {

void ReadColorSet(const platform::IniDocument& ini, std::string_view Name,
                  cellpaint::TColorData& ColorSet) {
  using namespace common;
  const std::string name(Name);
  const std::string text = ini.ReadString(kSectionColors, name, "");
  // Nothing else is read, so the caller's colours, font and flags stand unchanged.
  if (text.empty()) return;
  cellpaint::ParseColorPair(text, ColorSet.background, ColorSet.foreground);
  // An absent key still overwrites any earlier font name with an empty one.
  ColorSet.fontName = ini.ReadString(kSectionColors, name + std::string(kColorSuffixFontName), "");
  ColorSet.flags = ini.ReadInteger(kSectionColors, name + std::string(kColorSuffixFlags), 0);
  ColorSet.fontStyle = static_cast<uint8_t>(ini.ReadInteger(
      kSectionColors, name + std::string(kColorSuffixFontStyle), cellpaint::kFontStyleBold));
  int32_t outline = cellpaint::kColorNotSet;
  int32_t unusedForeground = cellpaint::kColorNotSet;
  // The outline key holds a colour pair: only its first colour becomes the outline, and the second
  // is discarded.
  cellpaint::ParseColorPair(
      ini.ReadString(kSectionColors, name + std::string(kColorSuffixOutline), ""), outline,
      unusedForeground);
  ColorSet.outline = outline;
}

}  // namespace zelvix::viewer
