#include "support/ListingXml.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace zelvix::testing {

namespace {

std::string Two(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 1, '0');
  return text;
}

std::string Program(size_t index) {
  const int hour = int(index % 24);
  const int day = 1 + int(index / 24 % 28);
  const std::string date = "2026/12/" + Two(day) + " ";
  std::string text = "<PROGRAM NAME=\"Program " + std::to_string(index) +
                     " &amp; Friends\" TYPE=\"" + std::to_string(index % 10) + "\" FLAGS=\"" +
                     std::to_string(index % 3) + "\">";
  text += "Notes for program " + std::to_string(index) + ", &quot;quoted&quot; &lt;b&gt;\r\n";
  text += "<TIME START=\"" + date + Two(hour) + ":00\" END=\"" + date + Two(hour) + ":30\"/>\r\n";
  if (index % 2 == 0) text += "<EPISODE>Episode " + std::to_string(index) + "</EPISODE>\r\n";
  if (index % 3 == 0) text += "<STARS>Ann Example, Bob Sample</STARS>\r\n";
  if (index % 5 == 0) text += "<MOVIE YEAR=\"1999\" RATING=\"3\" STAR=\"3.5\"/>\r\n";
  if (index % 7 == 0) text += "<GENRE>Drama</GENRE>\r\n";
  text += "</PROGRAM>\r\n";
  return text;
}

// The open-name table's hash as it stood: FNV-1a, the high half folded in.
constexpr uint64_t kFnvBasis = 14695981039346656037u;
constexpr uint64_t kFnvPrime = 1099511628211u;

uint64_t FnvStep(uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
}

uint64_t Folded(uint64_t hash) {
  return hash ^ (hash >> 29);
}

constexpr std::string_view kNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kNameLength = 6;

// The name of number index: a letter, then letters and digits, the last
// character the one that changes first.
std::string NumberedName(uint64_t index) {
  std::string name(kNameLength, 'a');
  for (size_t i = kNameLength; i-- > 1; index /= kNameCharacters.size())
    name[i] = kNameCharacters[index % kNameCharacters.size()];
  name[0] = kNameCharacters[index % 52];
  return name;
}

}  // namespace

std::vector<std::string> CollidingElementNames(size_t count, size_t open) {
  // The table held four slots for every open name (rounded up to a power of
  // two) after it grew: names equal in that many low bits share a slot in it
  // and in every smaller one.
  const uint64_t mask = std::bit_ceil(uint64_t(open + 1) * 4) - 1;
  std::vector<std::string> names;
  names.reserve(count);
  // Names that differ in their last character only share the hash of the rest.
  for (uint64_t first = 0; names.size() < count; first += kNameCharacters.size()) {
    std::string name = NumberedName(first);
    uint64_t rest = kFnvBasis;
    for (size_t i = 0; i + 1 < kNameLength; ++i)
      rest = FnvStep(rest, name[i]);
    for (const char last : kNameCharacters) {
      if ((Folded(FnvStep(rest, last)) & mask) != 0) continue;
      name.back() = last;
      names.push_back(name);
      if (names.size() == count) break;
    }
  }
  return names;
}

std::vector<std::string> OrdinaryElementNames(size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (uint64_t index = 0; names.size() < count; ++index)
    names.push_back(NumberedName(index));
  return names;
}

std::string OpenNamesThenStrayEndTags(const std::vector<std::string>& names, size_t open,
                                      size_t bytes) {
  std::string text;
  for (size_t i = 0; i < open; ++i)
    text += "<" + names[i] + ">";
  for (size_t i = open; text.size() < bytes; i = i + 1 < names.size() ? i + 1 : open)
    text += "</" + names[i] + ">";
  return text;
}

std::string ListingXml(size_t programs) {
  std::string text = "<?xml version=\"1.0\"?>\r\n";
  text +=
      "<CHANNEL ID=\"WXYZ\" K=\"12\" TM=\"2026/12/01 10:00:00\" V=\"2026/12/31 00:00:00\" "
      "UPD=\"1\">\r\n";
  text += "<GMT>1</GMT>\r\n";
  for (size_t i = 0; i < programs; ++i)
    text += Program(i);
  text += "</CHANNEL>\r\n";
  return text;
}

std::string ListingXmlOfSize(size_t bytes) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<CHANNEL ID=\"BIG\" TZ=\"GMT\">\r\n";
  for (size_t i = 0; text.size() < bytes; ++i)
    text += Program(i);
  text += "</CHANNEL>\r\n";
  return text;
}

std::string RepeatedText(std::string_view piece, size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes)
    text += piece;
  return text;
}

}  // namespace zelvix::testing
