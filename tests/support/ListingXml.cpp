#include "support/ListingXml.h"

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

}  // namespace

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
