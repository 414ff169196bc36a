// Small text and number routines shared by every program: hexadecimal texts,
// natural order, tokens, tabs, numbers read without regard to the locale, the
// memory state line of the diagnostic log, and the message-dialog texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvix::common {

bool IsHexDigit(char ch);
// 2, 4 and 8 upper-case hexadecimal digits, most significant first.
std::string ByteToHex(uint8_t value);
std::string WordToHex(uint16_t value);
std::string DWordToHex(uint32_t value);
// Two digits per byte; with spaced, a blank after every pair (the last too).
std::string HexDump(std::string_view bytes, bool spaced);

// -1, 0 or 1. Digit runs compare by length first (so "file9" < "file10" and
// "007" > "7"), then character by character with ASCII letters upper-cased.
int NaturalCompare(std::string_view a, std::string_view b);
// s repeated count times; empty for a count of 0 or less.
std::string RepeatString(std::string_view s, int count);

// Whether ParseInteger lets blanks stand before the number. The parameter
// texts want the value to be the number alone.
enum class LeadingBlanks { kSkip, kReject };

// An integer text as the platform's run-time library reads it: leading blanks
// (unless rejected), an optional sign, decimal digits or "$" and hexadecimal
// digits (up to 8, taken as 32 bits), nothing after them. nullopt for anything
// else or a decimal number outside 32 bits.
std::optional<int32_t> ParseInteger(std::string_view text,
                                    LeadingBlanks blanks = LeadingBlanks::kSkip);
// The integer before the first "," of s (def when that text is empty or no
// number); s loses that part and the comma (all of s when there is none).
int32_t NextIntToken(std::string& s, int32_t def);
int32_t NextIntToken(std::string_view& s, int32_t def);
// Splits the text before the first character of delims off s into token;
// delim (when given) receives that delimiter or '\0' when s ran out. With
// skipDelims, delimiters are skipped before the token and after it.
void NextToken(std::string& s, std::string_view delims, bool skipDelims, std::string& token,
               char* delim = nullptr);
// Tabs become blanks up to the next multiple of width; a carriage return starts
// the column count again. A width below 1 counts as 1.
std::string ExpandTabs(std::string_view s, int width);
// The 64-bit value high:low.
int64_t MakeInt64(uint32_t low, uint32_t high);
// s read as a floating number with "." as decimal point (never the locale's),
// an optional sign and exponent, blanks around it allowed; def when s is
// empty, unreadable or out of range.
double StrToFloatDef(std::string_view s, double def);

// The allocator's state for the diagnostic log: "<small>" followed by
// " L<large>" and " M<medium>" when those are not 0. The C library counts no
// blocks in its heaps, only bytes: "small" is the number of bytes in use in
// the heaps, "large" the number of blocks in use that were mapped on their
// own (the big allocations), and "medium" stays 0, as the allocator has no
// such class.
std::string MemoryStateText();

// The message-dialog texts. Button order: Yes, No, OK, Cancel, Abort, Retry,
// Ignore, All, NoToAll, YesToAll, Help. Dialog kinds: warning, error,
// information, confirmation, custom.
inline constexpr size_t kMsgDlgButtonCount = 11;
inline constexpr size_t kMsgDlgKindCount = 5;
inline constexpr std::array<std::string_view, kMsgDlgButtonCount> kMsgDlgButtonNames = {
    "Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help"};
inline constexpr std::array<std::u16string_view, kMsgDlgKindCount> kMsgDlgCaptions = {
    u"Warning", u"Error", u"Information", u"Confirm", u""};
inline constexpr std::array<std::u16string_view, kMsgDlgButtonCount> kMsgDlgButtonCaptions = {
    u"&Yes",    u"&No",  u"OK",         u"Cancel",      u"&Abort", u"&Retry",
    u"&Ignore", u"&All", u"N&o to All", u"Yes to &All", u"&Help"};

}  // namespace zelvix::common
