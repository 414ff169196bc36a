/*
 * Implements the shared text and number helpers. Hexadecimal output comes from one digit-filling
 * routine, and natural comparison alternates between non-digit and digit runs. Integers and floats
 * are parsed without the locale and with explicit range checks. The token readers use
 * ParseInteger, so they follow its rules for blanks, signs and "$" hexadecimal.
 */
#include "common/utils/TextUtils.h"

#include <malloc.h>

#include <charconv>
#include <limits>

#include "platform/text/Ansi.h"

namespace zelvix::common {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Hexadecimal values above 32 bits are refused, but leading zeros do not count against this limit.
constexpr uint64_t kMaxHexValue = 0xFFFFFFFF;
// Decimal magnitudes may reach 2147483648 so that "-2147483648" parses; the same magnitude without
// a minus sign is refused afterwards.
constexpr int64_t kMaxDecimalMagnitude = int64_t{std::numeric_limits<int32_t>::max()} + 1;

// Fills digits from the right, four bits at a time, and drops any higher bits: Hex(0x1AB, 2) gives
// "AB".
std::string Hex(uint32_t value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kHexDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

int HexValue(char ch) {
  if (IsDigit(ch)) return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

unsigned char AsciiUpper(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The run of characters from pos on that are digits (or not, per digits).
std::string_view Run(std::string_view text, size_t& pos, bool digits) {
  size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos]) == digits)
    ++pos;
  return text.substr(start, pos - start);
}

// Digits, an optional fraction and an optional exponent, nothing else: the
// shape of a number in the fixed format record, which from_chars alone would
// widen by "inf", "nan" and hexadecimal forms.
bool IsPlainFloat(std::string_view text) {
  size_t pos = 0;
  size_t digits = 0;
  while (pos < text.size() && IsDigit(text[pos]))
    ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos]))
      ++pos, ++digits;
  }
  // A lone "." or an empty text has no digits and is refused; ".5" and "5." both pass this check.
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t exponentDigits = 0;
    while (pos < text.size() && IsDigit(text[pos]))
      ++pos, ++exponentDigits;
    // An "e" with no digits after it, as in "1e" or "1e+", fails the whole text.
    if (exponentDigits == 0) return false;
  }
  return pos == text.size();
}

}  // namespace

bool IsHexDigit(char ch) {
  return HexValue(ch) >= 0;
}

std::string ByteToHex(uint8_t value) {
  return Hex(value, 2);
}
std::string WordToHex(uint16_t value) {
  return Hex(value, 4);
}
std::string DWordToHex(uint32_t value) {
  return Hex(value, 8);
}

std::string HexDump(std::string_view bytes, bool spaced) {
  std::string text;
  text.reserve(bytes.size() * (spaced ? 3 : 2));
  for (char byte : bytes) {
    text += ByteToHex(static_cast<uint8_t>(byte));
    if (spaced) text += ' ';
  }
  return text;
}

// Each pass takes a non-digit run and then a digit run from both texts. For "file9" against
// "file10", the runs "file" match, then "9" is shorter than "10", so the result is -1.
int NaturalCompare(std::string_view a, std::string_view b) {
  size_t posA = 0;
  size_t posB = 0;
  bool digits = false;
  while (posA < a.size() || posB < b.size()) {
    std::string_view runA = Run(a, posA, digits);
    std::string_view runB = Run(b, posB, digits);
    if (digits && runA.size() != runB.size()) return runA.size() > runB.size() ? 1 : -1;
    const size_t common = std::min(runA.size(), runB.size());
    for (size_t i = 0; i < common; ++i) {
      unsigned char ca = AsciiUpper(runA[i]);
      unsigned char cb = AsciiUpper(runB[i]);
      if (ca != cb) return ca > cb ? 1 : -1;
    }
    // A non-digit run that is a prefix of the other sorts first; an ended text gives an empty run
    // and lands here.
    if (runA.size() != runB.size()) return runA.size() > runB.size() ? 1 : -1;
    digits = !digits;
  }
  return 0;
}

std::string RepeatString(std::string_view s, int count) {
  std::string text;
  if (count <= 0) return text;
  text.reserve(s.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    text += s;
  return text;
}

// Only the space character counts as a blank; a leading tab fails the parse.
std::optional<int32_t> ParseInteger(std::string_view text, LeadingBlanks blanks) {
  size_t pos = 0;
  if (blanks == LeadingBlanks::kSkip) {
    while (pos < text.size() && text[pos] == ' ')
      ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  if (pos < text.size() && text[pos] == '$') {
    ++pos;
    if (pos == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
      int digit = HexValue(text[pos]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
      if (value > kMaxHexValue) return std::nullopt;
    }
    // Hexadecimal texts give the 32 bits as written, "$FFFFFFFF" being -1.
    uint32_t bits = static_cast<uint32_t>(value);
    // Negation wraps in 32 bits: "-$1" gives 0xFFFFFFFF, which is -1, and "$80000000" gives
    // INT32_MIN.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  if (pos == text.size()) return std::nullopt;
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    if (!IsDigit(text[pos])) return std::nullopt;
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > kMaxDecimalMagnitude) return std::nullopt;
  }
  // Only "-2147483648" may use the full magnitude; "2147483648" is one past the largest int32_t.
  if (!negative && magnitude == kMaxDecimalMagnitude) return std::nullopt;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Runs the view overload, then erases from s exactly the characters it consumed, so both overloads
// behave alike.
int32_t NextIntToken(std::string& s, int32_t def) {
  std::string_view rest = s;
  const int32_t value = NextIntToken(rest, def);
  s.erase(0, s.size() - rest.size());
  return value;
}

int32_t NextIntToken(std::string_view& s, int32_t def) {
  const size_t comma = s.find(',');
  const std::string_view part = s.substr(0, comma);
  s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
  // An empty part before a comma gives def because ParseInteger refuses it; " 5" gives 5 because
  // blanks are skipped.
  return ParseInteger(part).value_or(def);
}

void NextToken(std::string& s, std::string_view delims, bool skipDelims, std::string& token,
               char* delim) {
  auto skip = [&] {
    if (skipDelims) s.erase(0, std::min(s.find_first_not_of(delims), s.size()));
  };
  skip();
  const size_t end = s.find_first_of(delims);
  token = s.substr(0, end);
  // Reads s[end] before s is reassigned on the next line, which would otherwise lose the
  // delimiter.
  if (delim) *delim = end == std::string::npos ? '\0' : s[end];
  s = end == std::string::npos ? std::string{} : s.substr(end + 1);
  skip();
}

std::string ExpandTabs(std::string_view s, int width) {
  // A zero or negative width would divide by zero below.
  const int tabWidth = width < 1 ? 1 : width;
  std::string text;
  text.reserve(s.size());
  int column = 0;
  for (char ch : s) {
    if (ch == '\t') {
      // Blanks reach the next multiple of the width: at column 5 with width 4, three blanks bring
      // the column to 8.
      const int blanks = tabWidth - column % tabWidth;
      text.append(static_cast<size_t>(blanks), ' ');
      column += blanks;
    } else {
      text += ch;
      // A line feed alone neither resets nor advances the column, so text with only line feeds
      // keeps counting across lines.
      if (ch == '\r')
        column = 0;
      else if (ch != '\n')
        ++column;
    }
  }
  return text;
}

// Low 1 and high 2 give 0x200000001; a high word with its top bit set gives a negative result.
int64_t MakeInt64(uint32_t low, uint32_t high) {
  return static_cast<int64_t>((uint64_t{high} << 32) | low);
}

double StrToFloatDef(std::string_view s, double def) {
  std::string_view text = platform::TrimView(s);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!IsPlainFloat(text)) return def;
  double value = 0;
  // from_chars always reads "." as the decimal point; an out-of-range value sets an error, and
  // then def is returned.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return def;
  return negative ? -value : value;
}

std::string MemoryStateText() {
  // uordblks counts the bytes allocated from the heap arenas, and hblks the blocks that were
  // mapped on their own.
  const struct mallinfo2 info = mallinfo2();
  std::string text = std::to_string(info.uordblks);
  if (info.hblks != 0) text += " L" + std::to_string(info.hblks);
  // The C library's allocator has no medium block class: no " M" part.
  return text;
}

}  // namespace zelvix::common
