// Wide (UTF-16) text beside the system's 8-bit text: the tagged carrier that
// passes a wide text through an 8-bit property without loss, conversions by
// code page, the lead-byte set of a double-byte code page, and the per-process
// names and query message by which a window's control object is found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvix::netdata {

// The first byte of an 8-bit text that carries a wide text as UTF-8.
inline constexpr char kWideTextTag = 0x15;

// ---- Tagged carrier ---------------------------------------------------------
// A text with a code unit of 0x100 or above becomes the tag followed by each
// 16-bit unit encoded on its own in one to three bytes (so a surrogate pair is
// two three-byte sequences); any other text goes through the ANSI code page
// untagged, the empty text included.
std::string WideToTaggedAnsi(std::u16string_view text);
// A text starting with the tag is decoded from the UTF-8 after it (whatever
// produced it), any other through the ANSI code page. A byte that starts no
// well-formed one- to three-byte form decodes as U+FFFD and decoding goes on
// with the next byte.
std::u16string TaggedAnsiToWide(std::string_view text);

// ---- Code pages -------------------------------------------------------------
// The code page that -1 stands for: 0, the system's ANSI code page
// (Windows-1252 here).
inline constexpr int WideDefaultCodePage = 0;
inline constexpr int kCodePageUtf8 = 65001;
// Known code pages: 0 and 1252 (Windows-1252; a character it lacks becomes
// '?') and 65001 (UTF-8). Any other gives the empty text, as a conversion
// whose size the system cannot tell.
std::string WideToAnsiCP(std::u16string_view text, int codePage);
std::u16string AnsiToWideCP(std::string_view text, int codePage);

// ---- Lead bytes -------------------------------------------------------------
using TLeadByteRange = std::pair<uint8_t, uint8_t>;
// The lead-byte ranges of a code page (at most 6): none for single-byte code
// pages such as 1252, the first bytes of two-byte characters for 932, 936,
// 949 and 950.
std::vector<TLeadByteRange> CodePageLeadBytes(int codePage);
// The process's lead-byte set, empty until filled (the locale record fills it
// on a far-east system from the ANSI code page of its locale).
void SetAnsiLeadBytes(const std::vector<TLeadByteRange>& ranges);
bool AnsiLeadBytesEmpty();
// True for a code of at most 255 that is a lead byte of the set.
bool IsAnsiLeadByte(char16_t c);

// ---- Control atoms ----------------------------------------------------------
// A small table of named atoms for the process: adding a name again counts a
// reference and gives the same atom (names compare without regard to case);
// deleting the last reference frees it. Atoms are 0xC000 and up; 0 for an
// empty name or a full table.
uint16_t GlobalAddAtom(std::string_view name);
void GlobalDeleteAtom(uint16_t atom);
std::string GlobalGetAtomName(uint16_t atom);

struct TControlAtoms {
  std::string windowAtomString;   // prefix + process id in 8 upper-case hex digits
  std::string controlAtomString;  // "ControlOfs" + module + thread id, each %.8X
  uint16_t windowAtom = 0;
  uint16_t controlAtom = 0;
  uint32_t controlInstanceMsg = 0;  // registered under the control atom's name
};
inline constexpr std::string_view kWindowAtomPrefix = "ZelvixWnd";
// The names as RegisterControlAtoms builds them for a process, module and
// thread.
std::string WindowAtomName(uint32_t processId);
std::string ControlAtomName(uint64_t moduleInstance, uint32_t threadId);
// Adds both atoms and registers ControlInstanceMsg; results are kept as they
// come, 0 included. Unregister deletes the control atom, then the window atom,
// and clears the names.
void RegisterControlAtoms();
void UnregisterControlAtoms();
const TControlAtoms& ControlAtoms();
// The message by which a window is asked for its control object; registered
// on first use when RegisterControlAtoms has not run yet.
uint32_t ControlInstanceMsg();

}  // namespace zelvix::netdata
