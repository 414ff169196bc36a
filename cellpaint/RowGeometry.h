// The size of the guide's rows and of its channel column, which the viewer
// lays its grid out by and the configuration applet's channel preview shows:
// one rule, so that the preview is as large as the channel cell it stands for.
#pragma once

#include "platform/canvas/Canvas.h"

namespace zelvix::cellpaint {

// The space between a cell's frame and its text, on every side.
inline constexpr int kCellTextMargin = 2;

// The height of a row of one line in measure's font: "Mj" with the frame
// and the text margin above and below it.
int OneLineRowHeight(const platform::Canvas& measure, int bevel);

// The height of a guide row and of its channel cell: one line in measure's
// font, and a second line where the program method shows one: the notes
// line, in the same font at notesSize points, for method 1 (when notesSize
// is above 0), a line of measure's font for method 2. measure's font is
// left as it was.
int GuideRowHeight(platform::Canvas& measure, int bevel, int programMethod, int notesSize);

// The channel column's width: channelWidth when above 0, else ten "W" of
// measure's font.
int ChannelColumnWidth(const platform::Canvas& measure, int channelWidth);

}  // namespace zelvix::cellpaint
