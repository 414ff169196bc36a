#include "viewer/settings/ColorSet.h"

#include "applet/settings/SettingsFiles.h"
#include "platform/profile/Profile.h"

namespace zelvix::viewer {

void ReadColorSet(const platform::IniDocument& ini, std::string_view Name, TColorData& ColorSet) {
  using namespace applet;
  const std::string name(Name);
  const std::string text = ini.ReadString(kSectionColors, name, "");
  if (text.empty()) return;
  ParseColorPair(text, ColorSet.background, ColorSet.foreground);
  ColorSet.fontName = ini.ReadString(kSectionColors, name + std::string(kColorSuffixFontName), "");
  ColorSet.flags = ini.ReadInteger(kSectionColors, name + std::string(kColorSuffixFlags), 0);
  ColorSet.fontStyle = static_cast<uint8_t>(
      ini.ReadInteger(kSectionColors, name + std::string(kColorSuffixFontStyle), kFontStyleBold));
  int32_t outline = kColorNotSet;
  int32_t unusedForeground = kColorNotSet;
  ParseColorPair(ini.ReadString(kSectionColors, name + std::string(kColorSuffixOutline), ""),
                 outline, unusedForeground);
  ColorSet.outline = outline;
}

}  // namespace zelvix::viewer
