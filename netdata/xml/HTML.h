// Character and entity references in 8-bit (Windows-1252) text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvix::netdata {

struct THTMLChar {
  std::string_view name;
  uint16_t code;
};

// The code of a named entity (the HTML 4.01 set plus "apos", names compared
// exactly); 0 when the name is not known.
uint16_t FindHTMLEntity(std::string_view name);

// Replaces "&name;", "&#123;" and "&#x7B;" (also "&#X7B", "&#0x7B") by their
// character. A code up to 255 is that byte; a higher one the Windows-1252
// character when there is one, else "?". The one character after the name
// goes with the reference, whatever it is: normally the ";", but "AT&amp T"
// reads "AT&T". A reference that names nothing (an unknown name, a "&"
// followed by no name, a "#" with no number) stays as it stands, so
// "Law & Order" and "AT&T" read as written. A decoded character is never
// decoded again.
std::string DecodeHTMLEntities(std::string_view text);
inline std::string DecodeXMLEntities(std::string_view text) {
  return DecodeHTMLEntities(text);
}

// The reverse for text written into elements and quoted attribute values:
// "&", "<", ">" and '"' become references, everything else stays.
std::string EncodeXMLEntities(std::string_view text);

// Removes the blanks (codes 0..32) at both ends.
void TrimControlChars(std::string& text);

}  // namespace zelvix::netdata
