#include "cellpaint/RowGeometry.h"

#include <string_view>

#include "common/settings/SettingsFiles.h"

namespace zelvix::cellpaint {

namespace {

// A line's height is that of a capital and a descender.
constexpr std::string_view kMeasureSample = "Mj";
// The channel column holds about ten characters of the widest.
constexpr std::string_view kWidthSample = "W";
constexpr int kChannelColumnCharacters = 10;

}  // namespace

int OneLineRowHeight(const platform::Canvas& measure, int bevel) {
  return measure.TextHeight(kMeasureSample) + 2 * bevel + 2 * kCellTextMargin;
}

int GuideRowHeight(platform::Canvas& measure, int bevel, int programMethod, int notesSize) {
  int height = OneLineRowHeight(measure, bevel);
  if (programMethod == common::kProgramMethodLineAndNotes && notesSize > 0) {
    const platform::Font mainFont = measure.font();
    measure.font().SetSize(notesSize);
    height += measure.TextHeight(kMeasureSample);
    measure.font() = mainFont;
  } else if (programMethod == common::kProgramMethodTwoLines) {
    height += measure.TextHeight(kMeasureSample);
  }
  return height;
}

int ChannelColumnWidth(const platform::Canvas& measure, int channelWidth) {
  if (channelWidth > 0) return channelWidth;
  return kChannelColumnCharacters * measure.TextWidth(kWidthSample);
}

}  // namespace zelvix::cellpaint
