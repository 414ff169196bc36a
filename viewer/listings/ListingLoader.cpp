#include "viewer/listings/ListingLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/log/Debug.h"
#include "common/settings/SettingsFiles.h"
#include "netdata/archive/ZL.h"
#include "netdata/listings/ListingFile.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "platform/text/ControlBytes.h"
#include "viewer/listings/ListingDatabase.h"
#include "viewer/listings/ProgramMerge.h"
#include "viewer/rows/ProgramText.h"

namespace zelvix::viewer {

namespace {

using netdata::TXMLParser;
using netdata::TXMLSymbol;

// The listing folder is read in a larger buffer than the other settings.
constexpr size_t kListingPathBufferSize = 4096;

// Midnight at the start of yesterday, local time: programs dated before it
// are over.
TDateTime StartOfYesterday() {
  return std::trunc(platform::Now()) - 1;
}

bool HasDatePart(TDateTime value) {
  return std::trunc(value) != 0;
}

// Logs a line about one of the channel's listing files once per change of
// that file: a file that stays as it is (a FIFO, a damaged archive) is read,
// or refused, again at every cycle build, and says so once.
void NoteOnce(TChannelData& channel, const TListingContext& context, const std::string& path,
              const std::string& line) {
  const TFileAge age = FileAge(path);
  TListingNotes& notes =
      channel.listingNotes.try_emplace(path, TListingNotes{age, {}}).first->second;
  // A new version of the file: what was said of the old one goes.
  if (notes.age != age) notes = TListingNotes{age, {}};
  if (std::find(notes.lines.begin(), notes.lines.end(), line) != notes.lines.end()) return;
  notes.lines.push_back(line);
  // The line carries the file's name and what reading it found (an archive
  // entry's name): its line ends would otherwise write lines of their own.
  context.log.Log(platform::EscapeControlBytes(line));
}

// The existing plain file that path names, found without regard to case.
// Anything else of that name is not read (a FIFO would hold the reader up
// for good): a line says why.
std::optional<std::string> ExistingFile(TChannelData& channel, std::string_view path,
                                        const TListingContext& context) {
  std::optional<std::string> found = platform::FindExistingNoCase(path);
  const std::optional<struct stat> info =
      found ? platform::StatPath(*found) : std::optional<struct stat>();
  if (!info) return std::nullopt;
  const mode_t mode = info->st_mode;
  if (S_ISREG(mode)) return found;
  NoteOnce(channel, context, *found,
           "Listing " + *found + " is " + platform::FileKindText(mode) + ": not read");
  return std::nullopt;
}

// Whether the file starts with the archive's magic; a ".lch" file without it
// holds no listing, and says nothing.
bool StartsWithArchiveMagic(const std::string& path) {
  const std::optional<std::string> start = platform::ReadFileStart(path, 4);
  if (!start || start->size() < 4) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(start->data());
  const uint32_t magic = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24;
  return magic == netdata::kArchiveMagic;
}

void LoadFromDatabase(TChannelData& channel, const TListingContext& context) {
  try {
    if (context.database == nullptr) throw EDatabaseError("No database connection");
    std::unique_ptr<TDataSet> rows = context.database->OpenPrograms(channel.id);
    ++channel.programsRead;
    channel.programs.clear();
    const TDateTime yesterday = StartOfYesterday();
    for (bool more = DataSetFirst(*rows); more; more = DataSetNext(*rows)) {
      const std::optional<TDateTime> start = DateTimeField(*rows, "StartTime");
      if (!start) continue;
      if (HasDatePart(*start) && *start < yesterday) continue;
      auto program = std::make_unique<TProgramData>();
      program->start = *start;
      program->end = DateTimeField(*rows, "EndTime").value_or(0);
      program->name = rows->Field("ProgramName").value_or("");
      program->notes = rows->Field("ProgramNotes").value_or("");
      program->episode = rows->Field("EpisodeTitle").value_or("");
      program->actors = rows->Field("Stars").value_or("");
      program->type = FieldAsIntegerDef(*rows, "ProgramType", 0);
      program->flags = uint32_t(FieldAsIntegerDef(*rows, "Flags", 0));
      FormatProgramText(channel, *program, context.gmtMode, context.zone);
      // The query has no order: rows stay as the database gives them.
      channel.programs.push_back(std::move(program));
    }
  } catch (const std::exception& error) {
    context.log.Log(
        platform::EscapeControlBytes(std::string("Database Load Exception: ") + error.what()));
  }
}

// The document of a listing file; logs why there is none.
std::string ReadListingText(TChannelData& channel, const std::string& path,
                            const TListingContext& context) {
  std::string why;
  std::optional<std::string> text = netdata::ReadListingFile(path, &why);
  if (text) return std::move(*text);
  if (netdata::IsListingArchiveName(path) && !StartsWithArchiveMagic(path)) return {};
  if (!why.empty()) NoteOnce(channel, context, path, "XML Load Exception: " + why);
  NoteOnce(channel, context, path, "Listing " + path + " gives no programs");
  return {};
}

void LoadFromFiles(TChannelData& channel, const TListingContext& context) {
  try {
    std::string folder = context.ini.ReadString(common::kSectionDatabase, common::kKeyPath, "",
                                                kListingPathBufferSize);
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    bool reload = channel.IdChanged(context.ini);

    // The id comes from the settings file: it names a file only inside the
    // listing folder.
    const std::string archiveName =
        platform::ConfinedPath(folder, channel.id + std::string(netdata::kListingArchiveExtension));
    const std::string textName =
        platform::ConfinedPath(folder, channel.id + std::string(netdata::kListingTextExtension));
    std::optional<std::string> listing = ExistingFile(channel, archiveName, context);
    std::optional<std::string> overlayName;
    if (listing)
      overlayName = textName;
    else
      listing = ExistingFile(channel, textName, context);

    const TFileAge age = listing ? FileAge(*listing) : kNoFileAge;
    if (overlayName) {
      const TFileAge overlayAge = FileAge(*overlayName);
      if (overlayAge != channel.overlayAge) {
        channel.overlayAge = overlayAge;
        reload = true;
      }
    }
    if (!listing) return;
    if (!channel.programs.empty() && age == channel.listingAge && !reload) return;

    channel.LoadFromIni(context.ini);
    ++channel.programsRead;
    // Stored before reading, so that a damaged file is not read again until
    // it changes, as long as the channel has programs to show meanwhile.
    channel.listingAge = age;

    TXMLParser parser;
    parser.LoadFromString(ReadListingText(channel, *listing, context));
    if (parser.GetCount() > 0) {
      channel.programs.clear();
      TXMLSymbol* channelElement = netdata::FindListingChannel(parser);
      if (channelElement != nullptr) {
        channel.GMT = netdata::ReadListingChannel(parser, *channelElement).GMT;
        ParseListingXml(channel, parser, *channelElement, false, context.gmtMode, context.zone);
      } else {
        channel.GMT = parser.Find(parser.GetSymbol(0), "GMT", {}, -1) != nullptr;
      }
      if (context.log.Level() >= common::kDebugDetailLevel)
        context.log.Log("Loaded " + std::to_string(channel.programs.size()) +
                        " programs of channel " + channel.id + " from " + *listing);
    }

    // The overlay's age was taken above; a missing one is not looked for again.
    if (!overlayName || channel.overlayAge == kNoFileAge) return;
    const std::optional<std::string> overlay = ExistingFile(channel, *overlayName, context);
    if (!overlay) return;
    parser.LoadFromString(ReadListingText(channel, *overlay, context));
    TXMLSymbol* overlayChannel = netdata::FindListingChannel(parser);
    if (overlayChannel != nullptr)
      ParseListingXml(channel, parser, *overlayChannel, true, context.gmtMode, context.zone);
  } catch (const std::exception& error) {
    context.log.Log(
        platform::EscapeControlBytes(std::string("XML Load Exception: ") + error.what()));
  }
}

}  // namespace

TFileAge FileAge(std::string_view path) {
  const std::optional<struct stat> info = platform::StatPath(path);
  if (!info) return kNoFileAge;
  const platform::FileIdentity identity = platform::IdentityOf(*info);
  return TFileAge{identity.modifiedNs, int64_t(identity.size)};
}

void LoadListings(TChannelData& channel, const TListingContext& context) {
  try {
    const int method = context.ini.ReadInteger(common::kSectionDatabase, common::kKeyMethod,
                                               kDefaultListingMethod);
    if (method == common::kListingMethodDatabase)
      LoadFromDatabase(channel, context);
    else
      LoadFromFiles(channel, context);
  } catch (const std::exception& error) {
    context.log.Log(std::string("Listing Load Exception: ") + error.what());
  }
}

void ParseListingXml(TChannelData& channel, const TXMLParser& parser, TXMLSymbol& channelElement,
                     bool isOverlay, int gmtMode, common::TDSTInfo& zone) {
  const TDateTime nowUtc = platform::NowUtc();
  if (!isOverlay) {
    const netdata::TListingChannel attributes = netdata::ReadListingChannel(parser, channelElement);
    if (attributes.K) {
      channel.K = *attributes.K;
      channel.hasK = true;
    }
    if (attributes.TM) {
      channel.TM = *attributes.TM;
      channel.hasTM = true;
    }
    if (attributes.V) {
      channel.V = *attributes.V;
      channel.hasV = true;
    }
  }
  const TDateTime yesterday = StartOfYesterday();
  TProgramMerge merge(channel.programs);
  for (TXMLSymbol* element = netdata::NextListingProgram(parser, channelElement, nullptr);
       element != nullptr; element = netdata::NextListingProgram(parser, channelElement, element)) {
    std::optional<netdata::TListingProgram> fields = netdata::ReadListingProgram(parser, *element);
    if (!fields) continue;
    const TDateTime start = fields->start;
    if (channel.hasTM && channel.TM + kListingStaleDays < nowUtc) continue;
    if (channel.hasV && start > channel.V) continue;
    // A time of day alone repeats daily and is never over.
    if (HasDatePart(start) && start < yesterday) continue;
    auto program = std::make_unique<TProgramData>();
    program->start = fields->start;
    program->end = fields->end;
    program->flags = fields->flags;
    program->type = fields->type;
    program->name = std::move(fields->name);
    program->notes = std::move(fields->notes);
    program->episode = std::move(fields->episode);
    program->actors = std::move(fields->actors);
    program->teams = std::move(fields->teams);
    program->genre = std::move(fields->genre);
    program->year = fields->year;
    program->rating = fields->rating;
    program->stars = fields->stars;
    FormatProgramText(channel, *program, gmtMode, zone);
    merge.Insert(std::move(program));
  }
}

}  // namespace zelvix::viewer
