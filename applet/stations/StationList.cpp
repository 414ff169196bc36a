/*
 * Reads a station-list file into records and filters them by search terms. LoadStationList reads
 * the file within kMaxStationListSize and passes its text to ParseStationList. ParseStationList
 * finds the top element, collects every CHANNEL element below it in document order, then sorts the
 * records by id. FilterStations splits the search text with SearchTerms and returns indexes into
 * the list it is given, so they stay valid only for that same vector.
 */
#include "applet/stations/StationList.h"

#include <algorithm>
#include <set>

#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

std::vector<TXmlChannel> LoadStationList(const std::string& fileName) {
  if (platform::Trim(fileName).empty()) return {};
  // Only a regular file is read, so a FIFO or a device named here cannot hang
  // the form.
  const std::optional<std::string> text = platform::ReadWholeFile(fileName, kMaxStationListSize);
  if (!text) return {};
  return ParseStationList(*text);
}

std::vector<TXmlChannel> ParseStationList(std::string_view xml) {
  std::vector<TXmlChannel> stations;
  netdata::TXMLParser parser;
  std::unique_ptr<netdata::TXMLSymbol> root = parser.Parse(xml);
  if (!root) return stations;
  const netdata::TXMLSymbol* top = nullptr;
  // In a document node, the top element is the first child that is neither text nor a comment and
  // whose name does not start with '?' or '!'; those names are skipped as declarations and
  // instructions.
  if (root->Kind() & netdata::kXMLDocument) {
    for (int i = 0; i < root->GetCount() && !top; ++i) {
      const netdata::TXMLSymbol* child = root->GetChild(i);
      const std::string_view name = child->Name();
      if (!name.empty() && name[0] != '?' && name[0] != '!' &&
          !(child->Kind() & (netdata::kXMLText | netdata::kXMLComment))) {
        top = child;
      }
    }
  } else {
    top = root.get();
  }
  if (!top) return stations;
  // Depth first in document order, on a stack of our own.
  std::vector<const netdata::TXMLSymbol*> pending;
  // Children are pushed last to first so that the first child is popped first, which keeps
  // document order. Children of a matched CHANNEL are pushed too, so a nested CHANNEL is also
  // collected.
  for (int i = top->GetCount() - 1; i >= 0; --i)
    pending.push_back(top->GetChild(i));
  while (!pending.empty()) {
    const netdata::TXMLSymbol* symbol = pending.back();
    pending.pop_back();
    if (symbol->Name() == "CHANNEL") {
      stations.push_back({symbol->GetAttribute("ID"), symbol->GetAttribute("NAME"),
                          symbol->GetAttribute("CITY"), symbol->GetAttribute("STATE"),
                          symbol->GetAttribute("AFFILIATE")});
    }
    for (int i = symbol->GetCount() - 1; i >= 0; --i)
      pending.push_back(symbol->GetChild(i));
  }
  // std::string's < compares bytes; stable_sort keeps equal ids in file order.
  std::stable_sort(stations.begin(), stations.end(),
                   [](const TXmlChannel& a, const TXmlChannel& b) { return a.id < b.id; });
  return stations;
}

std::vector<std::string> SearchTerms(std::string_view text) {
  std::set<std::string> terms;
  std::string term;
  // The appended blank ends the last term, so "ABC, NBC ABC" yields {"ABC", "NBC"}, and blank text
  // yields no terms.
  for (char c : platform::Trim(text) + " ") {
    if (c == ' ' || c == ',') {
      std::string trimmed = platform::Trim(term);
      if (!trimmed.empty()) terms.insert(std::move(trimmed));
      term.clear();
    } else {
      term += c;
    }
  }
  return {terms.begin(), terms.end()};
}

std::vector<size_t> FilterStations(const std::vector<TXmlChannel>& stations,
                                   std::string_view searchText) {
  const std::vector<std::string> terms = SearchTerms(searchText);
  std::vector<size_t> shown;
  for (size_t i = 0; i < stations.size(); ++i) {
    const TXmlChannel& s = stations[i];
    const std::string fields[] = {platform::AnsiUpperCase(s.id), platform::AnsiUpperCase(s.name),
                                  platform::AnsiUpperCase(s.city), platform::AnsiUpperCase(s.state),
                                  platform::AnsiUpperCase(s.affiliate)};
    // all_of over no terms is true, so an empty search shows every station. Each term may match a
    // different field, so "KX DALLAS" can match the id and the city.
    const bool all = std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
      return std::any_of(std::begin(fields), std::end(fields), [&](const std::string& field) {
        return field.find(term) != std::string::npos;
      });
    });
    if (all) shown.push_back(i);
  }
  return shown;
}

}  // namespace zelvix::applet
