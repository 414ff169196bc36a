// Bringing a channel's programs up to date before its row is painted: from its
// listing files, parsed again only when a file, or the channel's ID, changed
// (or while the channel has no programs), or from the database, queried every
// time. A load that fails keeps the programs the channel had.
#pragma once

#include "common/log/Debug.h"
#include "common/settings/SettingsFiles.h"
#include "common/time/DateUtils.h"
#include "viewer/channels/ChannelData.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::netdata {
class TXMLParser;
class TXMLSymbol;
}  // namespace zelvix::netdata

namespace zelvix::viewer {

class TListingDatabase;

// A listing load without [Database] Method reads files.
inline constexpr int kDefaultListingMethod = common::kListingMethodFiles;
// A listing whose TM is older than this many days shows no programs.
inline constexpr int kListingStaleDays = 14;

// What the display component hands to a listing load.
struct TListingContext {
  const platform::IniDocument& ini;  // the settings file as it is now
  int gmtMode = 0;                   // [Display] GMTMode
  common::TDSTInfo& zone;            // follows the system's zone, for UTC listings
  // The component's connection, made when [Database] Method was 2 at its
  // construction; null otherwise.
  TListingDatabase* database = nullptr;
  common::TDebug& log = common::Debug();
};

// The age of the file at path; kNoFileAge when it does not exist.
TFileAge FileAge(std::string_view path);

// Brings channel's programs up to date; logs and swallows every failure.
void LoadListings(TChannelData& channel, const TListingContext& context);

// Adds the PROGRAM elements below channelElement to channel's programs
// through a TProgramMerge: a program removes or trims every program already
// there that it overlaps. Programs of a listing older than 14 days,
// after its validity limit, or dated before yesterday are left out. Only a
// listing (not an overlay) sets the channel's K, TM and V.
void ParseListingXml(TChannelData& channel, const netdata::TXMLParser& parser,
                     netdata::TXMLSymbol& channelElement, bool isOverlay, int gmtMode,
                     common::TDSTInfo& zone);

}  // namespace zelvix::viewer
