// The configured channels and their programs: what [Channels] and the
// [Channel<n>] sections of the settings file say, the listing loaded for each
// channel, and the row bitmaps it is painted into.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/Clock.h"
#include "viewer/channels/DisplayData.h"
#include "viewer/channels/PaintSettings.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::viewer {

using platform::TDateTime;

inline constexpr int kAddFieldCount = 7;

// Program flags.
inline constexpr uint32_t kProgramClosedCaptions = 0x1;

// What tells one version of a listing file from the next: its modification
// time to the nanosecond with its size. A two-second file time would miss a
// listing replaced twice within two seconds. A missing file has both -1.
struct TFileAge {
  int64_t modifiedNs = 0;
  int64_t size = 0;
  bool operator==(const TFileAge&) const = default;
};
inline constexpr TFileAge kNoFileAge{-1, -1};

// What was logged about one version of a listing file.
struct TListingNotes {
  TFileAge age;
  std::vector<std::string> lines;
};

// Whole minutes of a date-time; the small allowance keeps a time stored a
// hair below its minute on that minute.
double ZelvixMinutes(TDateTime Time);

class TProgramData {
 public:
  // The episode title, then CR LF and the notes; either alone when the other
  // is empty.
  std::string GetNoteText() const;

  // Local times once the program text is formatted; a start without a date
  // part is a time of day that repeats daily.
  TDateTime start = 0;
  TDateTime end = 0;
  uint32_t flags = 0;  // bit 0 closed captions; bits 16-27 the cell's box bits
  int type = 0;        // 0-9 chooses a program colour set
  int year = 0;
  int rating = 0;  // index into the rating table
  double stars = 0;
  cellpaint::TColorData colors;
  std::string name;  // the title as shown
  std::string notes;
  std::string episode;
  std::string actors;
  std::string teams;
  std::string genre;
};

class TChannelData : public TDisplayData {
 public:
  TChannelData(int sectionNumber, std::string channel);

  // Reads the rest of the channel's own section ([Channel<sectionNumber>]).
  void LoadFromIni(const platform::IniDocument& ini);
  // Re-reads the section's ID: true, with the new id kept, when it is not
  // empty and differs from the one held.
  bool IdChanged(const platform::IniDocument& ini);

  int sectionNumber = 0;
  int flags = 0;
  int shift = 0;  // minutes added to the listing's times
  TFileAge listingAge;
  TFileAge overlayAge;
  std::string id;
  std::string name;
  std::string channel;  // the channel number as shown
  std::string display;  // the name shown in the channel cell
  std::string graphic;  // logo file, a full path
  std::string K;
  TDateTime TM = 0;
  TDateTime V = 0;
  std::array<int, kAddFieldCount> addFields{};
  // By start, as the listing merge leaves them (TProgramMerge).
  std::vector<std::unique_ptr<TProgramData>> programs;
  TDateTime paintedStart = 0;  // window start the row was last painted for
  // Counts the reads of the programs: a row painted after one is not a copy.
  uint64_t programsRead = 0;
  // The logo the row was last painted with (its picture's cache key, 0 for
  // none): a logo file replaced meanwhile is painted, not copied.
  qint64 paintedLogo = 0;
  // What the row was last painted with: an operator's edit of colours or
  // fonts must show in the next cycle, not only once the window moves on.
  TPaintSettings paintedWith;
  // The lines logged about each of its listing files, by file, with the age
  // of the file they were about: logged again only once that file changes.
  std::map<std::string, TListingNotes> listingNotes;
  bool GMT = false;  // the loaded listing's times are UTC
  bool hasTM = false;
  bool hasV = false;
  bool hasK = false;
};

using TChannelList = std::vector<std::unique_ptr<TChannelData>>;

// The numbers n from 1 to count, ascending, of the sections "<prefix><n>"
// that ini holds, n spelt as the counted loop spells it. A count far beyond
// the sections there costs no more than the sections themselves.
std::vector<int> CountedSectionNumbers(const platform::IniDocument& ini, std::string_view prefix,
                                       int count);

// The channels of [Channels] Count, in section order: every [Channel<n>] with
// both Channel and ID set, read in full. Replaces what channels held.
void LoadChannels(const platform::IniDocument& ini, TChannelList& channels);

}  // namespace zelvix::viewer
