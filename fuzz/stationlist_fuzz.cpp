// The station list "CHANNELS.xml" on any text, both ways it is met. As a
// file the operator names, the applet's reader takes any bytes and gives the
// stations sorted by id, the same from the file as from the text. As the
// server's answer to the channel-list request (plain or a ZL archive), the
// client replaces the list only when the answer holds stations, and then the
// applet reads back as many stations as the client reported; any other answer
// leaves the old list as it was.

#include <string>
#include <vector>

#include "applet/stations/StationList.h"
#include "client/engine/Listings.h"
#include "client/engine/StationList.h"
#include "fuzz/ClientFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "netdata/xml/XMLParser.h"
#include "platform/profile/Profile.h"
#include "platform/time/DateTime.h"
#include "support/TempDir.h"

namespace {

using namespace zelvix;
using zelvix::fuzz::AnswerTransport;
using zelvix::fuzz::ScratchUpdateContext;
using zelvix::testing::FolderEntries;
using zelvix::testing::TempDir;

constexpr std::string_view kOldList = "<CHANNELS><CHANNEL ID=\"OLD\" NAME=\"Kept\"/></CHANNELS>";
constexpr std::string_view kGenerating = "Generating database of ";

void ReadAsFile(const TempDir& folder, std::string_view input) {
  const std::vector<applet::TXmlChannel> stations = applet::ParseStationList(input);
  for (size_t i = 1; i < stations.size(); ++i)
    FUZZ_CHECK(stations[i - 1].id <= stations[i].id);
  FUZZ_CHECK(applet::LoadStationList(folder.Write("named.xml", input)) == stations);

  FUZZ_CHECK(applet::FilterStations(stations, "").size() == stations.size());
  zelvix::fuzz::InputParts parts(input);
  const std::vector<size_t> shown = applet::FilterStations(stations, parts.Line());
  for (size_t i = 0; i < shown.size(); ++i)
    FUZZ_CHECK(shown[i] < stations.size() && (i == 0 || shown[i - 1] < shown[i]));
}

// The stations the client counts in an answer that the applet does not: the
// answer's one top element itself, when it is a CHANNEL.
size_t TopChannels(std::string_view input) {
  std::string text;
  try {
    text = client::DecodeResponseText(input);
  } catch (const client::EUpdateError&) {
    return 0;
  }
  netdata::TXMLParser parser;
  parser.LoadFromString(text);
  const netdata::TXMLSymbol* top = client::SingleTopElement(parser);
  return top != nullptr && top->Name() == "CHANNEL" ? 1 : 0;
}

void ReadAsAnswer(const TempDir& folder, std::string_view input) {
  std::filesystem::create_directories(folder.path() + "program");
  const std::string listPath = folder.Write("lst/CHANNELS.xml", kOldList);
  const std::string iniPath = folder.Write("ini/zelvix.ini", "[Client]\r\nChannels=old\r\n");

  AnswerTransport transport{std::string(input)};
  const platform::TDateTime now = platform::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0);
  const client::TClientClock clock{[now] { return now; }, [] { return 7000u; }};
  std::vector<std::string> log;
  client::TScheduler scheduler(clock, {});

  client::TUpdateContext context =
      ScratchUpdateContext(folder, transport, scheduler, clock,
                           [&log](const std::string& line) { log.push_back(line); });
  client::TChannelListUpdate(context, {}).Run(true);

  FUZZ_CHECK(FolderEntries(folder.path() + "lst") == std::vector<std::string>{"CHANNELS.xml"});
  size_t reported = 0;
  for (const std::string& line : log)
    if (line.starts_with(kGenerating)) reported = std::stoul(line.substr(kGenerating.size()));
  const std::vector<applet::TXmlChannel> read = applet::LoadStationList(listPath);
  if (reported == 0) {
    FUZZ_CHECK(read == applet::ParseStationList(kOldList));
    FUZZ_CHECK(platform::GetPrivateProfileStringA("Client", "Channels", "", iniPath) == "old");
    return;
  }
  FUZZ_CHECK(read.size() == reported - TopChannels(input));
  FUZZ_CHECK(platform::GetPrivateProfileStringA("Client", "Channels", "", iniPath) ==
             "lst\\CHANNELS.xml");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TempDir folder(zelvix::fuzz::ScratchBase());
  folder.Clear();
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  ReadAsFile(folder, input);
  ReadAsAnswer(folder, input);
  return 0;
}
