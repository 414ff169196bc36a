// The station list that the client downloads ("CHANNELS.xml"), as the
// channels page offers it: records sorted by station id, and the search
// dialog's filter over them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::applet {

// A station list larger than this is no station list: it is left unread, so
// a wrong setting cannot stall the form.
inline constexpr int64_t kMaxStationListSize = 32 * 1024 * 1024;

struct TXmlChannel {
  std::string id;
  std::string name;
  std::string city;
  std::string state;
  std::string affiliate;
  bool operator==(const TXmlChannel&) const = default;
};

// Every CHANNEL element below the first top-level element of the file, in
// document order, then sorted once by id (plain byte order, equal ids in file
// order). Empty for a missing, unreadable, non-regular or oversized file.
std::vector<TXmlChannel> LoadStationList(const std::string& fileName);
std::vector<TXmlChannel> ParseStationList(std::string_view xml);

// The search terms of text: split at blanks and commas, sorted, once each.
std::vector<std::string> SearchTerms(std::string_view text);
// The indexes of stations in which every term occurs in the upper-cased id,
// name, city, state or affiliate; all of them without terms.
std::vector<size_t> FilterStations(const std::vector<TXmlChannel>& stations,
                                   std::string_view searchText);

}  // namespace zelvix::applet
