// The client's listings update on any answer body: the input is what the
// server answered to the listings request, as plain text or as a ZL archive,
// and the update runs whole over a settings file that asks for three
// channels and a listing folder holding one old listing. The update takes the
// answer or refuses it with EUpdateError and nothing else; whatever it
// writes stays in the listing folder, every file under the plain name of a
// channel with a listing of that very channel inside; no answer silences the
// client for more than a day.
//
// A pushed configuration is decoded and its archive read and checked as the
// restore does before it writes (every file it accepts lies below the
// installation), then declined by the stand-in hook, so that the rest of an
// answer that carries one is read as well.

#include <string>
#include <vector>

#include "client/engine/Listings.h"
#include "client/engine/backup/ConfigArchive.h"
#include "fuzz/ClientFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "netdata/archive/ZL.h"
#include "netdata/listings/ListingFile.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/stream/Stream.h"
#include "platform/text/Ansi.h"
#include "platform/time/DateTime.h"
#include "support/TempDir.h"

namespace {

using namespace zelvix;
using client::EUpdateError;
using zelvix::fuzz::AnswerTransport;
using zelvix::fuzz::ScratchUpdateContext;
using zelvix::testing::FolderEntries;
using zelvix::testing::TempDir;

constexpr std::string_view kSettings =
    "[Channels]\r\nCount=3\r\n[Channel1]\r\nID=CH001\r\n[Channel2]\r\nID=CH002\r\n"
    "[Channel3]\r\nID=CH003\r\n";
constexpr std::string_view kListingSuffix = ".lch";

const platform::TDateTime kNow = platform::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0);

// The old listing of CH002, which an answer without COMPLETE extends.
void LayOut(const TempDir& folder) {
  folder.Clear();
  folder.Write("ini/zelvix.ini", kSettings);
  std::filesystem::create_directories(folder.path() + "program");
  std::filesystem::create_directories(folder.path() + "lst");
  netdata::WriteListingFile(folder.path() + "lst/CH002" + std::string(kListingSuffix),
                            netdata::ListingDocument("ID=\"CH002\"",
                                                     "<PROGRAM><TIME START=\"2026/12/12 20:00\"/>"
                                                     "<TITLE>Kept</TITLE></PROGRAM>"));
}

// Every file of the listing folder is a listing named after the channel it
// holds. Ids are stored text (Windows-1252), the names on disk their UTF-8.
void CheckListingFolder(const TempDir& folder) {
  for (const std::string& osName : FolderEntries(folder.path() + "lst")) {
    const std::string name = platform::FromOsPath(osName);
    FUZZ_CHECK(name.size() > kListingSuffix.size() && name.ends_with(kListingSuffix));
    const std::string id = name.substr(0, name.size() - kListingSuffix.size());
    FUZZ_CHECK(client::IsPlainChannelId(id));
    std::string why;
    const std::optional<std::string> document =
        netdata::ReadListingFile(folder.path() + "lst/" + name, &why);
    FUZZ_CHECK(document.has_value());
    netdata::TXMLParser parser;
    parser.LoadFromString(*document);
    const netdata::TXMLSymbol* channel = netdata::FindListingChannel(parser);
    FUZZ_CHECK(channel != nullptr);
    // Ids, like file names, are one without regard to case.
    FUZZ_CHECK(platform::AnsiSameText(channel->GetAttribute("ID"), id));
  }
}

// Reads the configuration that the answer pushes, as the restore reads it
// before its first write.
void ReadPushedConfig(const netdata::TXMLParser& parser, const TempDir& folder) {
  const netdata::TXMLSymbol* config = client::backup::FindPushedConfig(parser);
  if (config == nullptr) return;
  const client::backup::TBackupPlace place{folder.path() + "program/", folder.path() + "ini/"};
  std::vector<client::backup::TRestoreFile> files;
  try {
    files = client::backup::ReadRestoreArchive(
        client::backup::DecodePushedConfig(config->GetText(true)), place);
  } catch (const client::backup::ERestoreError&) {
  } catch (const netdata::EDecompressionError&) {
  } catch (const platform::EStreamError&) {
  }
  for (const client::backup::TRestoreFile& file : files)
    FUZZ_CHECK(file.target.empty() || file.target.starts_with(folder.path()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TempDir folder(zelvix::fuzz::ScratchBase());
  LayOut(folder);

  AnswerTransport transport(std::string(zelvix::fuzz::AsText(data, size)));
  const client::TClientClock clock{[] { return kNow; }, [] { return 7000u; }};
  const client::TLogSink log = [](const std::string&) {};
  client::TScheduler scheduler(clock, log);

  client::TUpdateContext context = ScratchUpdateContext(folder, transport, scheduler, clock, log);
  client::TConfigHooks hooks;
  hooks.applyPushedConfig = [&](netdata::TXMLParser& parser, netdata::TXMLSymbol&) {
    ReadPushedConfig(parser, folder);
    return false;
  };

  try {
    client::TListingsUpdate(context, hooks, {}).Run();
  } catch (const EUpdateError&) {
  }

  FUZZ_CHECK((FolderEntries(folder.path()) == std::vector<std::string>{"ini", "lst", "program"}));
  FUZZ_CHECK(FolderEntries(folder.path() + "ini") == std::vector<std::string>{"zelvix.ini"});
  FUZZ_CHECK(FolderEntries(folder.path() + "program").empty());
  CheckListingFolder(folder);
  FUZZ_CHECK(scheduler.State().DeferUntil <= kNow + 1.0 + 1e-6);
  return 0;
}
