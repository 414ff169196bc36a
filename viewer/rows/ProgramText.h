// The text a program shows, completed once when its listing is loaded: the
// extra fields each channel places after the title or in the notes, or as
// boxes in the cell, and program times of UTC listings turned into local time.
#pragma once

#include "common/time/DateUtils.h"
#include "viewer/channels/ChannelData.h"

namespace zelvix::viewer {

// AddField<i> bits.
inline constexpr int kAddToTitle = 0x1;
inline constexpr int kAddToNotes = 0x2;
inline constexpr int kAddAsBox = 0x4;  // fields 2, 3 and 5 only

// Completes the title, notes and box bits of a freshly loaded program from
// channel's AddField1..7 (1 year, 2 stars, 3 rating, 4 actors, 5 closed
// captions, 6 teams, 7 genre). With gmtMode 0 and a UTC listing, start and
// end become local times of zone, which follows the UTC moments it is given.
void FormatProgramText(const TChannelData& channel, TProgramData& program, int gmtMode,
                       common::TDSTInfo& zone);

}  // namespace zelvix::viewer
