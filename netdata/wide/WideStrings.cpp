/*
 * Converts wide text to and from 8-bit forms, keeps the process's lead-byte set and a
 * reference-counted atom table, and registers the layer's window and control atoms. Text with any
 * unit above 0xFF is tagged and written one 16-bit unit at a time in the one- to three-byte forms
 * of UTF-8, which TaggedAnsiToWide reads back; other text goes through the platform's ANSI
 * conversion. Shared tables live in function-local statics, each guarded by its own mutex, so they
 * are built on first use in whatever order static initializers run. A static object registers the
 * atoms and fills the locale record before main, and releases the atoms at exit.
 */
#include "netdata/wide/WideStrings.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

#include "netdata/wide/LocaleDataW.h"
#include "platform/messages/WindowMessage.h"
#include "platform/text/Ansi.h"

namespace zelvix::netdata {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Each unit is encoded on its own, surrogates included, so a surrogate pair becomes two three-byte
// forms. 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC.
void AppendUnit(std::string& out, char16_t unit) {
  if (unit <= 0x7F) {
    out += char(unit);
  } else if (unit <= 0x7FF) {
    out += char(0xC0 | (unit >> 6));
    out += char(0x80 | (unit & 0x3F));
  } else {
    out += char(0xE0 | (unit >> 12));
    out += char(0x80 | ((unit >> 6) & 0x3F));
    out += char(0x80 | (unit & 0x3F));
  }
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Each one- to three-byte form gives one 16-bit unit; surrogates encoded on
// their own come back as the units they were.
std::u16string DecodeUnits(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  // A byte that starts no complete form, such as a four-byte lead or a stray continuation byte,
  // gives U+FFFD. Only that one byte is consumed, so decoding resumes at the next byte.
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c <= 0x7F) {
      out += char16_t(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < bytes.size() &&
               IsContinuation(static_cast<unsigned char>(bytes[i + 1]))) {
      out += char16_t(((c & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < bytes.size() &&
               IsContinuation(static_cast<unsigned char>(bytes[i + 1])) &&
               IsContinuation(static_cast<unsigned char>(bytes[i + 2]))) {
      out += char16_t(((c & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
      i += 3;
    } else {
      out += kReplacement;
      i += 1;
    }
  }
  return out;
}

bool IsAnsiCodePage(int codePage) {
  return codePage == 0 || codePage == 1252;
}

std::mutex& LeadByteLock() {
  static std::mutex lock;
  return lock;
}
std::array<bool, 256>& LeadBytes() {
  static std::array<bool, 256> set{};
  return set;
}

struct AtomEntry {
  std::string name;
  int references = 0;
};
constexpr uint16_t kFirstAtom = 0xC000;
std::mutex& AtomLock() {
  static std::mutex lock;
  return lock;
}
std::map<uint16_t, AtomEntry>& Atoms() {
  static std::map<uint16_t, AtomEntry> atoms;
  return atoms;
}

TControlAtoms& AtomState() {
  static TControlAtoms state;
  return state;
}

// Returns the load base of the module that holds this function, found with dladdr, or 0 when
// dladdr fails.
uint64_t ModuleInstance() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleInstance), &info) != 0)
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
  return 0;
}

}  // namespace

std::string WideToTaggedAnsi(std::u16string_view text) {
  bool wide = false;
  for (char16_t unit : text) {
    // One unit above 0xFF is enough to need the tagged form; anything else stays plain ANSI.
    if (unit >= 0x100) {
      wide = true;
      break;
    }
  }
  if (!wide) return platform::WideToAnsi(text);
  std::string out(1, kWideTextTag);
  // Three bytes per unit is the most AppendUnit writes.
  out.reserve(1 + text.size() * 3);
  for (char16_t unit : text)
    AppendUnit(out, unit);
  return out;
}

std::u16string TaggedAnsiToWide(std::string_view text) {
  // Without the leading tag, the bytes are read as plain ANSI.
  if (!text.empty() && text.front() == kWideTextTag) return DecodeUnits(text.substr(1));
  return platform::AnsiToWide(text);
}

std::string WideToAnsiCP(std::u16string_view text, int codePage) {
  // -1 selects the layer's default code page. Code pages other than 0, 1252 and UTF-8 give an
  // empty string.
  if (codePage == -1) codePage = WideDefaultCodePage;
  if (IsAnsiCodePage(codePage)) return platform::WideToAnsi(text);
  if (codePage == kCodePageUtf8) return platform::WideToUtf8(text);
  return {};
}

std::u16string AnsiToWideCP(std::string_view text, int codePage) {
  if (codePage == -1) codePage = WideDefaultCodePage;
  if (IsAnsiCodePage(codePage)) return platform::AnsiToWide(text);
  if (codePage == kCodePageUtf8) return platform::Utf8ToWide(text);
  return {};
}

std::vector<TLeadByteRange> CodePageLeadBytes(int codePage) {
  switch (codePage) {
    case 932:
      return {{0x81, 0x9F}, {0xE0, 0xFC}};
    case 936:
    case 949:
    case 950:
      return {{0x81, 0xFE}};
    default:
      return {};
  }
}

void SetAnsiLeadBytes(const std::vector<TLeadByteRange>& ranges) {
  std::lock_guard guard(LeadByteLock());
  auto& set = LeadBytes();
  set.fill(false);
  size_t taken = 0;
  for (const auto& [first, last] : ranges) {
    // The set is cleared first, so an empty list leaves no lead bytes. A {0, 0} range ends the
    // list, at most six ranges are taken, and each range includes both its ends.
    if (first == 0 && last == 0) break;
    if (++taken > 6) break;
    for (int b = first; b <= last; ++b)
      set[b] = true;
  }
}

bool AnsiLeadBytesEmpty() {
  std::lock_guard guard(LeadByteLock());
  for (bool lead : LeadBytes())
    if (lead) return false;
  return true;
}

bool IsAnsiLeadByte(char16_t c) {
  // Units above 255 are never lead bytes, and they return without taking the lock.
  if (c > 255) return false;
  std::lock_guard guard(LeadByteLock());
  return LeadBytes()[c];
}

uint16_t GlobalAddAtom(std::string_view name) {
  if (name.empty()) return 0;
  std::lock_guard guard(AtomLock());
  auto& atoms = Atoms();
  // Names match regardless of case through AnsiSameText, so adding "Foo" after "FOO" returns the
  // same atom with one more reference.
  for (auto& [atom, entry] : atoms) {
    if (platform::AnsiSameText(entry.name, name)) {
      ++entry.references;
      return atom;
    }
  }
  // Takes the lowest free number from 0xC000 upward. The counter is 32-bit so the loop can pass
  // 0xFFFF and end; 0 means every number is taken.
  for (uint32_t atom = kFirstAtom; atom <= 0xFFFF; ++atom) {
    if (atoms.count(uint16_t(atom)) != 0) continue;
    atoms[uint16_t(atom)] = AtomEntry{std::string(name), 1};
    return uint16_t(atom);
  }
  return 0;
}

void GlobalDeleteAtom(uint16_t atom) {
  std::lock_guard guard(AtomLock());
  auto found = Atoms().find(atom);
  if (found == Atoms().end()) return;
  // Unknown atoms, 0 among them, are ignored. The entry is erased when its last reference goes.
  if (--found->second.references <= 0) Atoms().erase(found);
}

std::string GlobalGetAtomName(uint16_t atom) {
  std::lock_guard guard(AtomLock());
  auto found = Atoms().find(atom);
  return found == Atoms().end() ? std::string() : found->second.name;
}

std::string WindowAtomName(uint32_t processId) {
  char hex[16];
  // The id is written as eight upper-case, zero-padded hex digits: process 1234 gives the prefix
  // plus "000004D2".
  std::snprintf(hex, sizeof hex, "%.8X", processId);
  return std::string(kWindowAtomPrefix) + hex;
}

std::string ControlAtomName(uint64_t moduleInstance, uint32_t threadId) {
  char name[64];
  // The module base fills at least eight digits and the thread id exactly eight. The longest
  // result, 34 characters, fits the buffer.
  std::snprintf(name, sizeof name, "ControlOfs%.8llX%.8X",
                static_cast<unsigned long long>(moduleInstance), threadId);
  return name;
}

void RegisterControlAtoms() {
  TControlAtoms& state = AtomState();
  state.windowAtomString = WindowAtomName(uint32_t(getpid()));
  state.windowAtom = GlobalAddAtom(state.windowAtomString);
  // The thread id is that of the calling thread; for the static unit, that is the thread running
  // static initialization.
  state.controlAtomString = ControlAtomName(ModuleInstance(), uint32_t(syscall(SYS_gettid)));
  state.controlAtom = GlobalAddAtom(state.controlAtomString);
  // The query message is registered under the control atom's name.
  state.controlInstanceMsg = platform::RegisterWindowMessage(state.controlAtomString);
}

void UnregisterControlAtoms() {
  TControlAtoms& state = AtomState();
  GlobalDeleteAtom(state.controlAtom);
  GlobalDeleteAtom(state.windowAtom);
  // controlInstanceMsg keeps its value here.
  state.controlAtom = 0;
  state.windowAtom = 0;
  state.controlAtomString.clear();
  state.windowAtomString.clear();
}

const TControlAtoms& ControlAtoms() {
  return AtomState();
}

namespace {

// The layer's start and end with the program: the atoms and the query message
// are registered and the locale record is filled before main runs.
struct TWideLayerUnit {
  TWideLayerUnit() {
    RegisterControlAtoms();
    (void)LocaleDataW();
  }
  ~TWideLayerUnit() { UnregisterControlAtoms(); }
};
// Constructed during this unit's static initialization and destroyed at program exit.
const TWideLayerUnit g_unit;

}  // namespace

uint32_t ControlInstanceMsg() {
  // When the message is still 0, as when this is called from another unit's static initializer
  // before g_unit's constructor has run, registration happens here first.
  if (AtomState().controlInstanceMsg == 0) RegisterControlAtoms();
  return AtomState().controlInstanceMsg;
}

}  // namespace zelvix::netdata
