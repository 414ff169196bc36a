// What the channel rows and the messages are painted with: the display
// settings of a cycle build that they read, as plain values, so that they can
// be painted without the display component. Field names follow the display
// settings they are copied from.
#pragma once

#include <QtGui/QImage>

#include <array>
#include <functional>
#include <string>

#include "cellpaint/ColorData.h"
#include "cellpaint/ProgramCell.h"
#include "common/settings/SettingsFiles.h"
#include "platform/canvas/TextLayout.h"

namespace zelvix::viewer {

struct TPaintSettings {
  std::string fontName{common::kDefaultFont};
  int mainSize = common::kViewerDefaultSize;
  int channelSize = common::kViewerDefaultChannelSize;
  int messageSize = common::kViewerDefaultMessageSize;
  int notesSize = common::kViewerDefaultNotesSize;
  int bevel = common::kDefaultBevel;
  int minProgram = common::kDefaultMinProgram;  // minutes under which a program counts as short
  int shortTextOption = common::kDefaultShortTextOption;
  int notesLines = common::kDefaultNotesLines;
  int gmtMode = common::kDefaultGMTMode;
  int timeShift = common::kDefaultShift;  // [Time] Shift, minutes
  int width = 0;                          // of the back buffer, and so of every row
  int programMethod = common::kDefaultProgramMethod;

  cellpaint::TColorData defaultColors;
  cellpaint::TColorData clockColors;
  cellpaint::TColorData channelColors;
  cellpaint::TColorData noListingsColors;
  std::array<cellpaint::TColorData, common::kViewerProgramTypeCount> programColors;

  // The measuring of texts; the installed fonts unless a test gives a stub.
  const platform::TextMetrics* metrics = nullptr;

  bool operator==(const TPaintSettings&) const = default;

  // The cell painter's part of these settings.
  cellpaint::CellSettings Cell() const {
    return {bevel, shortTextOption, notesSize, notesLines, programMethod, mainSize};
  }
  const platform::TextMetrics& Metrics() const {
    return metrics ? *metrics : platform::FontTextMetrics();
  }
};

// Loads a picture file (message pictures, channel logos): a null image, or an
// exception, when the file cannot be read as a picture.
using TPictureLoader = std::function<QImage(const std::string& fileName)>;

}  // namespace zelvix::viewer
