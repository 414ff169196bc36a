/*
 * Runs one listings update. Run builds the request from the context and the settings, sends it
 * through the transport, accepts only an answer with one closed top element, and passes each
 * CHANNEL to ProcessChannel. ProcessChannel refuses ids that are not plain or were not asked for,
 * applies a MAP rename, and sends channels marked UPD="1" to BuildChannel. BuildChannel gathers
 * each target file's head and current programs in pending_, starting from the stored file's
 * programs unless the answer says COMPLETE. WritePending then writes each file once, in the order
 * it was first built, and the counters and firstChannelFailure_ decide whether Run throws.
 */
#include "client/engine/Listings.h"

#include <algorithm>

#include "common/log/Debug.h"
#include "common/params/Params.h"
#include "common/settings/IniPath.h"
#include "common/settings/SettingsFiles.h"
#include "common/shm/FileMapping.h"
#include "common/time/DateUtils.h"
#include "common/utils/FileUtils.h"
#include "common/utils/TextUtils.h"
#include "common/utils/VersionUtils.h"
#include "netdata/archive/ZL.h"
#include "netdata/listings/ListingFile.h"
#include "netdata/url/BasicURL.h"
#include "netdata/xml/HTML.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/stream/Stream.h"
#include "platform/text/Ansi.h"
#include "platform/text/ControlBytes.h"
#include "platform/time/DateTime.h"
#include "platform/time/TimeZoneInfo.h"

namespace zelvix::client {

namespace {

using netdata::TXMLParser;
using netdata::TXMLSymbol;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";
constexpr std::string_view kListingExtension = ".lch";
constexpr std::string_view kPlainExtension = ".xml";
// Added to a listing that cannot be read when it is set aside.
constexpr std::string_view kSetAsideExtension = ".damaged";

// The attribute text with ID replaced: parsed as attributes, not as text,
// so that no value can close the quotes or carry markup of its own.
std::string WithChannelId(const TXMLSymbol& channel, std::string_view id) {
  // ID comes first and is entity-encoded, and the loop skips any ID attribute whatever its case,
  // so the text carries exactly one ID: attributes ID="a" NAME="x" with id "b" give ID="b"
  // NAME="x".
  std::string text = "ID=\"" + netdata::EncodeXMLEntities(id) + "\"";
  for (const auto& [name, value] : channel.Attributes()) {
    if (platform::AnsiSameText(name, "ID")) continue;
    text += " " + name + "=\"" + netdata::EncodeXMLEntities(value) + "\"";
  }
  return text;
}

// The existing file named like folder + name in any case, else that name.
std::string ExistingOrNew(const std::string& folder, const std::string& name) {
  const std::string path = platform::ConfinedPath(folder, name);
  // When no file matches the name in any case, the composed path is the name a new file will get.
  return platform::FindExistingNoCase(path).value_or(path);
}

std::string BaseName(std::string_view path) {
  // Only '/' counts as a separator, so "C:/Players/wmplayer.exe" gives "wmplayer.exe".
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Every PROGRAM below top in document order that is current, written out.
// A PROGRAM inside a PROGRAM (unclosed tags) refuses the document: no sound
// listing holds one, and written out each would carry all the ones after it.
std::string CurrentPrograms(const TXMLParser& parser, TXMLSymbol* top, platform::TDateTime now,
                            int* count) {
  std::vector<TXMLSymbol*> programs;
  struct Visit {
    TXMLSymbol* node;
    bool inProgram;
  };
  // Depth-first walk on an explicit stack, with no recursion. Children are pushed in reverse so
  // they pop in document order, and inProgram records whether any ancestor is a PROGRAM.
  std::vector<Visit> stack;
  for (int i = top->GetCount(); i-- > 0;)
    stack.push_back({top->GetChild(i), false});
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const bool program = parser.SameName(visit.node->Name(), "PROGRAM");
    // Thrown before any program is written out, so a refused document yields no partial text.
    if (program && visit.inProgram) throw EUpdateError("A program holds another program");
    if (program) programs.push_back(visit.node);
    for (int i = visit.node->GetCount(); i-- > 0;)
      stack.push_back({visit.node->GetChild(i), visit.inProgram || program});
  }
  std::string text;
  for (TXMLSymbol* program : programs) {
    // count includes every PROGRAM found, current or not.
    if (count != nullptr) ++*count;
    // Programs that are not current are dropped here, and the rest are appended in document order.
    if (IsProgramCurrent(parser, *program, now)) text += program->AsXML();
  }
  return text;
}

// The current programs of the stored listing at path, written out; nullopt
// with the reason when they cannot be carried on: the file cannot be read,
// or its programs nest as no sound listing's do.
std::optional<std::string> KeptPrograms(const std::string& path, platform::TDateTime now,
                                        std::string* why) {
  // On failure ReadListingFile leaves the reason in why, which the caller logs.
  const std::optional<std::string> old = netdata::ReadListingFile(path, why);
  if (!old) return std::nullopt;
  TXMLParser oldParser;
  oldParser.LoadFromString(*old);
  const std::vector<TXMLSymbol*> oldTops = TopElements(oldParser);
  // A stored file with no element is not a failure: it contributes no programs.
  if (oldTops.empty()) return std::string();
  try {
    // Only the first top element is searched, and the program count is not wanted here.
    return CurrentPrograms(oldParser, oldTops[0], now, nullptr);
  } catch (const EUpdateError& error) {
    *why = error.what();
    return std::nullopt;
  }
}

}  // namespace

bool IsPlainChannelId(std::string_view id) {
  // The length is measured in bytes. "." and ".." would name the folder itself or its parent.
  if (id.empty() || id.size() > kMaxChannelIdLength || id == "." || id == "..") return false;
  return std::none_of(id.begin(), id.end(), [](char c) {
    // Any one of these characters refuses the id, e.g. "A/B", "C:x" or "1,2".
    return platform::IsControlByte(c) || c == '/' || c == '\\' || c == ':' || c == ',';
  });
}

std::vector<TXMLSymbol*> TopElements(const TXMLParser& parser) {
  std::vector<TXMLSymbol*> elements;
  if (parser.GetCount() == 0) return elements;
  TXMLSymbol* root = parser.GetSymbol(0);
  const auto isElement = [](const TXMLSymbol* symbol) {
    // Text, comments, sections and document nodes are not elements, and neither are names starting
    // with '?', '!' or '/'.
    return (symbol->Kind() & (netdata::kXMLText | netdata::kXMLComment | netdata::kXMLSection |
                              netdata::kXMLDocument)) == 0 &&
           !symbol->Name().empty() && symbol->Name()[0] != '?' && symbol->Name()[0] != '!' &&
           symbol->Name()[0] != '/';
  };
  // Without a document node, the first symbol is the only candidate. With one, only the document's
  // direct children are checked.
  if ((root->Kind() & netdata::kXMLDocument) == 0) {
    if (isElement(root)) elements.push_back(root);
    return elements;
  }
  for (int i = 0; i < root->GetCount(); ++i) {
    if (isElement(root->GetChild(i))) elements.push_back(root->GetChild(i));
  }
  return elements;
}

TXMLSymbol* SingleTopElement(const TXMLParser& parser) {
  const std::vector<TXMLSymbol*> tops = TopElements(parser);
  if (tops.size() != 1) return nullptr;
  // Closed means an end tag or an empty tag. An end tag the parser added itself does not count, so
  // an answer cut off in the middle is refused.
  const bool closed = (tops[0]->Kind() & netdata::kXMLClosed) != 0 ||
                      (tops[0]->TagFlags() & netdata::kTagEmpty) != 0;
  return closed && (tops[0]->Kind() & netdata::kXMLEndTagAdded) == 0 ? tops[0] : nullptr;
}

bool IsProgramCurrent(const TXMLParser& parser, TXMLSymbol& program, platform::TDateTime now) {
  TXMLSymbol* time = parser.FindNext(&program, &program, "TIME", "", true);
  // Without a TIME, a program is never current.
  if (time == nullptr) return false;
  const platform::TDateTime start =
      common::StrToDateTimeFmt("yyyy/mm/dd hh:nn", time->GetAttribute("START"));
  // A whole-day part of zero, as a time of day without a date gives, keeps the program.
  if (int64_t(start) == 0) return true;
  // TDateTime counts days, so now - 1 is one day earlier: with now at day 100.5, a start at 99.5
  // is kept and one at 99.4 is dropped.
  return start >= now - 1;
}

void RenameChannelId(std::string_view iniFolder, std::string_view oldId, std::string_view newId,
                     const TLogSink& log) {
  using namespace common;
  bool found = false;
  for (const std::string& name : platform::FindFiles(iniFolder, common::kSettingsFilePattern)) {
    const std::string file = std::string(iniFolder) + name;
    for (const std::string& section : CountedChannelSections(file)) {
      // Each counted section's ID is read through the profile API and compared without regard to
      // case.
      if (!platform::AnsiSameText(platform::GetPrivateProfileStringA(section, kKeyID, "", file),
                                  oldId))
        continue;
      // found is set before the write, so the change is logged even when a write failed.
      found = true;
      try {
        // Each match loads, writes and saves its file whole. A failure is logged, and the
        // remaining sections and files are still tried.
        platform::IniDocument document = platform::IniDocument::Load(file);
        document.WriteString(section, kKeyID, newId);
        document.Save(file);
      } catch (const std::exception& error) {
        log("Error writing to zelvix information file: " + std::string(error.what()));
      }
    }
  }
  if (found)
    log("Changed channel ID \"" + std::string(oldId) + "\" into \"" + std::string(newId) + "\"");
}

std::string ProgramVersionText(std::string_view programFolder, std::string_view exeName) {
  std::string name(exeName);
  // The suffix is removed in any case, and only from a name longer than four characters: "qrx.EXE"
  // becomes "qrx".
  if (name.size() > 4 && platform::AnsiSameText(name.substr(name.size() - 4), ".exe"))
    name.resize(name.size() - 4);
  const std::optional<std::string> found =
      platform::FindExistingNoCase(std::string(programFolder) + name);
  if (!found) return "0.0.0.0";
  return common::GetFileVersionText(*found, true);
}

std::string GetMediaPlayerVersion() {
  // The players are tried in this order. The first with a registered app path gives its file name
  // followed by its version text.
  for (const char* player : {"wmplayer.exe", "mplayer2.exe", "mplayer.exe"}) {
    const std::string path = netdata::GetAppPath(player, "");
    if (!path.empty()) return BaseName(path) + " " + common::GetFileVersionText(path, true);
  }
  return "Unknown/Uninstalled";
}

TListingsUpdate::TListingsUpdate(TUpdateContext context, TConfigHooks hooks,
                                 std::function<void(bool askList)> updateChannels)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      updateChannels_(std::move(updateChannels)) {}

void TListingsUpdate::Run() {
  TScheduler& scheduler = *context_.scheduler;
  const TLogSink& log = context_.log;
  const std::string& folder = context_.settings.ListingFolder;

  // The station list step comes first when the backup is due or the list is missing.
  const bool stationListExists =
      platform::FindExistingNoCase(folder + std::string(kStationListName)).has_value();
  const bool backupDue = hooks_.checkBackupStamp && hooks_.checkBackupStamp();
  // askList is true when the station list is missing. The step also runs when the backup is due
  // and the list exists.
  if ((backupDue || !stationListExists) && updateChannels_) updateChannels_(!stationListExists);
  // A configuration restored in that step holds the password and folder
  // that this request must carry.
  if (hooks_.loadSettings) {
    std::optional<TClientSettings> settings = hooks_.loadSettings();
    // The hook has already logged why; the update ends without sending a request.
    if (!settings) return;
    context_.settings = std::move(*settings);
  }

  // Taken before the request is sent, so the logged duration includes the network wait.
  const uint32_t startTick = context_.clock.tick();
  TListingsRequest request;
  request.server = context_.server;
  request.userIdText = context_.settings.UserIdText;
  request.password = context_.settings.Password;
  if (context_.forceTime) {
    request.forcedTime = ParseForcedTime(*context_.forceTime, true, context_.clock.now());
    // An empty FORCETIME parses to 0 silently; only non-empty text that fails to parse is logged.
    if (!context_.forceTime->empty() && request.forcedTime == 0) {
      log("Invalid forced time parameter: " + *context_.forceTime);
    }
    if (request.forcedTime != 0) {
      log("Using forced time of: " +
          platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", request.forcedTime));
    }
  }
  // GetTimeZoneInformation also fills request.zone.
  request.daylightInForce =
      platform::GetTimeZoneInformation(request.zone) == platform::kTimeZoneIdDaylight;
  log("Starting update at " + platform::FormatDateTime("yyyy/mm/dd hh:nn", context_.clock.now()));
  request.clientVersion = common::GetFileVersionText(platform::ProgramPath(), true);
  request.mediaPlayerVersion = GetMediaPlayerVersion();
  request.viewerVersion = ProgramVersionText(context_.programFolder, "zelvix.exe");
  request.qrxVersion = ProgramVersionText(context_.programFolder, "qrx.exe");
  request.options = context_.options;
  request.deferred = scheduler.State().DeferredRequest;
  request.channelIds = ActiveChannelIds(context_.iniFolder);
  // Without active channels no request is sent; the restore hook runs instead.
  if (request.channelIds.empty()) {
    log("No active channels, entering configuration restore");
    if (hooks_.restoreConfig) hooks_.restoreConfig();
    return;
  }

  url_ = ListingsURL(request);
  THttpAnswer answer = context_.transport->Get(url_);
  // An exit asked during the wait: nothing more is written.
  if (platform::ProgramEnding()) throw common::EAbort();
  if (!answer.received) {
    log("Could not retrieve data");
    throw common::EAbort();
  }
  // An answer with a status other than 200 is logged but still parsed.
  if (answer.statusCode != "200") log(answer.statusLine);
  UsableBody(answer);
  const TParsedAnswer parsed = ParseAnswer(std::move(answer.body), context_.answerProbe);
  TXMLParser& parser = *parsed.parser;
  // Reset on each Run, so the counters and the first failure describe this answer only.
  counters_ = {};
  firstChannelFailure_.clear();
  TXMLSymbol* const single = SingleTopElement(parser);
  const auto logCounters = [&] {
    log("Channels Updated = " + std::to_string(counters_.updated));
    log("Channels Not Updated = " + std::to_string(counters_.notUpdated));
    log("Programs Updated = " + std::to_string(counters_.programs));
    const uint32_t elapsed = context_.clock.tick() - startTick;
    // Rounded up to whole seconds, e.g. 1001 ms gives 2. The unsigned subtraction stays correct
    // when the tick counter wraps between the two reads.
    log("Update duration was " + std::to_string((uint64_t(elapsed) + 999) / 1000) + " seconds");
  };
  if (single == nullptr) {
    logCounters();
    // The counters, still zero, are logged before the failure is raised.
    throw EUpdateError("Answer is not one complete XML element");
  }
  TXMLSymbol& top = *single;
  // A pushed configuration that is taken ends the update: no channel is processed and the
  // scheduler is not told.
  if (hooks_.applyPushedConfig && hooks_.applyPushedConfig(parser, top)) return;

  if (TXMLSymbol* defer = parser.Find(&top, "DEFER", "", -1)) {
    const std::string timeText = defer->GetAttribute("TIME");
    const std::optional<int32_t> minutes = common::ParseInteger(timeText);
    // A DEFER whose TIME is not an integer fails the whole update.
    if (!minutes) throw EUpdateError("'" + timeText + "' is not a valid integer value");
    if (scheduler.Defer(*minutes)) {
      log("Defering update until " +
          platform::FormatDateTime("yyyy/mm/dd hh:nn", scheduler.State().DeferUntil) +
          " Load=" + defer->GetAttribute("LOAD") + " of " + defer->GetAttribute("MAXLOAD"));
    }
  }

  // Channels are handled in document order, and one id may appear more than once.
  for (TXMLSymbol* channel = parser.Find(&top, "CHANNEL", "", -1); channel != nullptr;
       channel = parser.FindNext(&top, channel, "CHANNEL", "", true)) {
    ProcessChannel(parser, *channel, request.channelIds);
  }
  // Files are written before the outcome is judged, since counters_.updated grows only in
  // WritePending.
  WritePending();

  // Listings were due and not one could be written (a listing folder that
  // is gone or cannot be written): the update failed, whatever the answer.
  if (counters_.updated == 0 && !firstChannelFailure_.empty()) {
    logCounters();
    throw EUpdateError("No listing file could be written: " + firstChannelFailure_);
  }
  scheduler.UpdateParsed();
  if (counters_.updated == 0) {
    // The server's ERROR is considered only when no channel was updated. It opens a retry window
    // that moves DeferUntil.
    if (TXMLSymbol* error = parser.Find(&top, "ERROR", "", -1)) {
      log(error->GetText(true));
      scheduler.OpenRetryWindow(kErrorWindowMs);
      log("Defering update until " +
          platform::FormatDateTime("yyyy/mm/dd hh:nn", scheduler.State().DeferUntil));
    }
  }
  logCounters();
  scheduler.UpdateSucceeded();
}

void TListingsUpdate::ProcessChannel(TXMLParser& parser, TXMLSymbol& channel,
                                     const std::vector<std::string>& requested) {
  const TLogSink& log = context_.log;
  std::string id = channel.GetAttribute("ID");
  // The id is checked before it is used for a lookup or a file name, and control bytes are escaped
  // in the log.
  if (!IsPlainChannelId(id)) {
    log("Channel id refused: \"" + platform::EscapeControlBytes(id) + "\"");
    return;
  }
  // Only channels in the request are written, compared without regard to case.
  if (std::none_of(requested.begin(), requested.end(),
                   [&](const std::string& asked) { return platform::AnsiSameText(asked, id); })) {
    log("Channel not requested: " + id);
    return;
  }
  if (TXMLSymbol* warning = parser.FindNext(&channel, &channel, "WARNING", "", true)) {
    log("Channel: " + id + " Warning: " + warning->GetText(true));
  }
  // The attribute text is kept as received unless a MAP renames the channel.
  std::string attributeText(channel.AttributeText());
  if (TXMLSymbol* map = parser.FindNext(&channel, &channel, "MAP", "", true)) {
    const std::string newId = map->GetAttribute("ID");
    // Only a MAP naming a different id, case ignored, renames the channel. A refused new id skips
    // the whole channel and leaves the settings untouched.
    if (!newId.empty() && !platform::AnsiSameText(newId, id)) {
      if (!IsPlainChannelId(newId)) {
        log("Channel id refused: \"" + platform::EscapeControlBytes(newId) + "\"");
        return;
      }
      // The settings files are renamed first, so that the listing is then built under the new id's
      // file names.
      RenameChannelId(context_.iniFolder, id, newId, log);
      id = newId;
      attributeText = WithChannelId(channel, id);
    }
  }
  // UPD must be exactly "1". Any other value counts as not updated and records no failure.
  if (channel.GetAttribute("UPD") != "1") {
    ++counters_.notUpdated;
    return;
  }
  try {
    BuildChannel(parser, channel, id, attributeText);
  } catch (const std::exception& e) {
    ++counters_.notUpdated;
    // Only the first message is kept; Run uses it as the reason when nothing was written.
    if (firstChannelFailure_.empty()) firstChannelFailure_ = e.what();
    log(std::string("Channel Exception: ") + e.what());
  }
}

const TListingsUpdate::TChannelPaths& TListingsUpdate::PathsOf(const std::string& id) {
  // Looked up once per id: a missing file is looked for in the whole folder.
  // Ids are one whatever their case, as the files' names are.
  std::string key = platform::AnsiUpperCase(id);
  const auto found = paths_.find(key);
  if (found != paths_.end()) return found->second;
  const std::string& folder = context_.settings.ListingFolder;
  TChannelPaths paths{ExistingOrNew(folder, id + std::string(kListingExtension)),
                      ExistingOrNew(folder, id + std::string(kPlainExtension))};
  // The files' existence is recorded at the first lookup. Files this update makes later are found
  // through pending_.
  paths.listingFound = platform::FileExists(paths.listing);
  paths.plainFound = platform::FileExists(paths.plain);
  return paths_.emplace(std::move(key), std::move(paths)).first->second;
}

void TListingsUpdate::BuildChannel(TXMLParser& parser, TXMLSymbol& channel, const std::string& id,
                                   const std::string& attributeText) {
  const TLogSink& log = context_.log;
  const platform::TDateTime now = context_.clock.now();
  const TChannelPaths& paths = PathsOf(id);
  // A COMPLETE child means the listing is replaced, not extended.
  const bool complete = parser.FindNext(&channel, &channel, "COMPLETE", "", true) != nullptr;
  // A file this answer made already counts as there.
  const bool plainExists = paths.plainFound || pending_.count(paths.plain) != 0;
  const bool extend =
      !complete && (plainExists || paths.listingFound || pending_.count(paths.listing) != 0);

  // Rebuilt for each element, so the last element of a channel supplies the head.
  std::string head = std::string(kDeclaration) + "<CHANNEL " + attributeText + ">\r\n";
  if (TXMLSymbol* gmt = parser.FindNext(&channel, &channel, "GMT", "", true)) head += gmt->AsXML();

  std::string target = paths.listing;
  std::string kept;
  // Going on from what this answer made: its programs stay as they are.
  bool goesOn = false;
  if (extend) {
    // The ".xml" file is preferred over ".lch" when it exists or is pending.
    if (plainExists) target = paths.plain;
    std::string why;
    if (pending_.count(target) != 0) {
      // A target that is already pending goes on from its pending programs, not from the file on
      // disk.
      goesOn = true;
    } else if (std::optional<std::string> read = KeptPrograms(target, now, &why)) {
      kept = std::move(*read);
    } else {
      // Kept as it is, a listing nobody can read (the viewer neither) would
      // leave the channel without listings until the server sent a complete
      // one: it is written anew from the programs that came, and the file
      // is kept beside it for a look.
      const std::string aside = target + std::string(kSetAsideExtension);
      log("The listing " + target + " cannot be read (" + why + "): " +
          (platform::RenameFile(target, aside) ? "kept as " + aside + ", " : std::string()) +
          "written anew");
    }
  }
  int programs = 0;
  std::string current = CurrentPrograms(parser, &channel, now, &programs);

  const auto [listing, added] = pending_.try_emplace(target);
  if (added) pendingOrder_.push_back(target);
  listing->second.head = std::move(head);
  // Two elements of one channel, neither COMPLETE: the first gives K + P1, where K is the file's
  // kept programs, and the second appends to give K + P1 + P2 with elements 2. A COMPLETE element
  // replaces the pending programs with its own.
  if (!goesOn) listing->second.programs = std::move(kept);
  listing->second.programs += current;
  ++listing->second.elements;
  listing->second.programCount += programs;
}

void TListingsUpdate::WritePending() {
  // Files are written in first-built order, and each is written once whatever the number of its
  // elements.
  for (const std::string& target : pendingOrder_) {
    const TPendingListing& listing = pending_.at(target);
    try {
      netdata::WriteListingFile(target, listing.head + listing.programs + "</CHANNEL>\r\n");
      if (context_.listingWritten) context_.listingWritten(target);
      // Counts are per element, so a channel that appears twice in the answer adds 2.
      counters_.updated += listing.elements;
      counters_.programs += listing.programCount;
    } catch (const std::exception& e) {
      // One failed file counts every element that built it as not updated.
      counters_.notUpdated += listing.elements;
      if (firstChannelFailure_.empty()) firstChannelFailure_ = e.what();
      context_.log(std::string("Channel Exception: ") + e.what());
    }
  }
  // Cleared after failures too, so the next Run starts with nothing pending.
  pending_.clear();
  pendingOrder_.clear();
}

}  // namespace zelvix::client
