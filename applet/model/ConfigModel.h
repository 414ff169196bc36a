// Everything the configuration form edits in one settings file, as plain
// values, with the load and save rules of the form.
//
// Saving writes every key the applet owns from the form's values into the
// file as it stands at that moment, and replaces it once, atomically: what
// the form shows is what the file holds afterwards, whatever happened to the
// file while the form was open, and the keys and sections of the other
// programs ([Database], [Client], the client's schedule) keep what the file
// holds now. A file removed meanwhile is written again whole: the other
// programs' keys as they were read at load, and the form's values.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "applet/model/ConfigEntries.h"
#include "common/settings/SettingsFiles.h"

namespace zelvix::applet {

// The longest text value the readers of the system take back whole.
inline constexpr int kMaxValueLength = 1023;

struct TConfigValues {
  std::string banner;
  std::string loginId;
  std::string password;
  int timeShift = common::kDefaultShift;
  int area = common::kDefaultArea;
  common::RectValue customRect;
  int gmtMode = common::kDefaultGMTMode;
  int pauseType = common::kDefaultPauseType;
  int screenPause = common::kDefaultScreenPause;
  int screenBreak = common::kDefaultScreenBreak;
  int sortChannels = common::kDefaultSortChannels;
  int width = common::kDefaultWidth;
  int height = common::kDefaultHeight;
  int blocks = common::kDefaultBlocks;
  int bevel = common::kDefaultBevel;
  int channelWidth = common::DefaultChannelWidth(common::kDefaultWidth);
  int speed = common::kDefaultSpeed;
  int maxScroll = common::kDefaultMaxScroll;
  std::string font{common::kDefaultFont};
  int threadClass = common::kDefaultThreadClass;
  int threadPriority = common::kDefaultThreadPriority;
  int fontSize = common::kDefaultSize;
  int notesSize = common::kDefaultNotesSize;
  int channelSize = common::kDefaultChannelSize;
  int messageSize = common::kDefaultMessageSize;
  int antiAlias = common::kDefaultAntiAlias;
  int alwaysTimeBar = common::kDefaultAlwaysTimeBar;
  int programMethod = common::kDefaultProgramMethod;
  int preTime = common::kDefaultPreTime;
  int notesLines = common::kDefaultNotesLines;
  int messageMax = common::kDefaultMax;
  int messageRandom = common::kDefaultRandom;
  int minProgram = common::kDefaultMinProgram;
  bool fillBlockWithDots = true;  // ShortTextOption is 1
  std::vector<TMsgData> messages;
  std::vector<TChnlData> channels;
  std::vector<TColorData> colors;
  // Read only, for the station search and the backup.
  std::string clientPath;
  std::string clientChannels;

  bool operator==(const TConfigValues&) const = default;
};

// The values of file as the form shows them; screen gives the default custom
// rectangle. Numbered sections are visited only where they exist.
TConfigValues ReadConfig(const common::TSettingsFile& file, int screenWidth, int screenHeight);

// The largest channel number read as an integer (non-numbers count 0) plus 1.
std::string NextChannelNumber(const std::vector<TChnlData>& channels);
// Natural order of the channel numbers, stable, in one pass over the list.
void SortChannels(std::vector<TChnlData>& channels);

// An additional-field value with bit toggled; a field shown with the title
// is never also shown with the notes, so setting one clears the other.
int ToggleAddField(int value, int bit);

// What a save found the file to be since it was loaded.
enum class TSaveOutcome {
  Unchanged,
  ChangedMeanwhile,  // another program wrote it, or replaced it with another
  RemovedMeanwhile,  // it was gone; it was written again whole
};

// One settings file open in the form.
class TConfigModel {
 public:
  explicit TConfigModel(std::string fileName, int screenWidth, int screenHeight);

  const std::string& FileName() const { return fileName_; }
  // The values as loaded; the form edits Values().
  TConfigValues& Values() { return values_; }
  const TConfigValues& Loaded() const { return loaded_; }

  // Reads the file again; ESettingsError when it cannot be read.
  void Load();
  // Reads the file again, writes every key the applet owns from Values()
  // into it and replaces it once. ESettingsError on failure, with the file
  // and Values() untouched.
  TSaveOutcome Save();

 private:
  std::string fileName_;
  int screenWidth_;
  int screenHeight_;
  TConfigValues values_;
  TConfigValues loaded_;
  bool isLoaded_ = false;
  // The file as Load or the last Save left it: nullopt when there was none.
  std::optional<std::string> loadedText_;
  // The same, with the keys of the other programs that a save writes back
  // when the file has been removed meanwhile.
  std::optional<common::TSettingsFile> loadedFile_;
};

}  // namespace zelvix::applet
