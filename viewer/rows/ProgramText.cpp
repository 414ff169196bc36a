#include "viewer/rows/ProgramText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "cellpaint/ProgramCell.h"

namespace zelvix::viewer {

namespace {

constexpr int kFieldYear = 1;
constexpr int kFieldStars = 2;
constexpr int kFieldRating = 3;
constexpr int kFieldActors = 4;
constexpr int kFieldCaptions = 5;
constexpr int kFieldTeams = 6;
constexpr int kFieldGenre = 7;

constexpr int kMaxHalfStars = 8;
constexpr int kMaxRatingIndex = 15;  // the rating box has four bits
constexpr uint32_t kRatingBits = 0x00F00000;
constexpr uint32_t kStarBits = 0x0F000000;

// "%0.1f" with the decimal point of the system's format, halves rounded away
// from zero as the number formatting does.
std::string OneDecimal(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::round(value * 10) / 10,
                              std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

void JoinWith(std::string& text, std::string_view separator, std::string_view more) {
  if (!text.empty()) text += separator;
  text += more;
}

// The field's text; box fields set their bits instead and give no text.
std::string FieldText(int field, int addField, TProgramData& program) {
  const bool asBox = addField & kAddAsBox;
  switch (field) {
    case kFieldYear:
      return program.year != 0 ? std::to_string(program.year) : std::string();
    case kFieldStars:
      if (program.stars <= 0) return {};
      if (asBox) {
        const int halfStars = std::min(int(std::nearbyint(program.stars * 2)), kMaxHalfStars);
        program.flags = (program.flags & ~kStarBits) | cellpaint::CellStars(halfStars);
        return {};
      }
      return OneDecimal(program.stars) + " Stars";
    case kFieldRating:
      // An index beyond the table would spill into the star bits of the box.
      if (program.rating <= 0 || program.rating > kMaxRatingIndex) return {};
      if (asBox) {
        program.flags = (program.flags & ~kRatingBits) | cellpaint::CellRating(program.rating);
        return {};
      }
      return "(" + std::string(cellpaint::RatingText(program.rating)) + ")";
    case kFieldActors:
      return program.actors;
    case kFieldCaptions:
      if (!(program.flags & kProgramClosedCaptions)) return {};
      if (asBox) {
        program.flags |= cellpaint::kCellClosedCaptions;
        return {};
      }
      return "(CC)";
    case kFieldTeams:
      return program.teams;
    case kFieldGenre:
      return program.genre;
  }
  return {};
}

}  // namespace

void FormatProgramText(const TChannelData& channel, TProgramData& program, int gmtMode,
                       common::TDSTInfo& zone) {
  std::string titleExtra;
  std::string notesExtra;
  for (int field = 1; field <= kAddFieldCount; ++field) {
    const int addField = channel.addFields[field - 1];
    if (!(addField & (kAddToTitle | kAddToNotes))) continue;
    const std::string text = FieldText(field, addField, program);
    const bool plainText = field == kFieldActors || field == kFieldTeams || field == kFieldGenre;
    if (plainText && (addField & kAddToNotes)) {
      if (!text.empty()) JoinWith(program.notes, "\r\n", text);
      continue;
    }
    if (text.empty()) continue;
    if (addField & kAddToTitle) JoinWith(titleExtra, " ", text);
    if (addField & kAddToNotes) JoinWith(notesExtra, " ", text);
  }
  if (!titleExtra.empty()) program.name += " - " + titleExtra;
  if (!notesExtra.empty()) JoinWith(program.notes, "\r\n", notesExtra);

  if (gmtMode == 0 && channel.GMT) {
    // The bias in force at the program's start is that of the UTC moment, so
    // the zone decides it from UTC rather than testing the UTC value as if it
    // were a local time, which is an hour off around each change.
    zone.Update(nullptr, program.start);
    const double bias = zone.CurrentBias() / 1440.0;
    program.start -= bias;
    program.end -= bias;
  }
}

}  // namespace zelvix::viewer
