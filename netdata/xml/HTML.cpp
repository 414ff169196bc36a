/*
 * Resolves character and entity references in 8-bit text, and escapes text back for XML. A named
 * reference is first matched against the short basic table. Failing that, it is binary-searched in
 * one array built at compile time from all four tables and sorted by name. DecodeHTMLEntities
 * walks from each "&", collects the name's bytes with IsNameChar, and resolves them as a number or
 * a name. CharacterOf turns the code into one byte. The text between references is copied in runs
 * rather than byte by byte.
 */
#include "netdata/xml/HTML.h"

#include <algorithm>
#include <array>

#include "platform/text/Ansi.h"

namespace zelvix::netdata {

namespace {

// The five XML names and "nbsp", looked for first.
constexpr THTMLChar kBasicEntities[] = {
    {"nbsp", 160}, {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"apos", 39},
};

// "iexcl" (161) to "yuml" (255), one name per code.
constexpr std::string_view kLatin1Names[] = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",
    "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",
    "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",
    "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute",
    "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave",
    "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde",
    "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// The code of each name is its index plus 161, so a missing or extra name would shift every later
// code; 255 - 161 + 1 gives the 95 checked here.
static_assert(std::size(kLatin1Names) == 95);

// All codes here are above 255, so decoding turns them into the Windows-1252 byte for that
// character or "?".
constexpr THTMLChar kSymbolEntities[] = {
    {"fnof", 402},     {"Alpha", 913},   {"Beta", 914},    {"Gamma", 915},    {"Delta", 916},
    {"Epsilon", 917},  {"Zeta", 918},    {"Eta", 919},     {"Theta", 920},    {"Iota", 921},
    {"Kappa", 922},    {"Lambda", 923},  {"Mu", 924},      {"Nu", 925},       {"Xi", 926},
    {"Omicron", 927},  {"Pi", 928},      {"Rho", 929},     {"Sigma", 931},    {"Tau", 932},
    {"Upsilon", 933},  {"Phi", 934},     {"Chi", 935},     {"Psi", 936},      {"Omega", 937},
    {"alpha", 945},    {"beta", 946},    {"gamma", 947},   {"delta", 948},    {"epsilon", 949},
    {"zeta", 950},     {"eta", 951},     {"theta", 952},   {"iota", 953},     {"kappa", 954},
    {"lambda", 955},   {"mu", 956},      {"nu", 957},      {"xi", 958},       {"omicron", 959},
    {"pi", 960},       {"rho", 961},     {"sigmaf", 962},  {"sigma", 963},    {"tau", 964},
    {"upsilon", 965},  {"phi", 966},     {"chi", 967},     {"psi", 968},      {"omega", 969},
    {"thetasym", 977}, {"upsih", 978},   {"piv", 982},     {"bull", 8226},    {"hellip", 8230},
    {"prime", 8242},   {"Prime", 8243},  {"oline", 8254},  {"frasl", 8260},   {"weierp", 8472},
    {"image", 8465},   {"real", 8476},   {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},
    {"uarr", 8593},    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},
    {"lArr", 8656},    {"uArr", 8657},   {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},
    {"forall", 8704},  {"part", 8706},   {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},
    {"isin", 8712},    {"notin", 8713},  {"ni", 8715},     {"prod", 8719},    {"sum", 8721},
    {"minus", 8722},   {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},    {"infin", 8734},
    {"ang", 8736},     {"and", 8743},    {"or", 8744},     {"cap", 8745},     {"cup", 8746},
    {"int", 8747},     {"there4", 8756}, {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},
    {"ne", 8800},      {"equiv", 8801},  {"le", 8804},     {"ge", 8805},      {"sub", 8834},
    {"sup", 8835},     {"nsub", 8836},   {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},
    {"otimes", 8855},  {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},
    {"lfloor", 8970},  {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},    {"loz", 9674},
    {"spades", 9824},  {"clubs", 9827},  {"hearts", 9829}, {"diams", 9830},
};
static_assert(std::size(kSymbolEntities) == 124);

constexpr THTMLChar kSpecialEntities[] = {
    {"OElig", 338},   {"oelig", 339},   {"Scaron", 352},  {"scaron", 353},  {"Yuml", 376},
    {"circ", 710},    {"tilde", 732},   {"ensp", 8194},   {"emsp", 8195},   {"thinsp", 8201},
    {"zwnj", 8204},   {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},    {"ndash", 8211},
    {"mdash", 8212},  {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},
    {"rdquo", 8221},  {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240},
    {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
};
static_assert(std::size(kSpecialEntities) == 28);

// Every entity in the order of its name, so that a reference is looked up
// in a few comparisons whatever its name: a search of the four tables in
// turn compared an unknown name, which the text chooses, with all of them.
constexpr auto kEntitiesByName = [] {
  // 6 + 95 + 124 + 28 = 253 entries, filled in the order below and then sorted.
  std::array<THTMLChar, std::size(kBasicEntities) + std::size(kLatin1Names) +
                            std::size(kSymbolEntities) + std::size(kSpecialEntities)>
      all{};
  size_t n = 0;
  for (const THTMLChar& entity : kBasicEntities)
    all[n++] = entity;
  // Index 0 "iexcl" gets 161 and index 94 "yuml" gets 255.
  for (size_t i = 0; i < std::size(kLatin1Names); ++i)
    all[n++] = {kLatin1Names[i], uint16_t(161 + i)};
  for (const THTMLChar& entity : kSymbolEntities)
    all[n++] = entity;
  for (const THTMLChar& entity : kSpecialEntities)
    all[n++] = entity;
  // string_view ordering is byte-wise and case-sensitive, so "Alpha" sorts before "alpha" and both
  // stay distinct. The lower_bound in FindHTMLEntity uses the same ordering.
  std::sort(all.begin(), all.end(),
            [](const THTMLChar& a, const THTMLChar& b) { return a.name < b.name; });
  return all;
}();
// No name is in two tables, so the order in which they were searched decided
// nothing.
static_assert(std::adjacent_find(kEntitiesByName.begin(), kEntitiesByName.end(),
                                 [](const THTMLChar& a, const THTMLChar& b) {
                                   return a.name == b.name;
                                 }) == kEntitiesByName.end());

// kNoNumber means "not a reference". kTooLarge is a ceiling past the largest Unicode code point:
// once a value reaches it, it stays there, so the uint32 never overflows. The largest step is
// 0x110000 * 16 + 15.
constexpr uint32_t kNoNumber = 0xFFFFFFFFu;
constexpr uint32_t kTooLarge = 0x110000;

// The platform's letters and digits in Windows-1252: ASCII ones and every
// letter with a case partner, plus the letters that have none.
bool IsNameChar(unsigned char c) {
  // An ASCII byte other than a letter or digit, such as ";", "#" or a blank, ends the name.
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (c < 0x80) return false;
  if (c == 0x83 || c == 0xAA || c == 0xB5 || c == 0xBA || c == 0xDF) return true;
  // Any other high byte counts as a letter when changing its case through the ANSI code page
  // changes it.
  return platform::AnsiUpperChar(c) != c || platform::AnsiLowerChar(c) != c;
}

// An empty digit string, or any byte that is not a digit of the base, makes the whole reference
// invalid. So "&#12a;" stays as written, because "a" was taken into the name but is no decimal
// digit.
uint32_t ParseNumber(std::string_view digits, unsigned base) {
  if (digits.empty()) return kNoNumber;
  uint32_t value = 0;
  for (char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      return kNoNumber;
    value = value * base + digit;
    // For example, "&#99999999;" is clamped to 0x110000, and CharacterOf then gives "?".
    if (value >= kTooLarge) value = kTooLarge;
  }
  return value;
}

// "x41", "X41", "0x41", "0X41" are hexadecimal; anything else decimal.
uint32_t NumericReference(std::string_view number) {
  // "x41" strips one character and "0x41" strips two; both parse as hex 41, which is 65. A bare
  // "x" leaves no digits and fails.
  if (!number.empty() && (number[0] == 'x' || number[0] == 'X'))
    return ParseNumber(number.substr(1), 16);
  if (number.size() > 1 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X'))
    return ParseNumber(number.substr(2), 16);
  return ParseNumber(number, 10);
}

// Codes up to 255 are taken as the byte itself, without conversion. The clamped kTooLarge value
// lands in the "?" branch.
char CharacterOf(uint32_t code) {
  if (code <= 255) return char(code);
  if (code > 0xFFFF) return '?';
  return char(platform::WideCharToAnsi(char16_t(code)));
}

}  // namespace

// No entity has code 0, so 0 can stand for "unknown" without ambiguity.
uint16_t FindHTMLEntity(std::string_view name) {
  // Listings use little else than these.
  for (const THTMLChar& entity : kBasicEntities)
    if (entity.name == name) return entity.code;
  const auto found = std::lower_bound(
      kEntitiesByName.begin(), kEntitiesByName.end(), name,
      [](const THTMLChar& entity, std::string_view key) { return entity.name < key; });
  // lower_bound gives the first name not less than the key, so an equality test is still needed.
  // For example, "ampx" lands on a different name and returns 0.
  return found != kEntitiesByName.end() && found->name == name ? found->code : 0;
}

std::string DecodeHTMLEntities(std::string_view text) {
  size_t amp = text.find('&');
  // Text without any "&" is returned as a plain copy, with no scan.
  if (amp == std::string_view::npos) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t done = 0;
  while (amp != std::string_view::npos) {
    size_t nameStart = amp + 1;
    // "#" makes a numeric reference only when it comes right after the "&".
    const bool numeric = nameStart < text.size() && text[nameStart] == '#';
    if (numeric) ++nameStart;
    size_t nameEnd = nameStart;
    while (nameEnd < text.size() && IsNameChar(static_cast<unsigned char>(text[nameEnd])))
      ++nameEnd;
    const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
    // The reference stays kNoNumber unless the number parses or the name is known. An empty name
    // after a plain "&" skips the lookup.
    uint32_t code = kNoNumber;
    if (numeric) {
      code = NumericReference(name);
    } else if (!name.empty()) {
      const uint16_t found = FindHTMLEntity(name);
      if (found != 0) code = found;
    }
    if (code == kNoNumber) {
      // A failed reference is not copied here. The next successful one, or the final append,
      // copies it as part of the run since done.
      amp = text.find('&', amp + 1);
      continue;
    }
    // The text between the end of the previous reference and this "&" goes out unchanged.
    result.append(text.substr(done, amp - done));
    result.push_back(CharacterOf(code));
    // The character after the name ends the reference, whatever it is.
    done = std::min(nameEnd + 1, text.size());
    amp = text.find('&', done);
  }
  result.append(text.substr(done));
  return result;
}

void TrimControlChars(std::string& text) {
  // Trailing blanks are cut first, so an all-blank text ends with start equal to end and becomes
  // empty.
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
    --end;
  size_t start = 0;
  while (start < end && static_cast<unsigned char>(text[start]) <= 32)
    ++start;
  text = text.substr(start, end - start);
}

// Apostrophes pass through unchanged; every other byte is copied as is.
std::string EncodeXMLEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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

}  // namespace zelvix::netdata
