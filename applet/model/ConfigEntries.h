// The entry objects behind the lines of the form's lists: messages, channels
// and the [Colors] entries. Plain values; the form keeps them in its model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings/SettingsFiles.h"

namespace zelvix::applet {

// Colours and font shared by every entry.
struct TClrData {
  int32_t foreground = common::kColorNotSet;
  int32_t background = common::kColorNotSet;
  int32_t outline = common::kColorNotSet;
  std::string fontName;  // empty: the display's font
  int32_t fontStyle = common::kDefaultFontStyle;
  bool operator==(const TClrData&) const = default;
};

struct TMsgData : TClrData {
  std::string text;  // message text, or the picture file name
  int32_t flags = 0;
  bool operator==(const TMsgData&) const = default;
};

struct TChnlData : TClrData {
  std::string id;
  std::string name;
  std::string display;
  std::string graphic;
  std::string channel;  // the channel number text
  int32_t flags = 0;
  int32_t shift = 0;  // minutes
  std::array<int32_t, common::kAddFieldCount> addFields{};
  bool operator==(const TChnlData&) const = default;

  // "#" + number + " [" + ID + "] " + name + " (" + display + ")".
  std::string Caption() const;
};

// One [Colors] entry; namespace-distinct from the viewer's colour set.
struct TColorData : TClrData {
  int32_t index = -1;  // -1 for the fixed elements, else the program type
  std::string key;
  std::string displayName;
  int32_t flags = 0;
  std::vector<std::string> associations;
  bool operator==(const TColorData&) const = default;
};

}  // namespace zelvix::applet
