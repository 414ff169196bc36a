// One listings update: ask the update server for the programs of every
// active channel, and write a listing file per updated channel into the
// listing folder, where the viewer picks it up at its next cycle. The
// station list step that may come first is StationList.h.
//
// Server data never becomes a path unchecked: only channels that were asked
// for are written, and only under plain file names inside the folder. Every
// file is replaced whole (temporary file and rename), so a reader, or a
// client killed in the middle, leaves the old file or the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/engine/ClientSettings.h"
#include "client/engine/Protocol.h"
#include "client/engine/Scheduler.h"

namespace zelvix::netdata {
class TXMLParser;
class TXMLSymbol;
}  // namespace zelvix::netdata

namespace zelvix::client {

inline constexpr std::string_view kStationListName = "CHANNELS.xml";
// The longest channel id taken as a file name.
inline constexpr size_t kMaxChannelIdLength = 64;

// What an update works with; the caller has loaded the settings and checked
// the user id.
struct TUpdateContext {
  std::string iniFolder;
  TClientSettings settings;
  std::string server;
  TClientOptions options;
  bool debug = false;                    // the switch DEBUG
  std::optional<std::string> forceTime;  // the switch FORCETIME's value
  IUpdateTransport* transport = nullptr;
  TScheduler* scheduler = nullptr;
  TLogSink log;
  TClientClock clock;
  std::string programFolder;
  // Runs where an answer is parsed, before the parse: tests hold it there.
  std::function<void()> answerProbe;
  // Runs after each listing file is written, with its path: tests count them.
  std::function<void(const std::string& path)> listingWritten;
};

// The seams of the configuration backup and restore, which live elsewhere.
struct TConfigHooks {
  // A CONFIG element of an answer: true when the pushed configuration was
  // taken and the step ends.
  std::function<bool(netdata::TXMLParser& parser, netdata::TXMLSymbol& top)> applyPushedConfig;
  // Whether the backup is due (then the channel-list step runs first).
  std::function<bool()> checkBackupStamp;
  // The restore, entered when no channel is active.
  std::function<void()> restoreConfig;
  // The settings read again after the channel-list step, which may have
  // restored a configuration, with the user-id check; nullopt ends the
  // update (no valid id, logged by the hook). Without it the update keeps
  // the settings it was given.
  std::function<std::optional<TClientSettings>()> loadSettings;
};

// A server id usable as a file name: one plain component (not empty, not "."
// or "..", no "/", "\", ":", ",", control character), at most
// kMaxChannelIdLength characters.
bool IsPlainChannelId(std::string_view id);

// The elements at the top of a parsed answer; an answer is used only when
// there is exactly one, and it was closed.
std::vector<netdata::TXMLSymbol*> TopElements(const netdata::TXMLParser& parser);
// The one top element of a usable answer: the only one, and closed (an answer
// cut short leaves it open); null otherwise.
netdata::TXMLSymbol* SingleTopElement(const netdata::TXMLParser& parser);

// A PROGRAM is current without a TIME, never; with a START time of day and
// no date, always; with a date, when not earlier than a day before now.
bool IsProgramCurrent(const netdata::TXMLParser& parser, netdata::TXMLSymbol& program,
                      platform::TDateTime now);

// Rewrites [Channel<n>] ID = oldId (case ignored) as newId in every settings
// file; logs the change once.
void RenameChannelId(std::string_view iniFolder, std::string_view oldId, std::string_view newId,
                     const TLogSink& log);

// The version text of a program beside this one, found without regard to
// case and without its ".exe"; "0.0.0.0" when it is not there.
std::string ProgramVersionText(std::string_view programFolder, std::string_view exeName);
// The media player's name and version, or "Unknown/Uninstalled".
std::string GetMediaPlayerVersion();

// A channel counts as updated once its listing file is written; one whose
// file could not be built or written counts as not updated.
struct TListingsCounters {
  int32_t updated = 0;
  int32_t notUpdated = 0;
  int32_t programs = 0;
};

class TListingsUpdate {
 public:
  TListingsUpdate(TUpdateContext context, TConfigHooks hooks,
                  std::function<void(bool askList)> updateChannels);

  // The whole update after the user-id check. Raises EUpdateError (or the
  // hooks' exceptions) when it failed; the caller counts the failure.
  void Run();

  const TListingsCounters& Counters() const { return counters_; }
  const std::string& RequestURL() const { return url_; }

 private:
  // A channel's listing as the answer's elements of it made it so far,
  // written once the answer is through: a channel the answer brings again
  // goes on from it as it would from its file, and its file is written once.
  struct TPendingListing {
    std::string head;      // the declaration, the CHANNEL start tag and GMT
    std::string programs;  // the current programs, written out
    int32_t elements = 0;  // the answer's elements that made it
    int32_t programCount = 0;
  };
  // A channel's files as the update found them at the channel's first
  // element; only the update writes them meanwhile.
  struct TChannelPaths {
    std::string listing;  // the ".lch" file, as it is named or will be
    std::string plain;    // the ".xml" file
    bool listingFound = false;
    bool plainFound = false;
  };

  void ProcessChannel(netdata::TXMLParser& parser, netdata::TXMLSymbol& channel,
                      const std::vector<std::string>& requested);
  void BuildChannel(netdata::TXMLParser& parser, netdata::TXMLSymbol& channel,
                    const std::string& id, const std::string& attributeText);
  const TChannelPaths& PathsOf(const std::string& id);
  void WritePending();

  TUpdateContext context_;
  TConfigHooks hooks_;
  std::function<void(bool)> updateChannels_;
  TListingsCounters counters_;
  // The first failure of a channel due for a new listing whose file could
  // not be built or written, empty while there is none.
  std::string firstChannelFailure_;
  std::string url_;
  std::map<std::string, TPendingListing> pending_;  // by the file's path
  std::vector<std::string> pendingOrder_;           // the paths, first built first
  std::map<std::string, TChannelPaths> paths_;      // by channel id, upper case
};

}  // namespace zelvix::client
