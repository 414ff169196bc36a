// Reading a colour set from one [Colors] entry of the settings file.
#pragma once

#include <string_view>

#include "cellpaint/ColorData.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::viewer {

// Reads the [Colors] entry Name into ColorSet: its colour text, Name +
// "FontName", "Flags" (default 0), "FontStyle" (default 1) and "Outline" (no
// outline when absent). When the entry's own key is empty the set keeps all
// its current values and nothing else is read.
void ReadColorSet(const platform::IniDocument& ini, std::string_view Name,
                  cellpaint::TColorData& ColorSet);

}  // namespace zelvix::viewer
