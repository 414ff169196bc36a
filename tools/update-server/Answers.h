// What the stand-in says: station lists, listings and update definitions
// generated from a few numbers, deterministic for a given request and clock,
// together with the programs each listing carried, which the tests use as
// their oracle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::updateserver {

// Minutes since 1970-01-01 00:00, UTC.
using TMinutes = int64_t;

// "yyyy/mm/dd hh:nn" or "yyyy/mm/dd hh:nn:ss"; nullopt for anything else.
std::optional<TMinutes> ParseStamp(std::string_view text);
// "yyyy/mm/dd hh:nn".
std::string FormatStamp(TMinutes minutes);
// 100 ns units since 1601, as archive headers keep times.
uint64_t FileTimeOf(TMinutes minutes);

std::string XmlEscape(std::string_view text);

struct TStation {
  std::string id;
  std::string name;
  std::string city;
  std::string state;
  std::string affiliate;
};

// The stations the server offers: CH001 to CHnnn.
std::vector<TStation> Stations(int count);
std::string ChannelListXml(const std::vector<TStation>& stations);

struct TProgram {
  std::string start;  // as sent, "yyyy/mm/dd hh:nn"
  std::string end;
  std::string name;
  int type = 0;
  int flags = 0;
  std::string episode;
  std::string notes;
};

struct TListingRequest {
  std::vector<std::string> ids;  // as requested, in order
  TMinutes now = 0;
  int days = 1;
  int notes = 0;  // 0 none, 1 notes, 2 short notes
  bool gmt = false;
  int biasMinutes = 0;  // UTC = local + bias, as the client reports it
};

// Everything an answer may carry besides the requested channels; each field
// empty or false leaves the answer sound.
struct TListingExtras {
  std::optional<std::string> deferTime;
  std::string deferLoad;
  std::string deferMaxLoad;
  std::string configHex;              // the CONFIG element's text
  std::vector<std::string> extraIds;  // CHANNELs nobody asked for
  std::vector<std::string> mapIds;    // MAP ids for every second requested channel
  std::string error;                  // an ERROR element
  bool partial = false;               // no COMPLETE: the channels extend what is kept
  std::string warning;                // a WARNING element in every channel
};

struct TChannelSent {
  std::string id;
  bool gmt = false;
  bool sound = true;  // a careful client stores it
  std::vector<TProgram> programs;
};

struct TListingAnswer {
  std::string xml;
  std::vector<TChannelSent> channels;
};

std::vector<TProgram> ProgramsFor(const std::string& id, const TListingRequest& request);
TListingAnswer ListingsXml(const TListingRequest& request, const TListingExtras& extras);
// An answer that carries only an ERROR element.
std::string ErrorXml(std::string_view text);

// Lines of two hexadecimal digits per byte, as a pushed configuration is
// carried.
std::string HexLines(std::string_view bytes);

// An update definition offering version at url.
std::string DefinitionText(std::string_view url, std::string_view version);

}  // namespace zelvix::updateserver
