// The channel label preview of the channels page, painted through the
// viewer's canvas and shade rules so that it looks as the guide will.
#pragma once

#include <QImage>
#include <string>

#include "applet/model/ConfigEntries.h"
#include "platform/canvas/Canvas.h"

namespace zelvix::applet {

// Values from the file size bitmaps and loops: they are held to these.
inline constexpr int kMaxPreviewWidth = 4096;
inline constexpr int kMaxPreviewBevel = 64;
inline constexpr int kMaxPreviewFontSize = 500;

// The display settings the preview reads.
struct TPreviewSettings {
  std::string defaultFont;
  int size = common::kDefaultSize;
  int notesSize = common::kDefaultNotesSize;
  int channelSize = common::kDefaultChannelSize;
  int programMethod = common::kDefaultProgramMethod;
  int channelWidth = 0;
  int bevel = common::kDefaultBevel;
  TClrData channelEntry;  // the "Channel" colour entry
};

// The label of channel; picture is the loaded graphic, or a null image when
// there is none or it does not load.
QImage DrawChannelPreview(const TChnlData& channel, const TPreviewSettings& settings,
                          const QImage& picture,
                          const platform::TextMetrics& metrics = platform::FontTextMetrics());

// The raised box of a label: filled, then bevel frames lighter at the top
// left and darker at the bottom right, then text with word break and end
// ellipsis.
void DrawBevelBox(platform::Canvas& canvas, platform::Rect rect, int bevel,
                  platform::Color foreground, platform::Color background, uint32_t format,
                  std::string_view text);

}  // namespace zelvix::applet
