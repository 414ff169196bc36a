/*
 * Generates the update server's answers as text: station lists, listings XML and update
 * definitions, with times held as minutes since 1970-01-01 UTC. ParseStamp and FormatStamp convert
 * those minutes to and from "yyyy/mm/dd hh:nn" through the day/civil-date helpers. ListingsXml
 * builds one CHANNEL per id from ProgramsFor, whose schedule depends only on a hash of the id and
 * the request, and returns the same programs beside the XML so tests can compare against what was
 * sent. Attribute values pass through XmlEscape, and lines end in CR LF.
 */
#include "Answers.h"

#include <array>
#include <cstdio>

namespace zelvix::updateserver {
namespace {

constexpr TMinutes kMinutesPerDay = 1440;
// Days from 1601-01-01 to 1970-01-01, for archive times.
constexpr int64_t kFileTimeEpochDays = 134774;
constexpr int64_t kFileTimeUnitsPerMinute = 600000000;
constexpr int kHexBytesPerLine = 32;

// Proleptic Gregorian calendar, days relative to 1970-01-01.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so February and its leap day fall at the end of the year;
  // January and February move to the year before. For 1970-01-01: year 1969, era 4, yearOfEra 369,
  // dayOfYear 306, dayOfEra 135080, and 4 × 146097 + 135080 − 719468 = 0.
  year -= month <= 2;
  // A floor division by 400 that also holds for negative years; 146097 is the number of days in
  // 400 Gregorian years.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = unsigned(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + int64_t(dayOfEra) - 719468;
}

// The inverse of DaysFromCivil on the same March-based year: monthIndex 0 is March, so indexes 10
// and 11 become January and February and add one to the year.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = unsigned(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  year = int64_t(yearOfEra) + era * 400 + (month <= 2);
}

// Invented titles, so that a viewer's frame is easy to check by eye.
constexpr std::array<const char*, 12> kTitles = {
    "Morning Report", "Garden Hour",  "Harbour Lights", "Kitchen Corner",
    "Mountain Trail", "Quiz Night",   "River Stories",  "Evening News",
    "Stone & Salt",   "The Workshop", "Night Owls",     "Weather Watch"};
constexpr std::array<int, 8> kDurations = {30, 60, 30, 90, 60, 120, 30, 45};
constexpr std::array<const char*, 5> kCities = {"Alderton", "Brookfield", "Cedar Falls", "Dunmore",
                                                "Elmsworth"};
constexpr std::array<const char*, 4> kStates = {"AL", "BR", "CE", "DU"};

// Each byte is xor-ed in, then multiplied, so the same id always gives the same seed and the same
// schedule.
uint32_t Hash(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text)
    hash = (hash ^ c) * 16777619u;
  return hash;
}

// Gives ' NAME="value"' with a leading space, so attributes can be appended one after another;
// only the value is escaped.
std::string Attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlEscape(value) + "\"";
}

std::string ProgramXml(const TProgram& program) {
  std::string xml = "<PROGRAM" + Attribute("NAME", program.name) +
                    Attribute("TYPE", std::to_string(program.type)) +
                    Attribute("FLAGS", std::to_string(program.flags)) + "><TIME" +
                    Attribute("START", program.start) + Attribute("END", program.end) + "/>";
  if (!program.episode.empty()) xml += "<EPISODE>" + XmlEscape(program.episode) + "</EPISODE>";
  if (!program.notes.empty()) xml += "<NOTES>" + XmlEscape(program.notes) + "</NOTES>";
  return xml + "</PROGRAM>\r\n";
}

std::string ChannelXml(const std::string& id, const TListingRequest& request,
                       const std::vector<TProgram>& programs, const std::string* mapId,
                       const TListingExtras& extras) {
  std::string xml = "<CHANNEL" + Attribute("ID", id) + Attribute("UPD", "1") +
                    Attribute("TM", FormatStamp(request.now) + ":00") + ">\r\n";
  // Optional elements come in a fixed order: MAP, WARNING, COMPLETE (left out for a partial
  // answer), GMT, then the programs.
  if (mapId) xml += "<MAP" + Attribute("ID", *mapId) + "/>\r\n";
  // The text as it is, control bytes included: what a client logs of it is
  // its own affair.
  if (!extras.warning.empty()) xml += "<WARNING>" + extras.warning + "</WARNING>\r\n";
  if (!extras.partial) xml += "<COMPLETE/>\r\n";
  if (request.gmt) xml += "<GMT>0</GMT>\r\n";
  for (const TProgram& program : programs)
    xml += ProgramXml(program);
  return xml + "</CHANNEL>\r\n";
}

}  // namespace

// %n stores the count of characters consumed and is not counted in the result, so fields is 5
// without seconds and 6 with them, and used points past the last field read; comparing it with the
// length rejects trailing text. Seconds do not enter the result.
std::optional<TMinutes> ParseStamp(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  const std::string copy(text);
  const int fields = std::sscanf(copy.c_str(), "%4d/%2d/%2d %2d:%2d%n:%2d%n", &year, &month, &day,
                                 &hour, &minute, &used, &second, &used);
  if (fields < 5 || size_t(used) != copy.size() || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || hour < 0 || minute < 0)
    return std::nullopt;
  return DaysFromCivil(year, unsigned(month), unsigned(day)) * kMinutesPerDay + hour * 60 + minute;
}

std::string FormatStamp(TMinutes minutes) {
  // Rounds the day toward minus infinity so that inDay stays in 0..1439: minutes −1 gives days −1
  // and inDay 1439, shown as 23:59 of the day before.
  const int64_t days =
      minutes >= 0 ? minutes / kMinutesPerDay : -((-minutes + kMinutesPerDay - 1) / kMinutesPerDay);
  const int64_t inDay = minutes - days * kMinutesPerDay;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld/%02u/%02u %02lld:%02lld", static_cast<long long>(year),
                month, day, static_cast<long long>(inDay / 60), static_cast<long long>(inDay % 60));
  return text;
}

uint64_t FileTimeOf(TMinutes minutes) {
  // Adds the days from 1601 to 1970 in minutes, then scales to 100 ns units (60 × 10,000,000 per
  // minute).
  return uint64_t(minutes + kFileTimeEpochDays * kMinutesPerDay) * kFileTimeUnitsPerMinute;
}

// The apostrophe passes through unchanged; Attribute quotes every value with double quotes.
std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Stations are numbered from 1, so a count of 0 or less gives an empty list; for n = 1 the station
// is CH001 in Brookfield, BR, affiliate NET2.
std::vector<TStation> Stations(int count) {
  std::vector<TStation> stations;
  for (int n = 1; n <= count; ++n) {
    char id[16];
    std::snprintf(id, sizeof id, "CH%03d", n);
    stations.push_back({id, "Channel " + std::to_string(n), kCities[size_t(n) % kCities.size()],
                        kStates[size_t(n) % kStates.size()], "NET" + std::to_string(n % 4 + 1)});
  }
  return stations;
}

std::string ChannelListXml(const std::vector<TStation>& stations) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n<CHANNELS>\r\n";
  for (const TStation& station : stations)
    xml += "<CHANNEL" + Attribute("ID", station.id) + Attribute("NAME", station.name) +
           Attribute("CITY", station.city) + Attribute("STATE", station.state) +
           Attribute("AFFILIATE", station.affiliate) + "/>\r\n";
  return xml + "</CHANNELS>\r\n";
}

std::vector<TProgram> ProgramsFor(const std::string& id, const TListingRequest& request) {
  const uint32_t seed = Hash(id);
  // Local midnight of the day that holds now, in the zone the client named.
  const TMinutes localNow = request.gmt ? request.now : request.now - request.biasMinutes;
  // Adding a day before the second modulo keeps the remainder non-negative, so a negative localNow
  // still rounds down to its midnight; localNow 1500 gives dayStart 1440.
  const TMinutes dayStart =
      localNow - ((localNow % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
  const TMinutes end = dayStart + TMinutes(request.days) * kMinutesPerDay;
  std::vector<TProgram> programs;
  size_t n = 0;
  // Programs follow one another with no gap; the last is cut at end, so the schedule covers
  // exactly request.days days, and 0 or fewer days give none.
  for (TMinutes start = dayStart; start < end; ++n) {
    const TMinutes stop = std::min(end, start + kDurations[(seed + n) % kDurations.size()]);
    TProgram program;
    program.start = FormatStamp(start);
    program.end = FormatStamp(stop);
    program.name = kTitles[(seed / 7 + n) % kTitles.size()];
    // type runs 0 to 9, flags is 1 on programs 0, 3, 6 and so on, and programs 1, 5, 9 and so on
    // get an episode.
    program.type = int((seed + n) % 10);
    program.flags = n % 3 == 0 ? 1 : 0;
    if (n % 4 == 1) program.episode = "Part " + std::to_string(n);
    if (request.notes == 1)
      program.notes = "Notes for " + program.name + " on " + id + ", with all the details.";
    else if (request.notes == 2)
      program.notes = "Short notes " + std::to_string(n);
    programs.push_back(std::move(program));
    start = stop;
  }
  return programs;
}

TListingAnswer ListingsXml(const TListingRequest& request, const TListingExtras& extras) {
  TListingAnswer answer;
  answer.xml = "<?xml version=\"1.0\"?>\r\n<LISTINGS>\r\n";
  // Answer-wide elements come before the channels: DEFER, then CONFIG with its text unescaped,
  // then ERROR.
  if (extras.deferTime)
    answer.xml += "<DEFER" + Attribute("TIME", *extras.deferTime) +
                  Attribute("LOAD", extras.deferLoad) + Attribute("MAXLOAD", extras.deferMaxLoad) +
                  "/>\r\n";
  if (!extras.configHex.empty()) answer.xml += "<CONFIG>\r\n" + extras.configHex + "</CONFIG>\r\n";
  if (!extras.error.empty()) answer.xml += "<ERROR>" + XmlEscape(extras.error) + "</ERROR>\r\n";
  size_t index = 0;
  for (const std::string& id : request.ids) {
    TChannelSent sent{id, request.gmt, true, ProgramsFor(id, request)};
    const std::string* mapId = nullptr;
    // Requested channels at odd indexes get a MAP id, cycling through mapIds: with {A, B}, index 1
    // takes A, 3 takes B and 5 takes A again; those channels are recorded as not sound.
    if (!extras.mapIds.empty() && index % 2 == 1) {
      mapId = &extras.mapIds[(index / 2) % extras.mapIds.size()];
      sent.sound = false;
    }
    answer.xml += ChannelXml(id, request, sent.programs, mapId, extras);
    answer.channels.push_back(std::move(sent));
    ++index;
  }
  // Unrequested channels come after the requested ones, never carry a MAP and are recorded as not
  // sound.
  for (const std::string& id : extras.extraIds) {
    TChannelSent sent{id, request.gmt, false, ProgramsFor(id, request)};
    answer.xml += ChannelXml(id, request, sent.programs, nullptr, extras);
    answer.channels.push_back(std::move(sent));
  }
  answer.xml += "</LISTINGS>\r\n";
  return answer;
}

std::string ErrorXml(std::string_view text) {
  return "<?xml version=\"1.0\"?>\r\n<ERROR>" + XmlEscape(text) + "</ERROR>\r\n";
}

// Digits are upper case, high nibble first; CR LF follows every 32nd byte and the last one, so 33
// bytes give a line of 64 digits and a line of 2, and empty input gives an empty string.
std::string HexLines(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = uint8_t(bytes[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
    if (i % kHexBytesPerLine == kHexBytesPerLine - 1 || i + 1 == bytes.size()) out += "\r\n";
  }
  return out;
}

std::string DefinitionText(std::string_view url, std::string_view version) {
  return "[global]\r\nurl=" + std::string(url) + "\r\nversion=" + std::string(version) + "\r\n";
}

}  // namespace zelvix::updateserver
