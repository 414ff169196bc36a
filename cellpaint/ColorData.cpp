/*
 * Layers one colour set over another, overriding only what the upper layer sets.
 */
#include "cellpaint/ColorData.h"

namespace zelvix::cellpaint {

void TColorData::Overlay(const TColorData& other) {
  if (other.background != kColorNotSet) background = other.background;
  if (other.foreground != kColorNotSet) foreground = other.foreground;
  if (other.outline != kColorNotSet) outline = other.outline;
  flags |= other.flags;
  if (!other.fontName.empty()) {
    fontName = other.fontName;
    // The style travels with the name, so a layer without a font name leaves the style untouched.
    fontStyle = other.fontStyle;
    fontTaken = 1;
  }
}

}  // namespace zelvix::cellpaint
