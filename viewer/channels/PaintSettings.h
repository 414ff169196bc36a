// What the guide is drawn with: the part of the display settings that the
// channel rows, the messages and the header read, as plain values, so that
// they can be painted without the display component. The display settings
// (TDisplaySettings) are these and the keys of the cycle and its geometry, so
// a setting that the painters read is added here alone.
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
  std::string banner;  // Windows-1252, tokens unexpanded; empty: no banner line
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
  int antiAlias = common::kDefaultAntiAlias;  // 0: banner text unsmoothed

  cellpaint::TColorData defaultColors;
  cellpaint::TColorData clockColors;  // also the background of the whole frame
  cellpaint::TColorData timeColors;
  cellpaint::TColorData channelColors;
  cellpaint::TColorData noListingsColors;
  std::array<cellpaint::TColorData, common::kViewerProgramTypeCount> programColors;

  // The measuring of texts; the installed fonts unless a test gives a stub.
  const platform::TextMetrics* metrics = nullptr;

  bool operator==(const TPaintSettings&) const = default;

  // The cell painter's part of these settings, each field by its name: six
  // ints side by side would take a swap without a word.
  cellpaint::CellSettings Cell() const {
    return {.bevel = bevel,
            .shortTextOption = shortTextOption,
            .notes = notesSize,
            .notesLines = notesLines,
            .programMethod = programMethod,
            .size = mainSize};
  }
  const platform::TextMetrics& Metrics() const {
    return metrics ? *metrics : platform::FontTextMetrics();
  }
};

// Loads a picture file (message pictures, channel logos): a null image, or an
// exception, when the file cannot be read as a picture.
using TPictureLoader = std::function<QImage(const std::string& fileName)>;

}  // namespace zelvix::viewer
