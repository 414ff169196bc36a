// The one routine that paints every text cell of the guide (program cells,
// "No Listings" gaps, channel cell frames, time-bar and clock cells, text
// messages), and its two companions. A cell is a filled rectangle with a
// raised frame, optional continuation arrows at its ends, optional boxes at
// its top right (closed captions, rating, stars) and a stack of text lines,
// the later ones optionally in the smaller notes font. Called with DT_CALCRECT
// in the format it paints nothing and only works out the height its text
// needs, which is how rows that list several programs are sized.
#pragma once

#include <cstdint>
#include <string_view>

#include "cellpaint/ColorData.h"
#include "common/settings/SettingsFiles.h"
#include "platform/canvas/Canvas.h"

namespace zelvix::cellpaint {

// Cell flags.
inline constexpr uint32_t kCellStartsBefore = 0x1;  // left continuation arrow
inline constexpr uint32_t kCellEndsAfter = 0x2;     // right continuation arrow
inline constexpr uint32_t kCellHasNotes = 0x100;    // notes follow the first line
inline constexpr uint32_t kCellNotesFont = 0x200;   // set by the painter itself
inline constexpr uint32_t kCellShort = 0x400;       // shorter than the minimum program
inline constexpr uint32_t kCellClosedCaptions = 0x10000;
inline constexpr int kCellRatingShift = 20;  // 4 bits: index into the rating table
inline constexpr int kCellStarsShift = 24;   // 4 bits: half stars
inline constexpr uint32_t kCellBoxBits = 0x0FFF0000;

inline constexpr uint32_t CellRating(int index) {
  return uint32_t(index & 0xF) << kCellRatingShift;
}
inline constexpr uint32_t CellStars(int halfStars) {
  return uint32_t(halfStars & 0xF) << kCellStarsShift;
}

// The rating text of a listing's rating index: "E", "G", "C", "PG", "PG-13",
// "14A", "NC-17", "18A", "R", "X", "XXX" at 1 to 6, 9, 10, 12, 14, 15; empty
// for the other indexes and for any outside 0..15.
std::string_view RatingText(int index);

// The display settings the painter reads, with the viewer's defaults.
struct CellSettings {
  int bevel = common::kDefaultBevel;                      // frame width in pixels
  int shortTextOption = common::kDefaultShortTextOption;  // 1: short programs show "....."
  int notes = common::kViewerDefaultNotesSize;  // notes font size in points; 0: no notes font
  int notesLines = common::kDefaultNotesLines;  // most notes lines in a measured cell
  int programMethod = common::kDefaultProgramMethod;
  int size = common::kViewerDefaultSize;  // main font size in points
  bool operator==(const CellSettings&) const = default;
};

// A lighter (delta > 0) or darker (delta < 0) shade: each of red, green and
// blue scaled by (100 + delta) / 100, rounded, clamped to 0..255. An unset
// colour (-1) gives the button shadow, highlight or face system colour.
platform::Color ShadeColor(platform::Color color, int delta);

// Puts a colour set onto a canvas: brush colour and font colour where set, and
// the font name and style when the set names a font.
void ApplyColorData(platform::Canvas& canvas, const TColorData& colorData);

// Paints one cell into rect, or with DT_CALCRECT in format only sets
// rect.bottom to the height the text needs. text holds lines ending in CR LF
// (or LF); a line beginning with a form feed gets a separator above it.
// Always leaves the canvas font at settings.size points, bold.
void DrawProgramCell(platform::Canvas& canvas, platform::Rect& rect, std::string_view text,
                     uint32_t format, const TColorData& colorData, uint32_t flags,
                     const CellSettings& settings);

}  // namespace zelvix::cellpaint
