/*
 * Converts text between Windows-1252 bytes, UTF-16 and UTF-8, and maps letter case, compares
 * ignoring case and trims. Each conversion decodes one character into a code point (NextUtf8,
 * NextUtf16 or the table for 0x80..0x9F) and encodes it again (AppendUtf8, AppendUtf16 or
 * CodePointToAnsi). Malformed input therefore becomes U+FFFD, which turns into '?' when the target
 * is single-byte. Case-insensitive comparison and prefix tests both rest on AnsiUpperChar.
 */
#include "platform/text/Ansi.h"

#include <algorithm>
#include <array>

namespace zelvix::platform {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five unassigned
// bytes keep their C1 control code, which is what lets every byte survive a
// trip through 16-bit text.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

constexpr unsigned char kUnmappable = '?';
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Bytes below 0x80 and from 0xA0 to 0xFF equal their code point. Anything else is looked up in the
// table, so a code point at index i gives byte 0x80 + i. C1 codes the table does not hold, such as
// 0x80, become '?'.
unsigned char CodePointToAnsi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return kUnmappable;
}

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes one UTF-8 sequence at text[pos], advancing pos. Overlong forms,
// surrogates and truncated sequences give the replacement character and
// consume one byte, so that the next valid character is not swallowed.
char32_t NextUtf8(std::string_view text, size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  ++pos;
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // The lead byte's high bits give the number of continuation bytes and the smallest code point
  // that length may carry. A stray continuation byte (0x80..0xBF) or a lead from 0xF8 up matches
  // none of the forms.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return kReplacement;
  }
  if (text.size() - pos < static_cast<size_t>(extra)) return kReplacement;
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    // For C3 A9, value starts at 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  // This rejects overlong forms such as C0 80, which decodes to 0, below the minimum 0x80. It also
  // rejects leads 0xF5..0xF7, which exceed 0x10FFFF, and encoded surrogates.
  if (value < minimum || value > kMaxCodePoint || IsSurrogate(value)) return kReplacement;
  pos += extra;
  return value;
}

// Decodes one UTF-16 unit or surrogate pair; a lone surrogate gives the
// replacement character.
char32_t NextUtf16(std::u16string_view text, size_t& pos) {
  const char32_t unit = text[pos++];
  if (unit >= 0xD800 && unit <= 0xDBFF && pos < text.size()) {
    const char32_t low = text[pos];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++pos;
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  // A high surrogate at the end of text, or one followed by a unit that is not a low surrogate,
  // comes back alone and is replaced. The following unit is left for the next call.
  return IsSurrogate(unit) ? kReplacement : unit;
}

// Callers pass at most 0x10FFFF, since both decoders and the table stay within it. The branches
// follow the 7-, 11-, 16- and 21-bit limits.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points above 0xFFFF split into high and low surrogates, built from the 20 bits left after
// subtracting 0x10000.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

char16_t AnsiCharToWide(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kHighControls[c - 0x80];
  return c;
}

unsigned char WideCharToAnsi(char16_t c) {
  // A single unit is taken as a code point, so a lone surrogate gives '?'.
  return CodePointToAnsi(c);
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text)
    out += AnsiCharToWide(static_cast<unsigned char>(c));
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    out += static_cast<char>(CodePointToAnsi(NextUtf16(text, pos)));
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  // This reserve is only a lower bound, because bytes from 0x80 up take two or three UTF-8 bytes.
  out.reserve(text.size());
  for (char c : text)
    AppendUtf8(out, AnsiCharToWide(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    // U+FFFD from an invalid sequence has no Windows-1252 byte, so it becomes '?', one for each
    // rejected lead byte.
    out += static_cast<char>(CodePointToAnsi(NextUtf8(text, pos)));
  }
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();)
    AppendUtf8(out, NextUtf16(text, pos));
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();)
    AppendUtf16(out, NextUtf8(text, pos));
  return out;
}

unsigned char AnsiUpperChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - ('a' - 'A');
  // 0xF7 is the division sign; 0xDF (sharp s) and 0xB5 (micro) have no
  // capital in the code page and stay as they are.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The few letters in 0x80..0x9F pair 0x10 apart, e.g. 0x9A with 0x8A. The capital of 0xFF is
  // 0x9F.
  switch (c) {
    case 0x9A:  // s caron
    case 0x9C:  // oe
    case 0x9E:  // z caron
      return c - 0x10;
    case 0xFF:  // y diaeresis
      return 0x9F;
    default:
      return c;
  }
}

unsigned char AnsiLowerChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  // This is the inverse of AnsiUpperChar's 0x20 rule: 0xC0..0xDE except 0xD7 map onto 0xE0..0xFE
  // except 0xF7, so 0xC9 gives 0xE9.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
      return c + 0x10;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

std::string AnsiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return out;
}

std::string AnsiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
  return out;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char ua = AnsiUpperChar(static_cast<unsigned char>(a[i]));
    const unsigned char ub = AnsiUpperChar(static_cast<unsigned char>(b[i]));
    // Bytes compare as unsigned after upper-casing, so "abc" against "ABD" meets 'C' (0x43) < 'D'
    // (0x44) and gives -1.
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When the common part is equal, the shorter text sorts first, so "ab" against "abc" gives -1.
  return a.size() < b.size() ? -1 : 1;
}

bool AnsiStartsText(std::string_view prefix, std::string_view text) {
  // An empty prefix matches any text.
  if (prefix.size() > text.size()) return false;
  return AnsiCompareText(prefix, text.substr(0, prefix.size())) == 0;
}

std::string_view TrimView(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  // Bytes from 0x80 up, 0xA0 included, are never trimmed because the test is on unsigned values,
  // so "  x\n" gives "x".
  while (first < last && IsBlankOrControl(text[first]))
    ++first;
  while (last > first && IsBlankOrControl(text[last - 1]))
    --last;
  // The result points into text's buffer and is valid only as long as that buffer.
  return text.substr(first, last - first);
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

std::string TrimLeft(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlankOrControl(text[first]))
    ++first;
  return std::string(text.substr(first));
}

std::string TrimRight(std::string_view text) {
  size_t last = text.size();
  while (last > 0 && IsBlankOrControl(text[last - 1]))
    --last;
  return std::string(text.substr(0, last));
}

}  // namespace zelvix::platform
