// The control-panel protocol between a host and an applet library: the one
// export "CPlApplet" with C linkage, the message numbers the host sends and
// the record an applet fills to describe an item. The numbers are those that
// control-panel applets have always answered, so an applet and a host built
// apart agree on them.
#pragma once

#include <cstdint>

namespace zelvix::applet {

inline constexpr const char* kCplAppletExport = "CPlApplet";

// Messages, sent in this order: init, count, inquire per item, then any number
// of double clicks or starts with parameters, stop per item, exit.
inline constexpr uint32_t CPL_INIT = 1;          // nonzero: the applet can run
inline constexpr uint32_t CPL_GETCOUNT = 2;      // the number of items
inline constexpr uint32_t CPL_INQUIRE = 3;       // unused here: answered by CPL_NEWINQUIRE
inline constexpr uint32_t CPL_SELECT = 4;        // ignored
inline constexpr uint32_t CPL_DBLCLK = 5;        // lParam1 item, lParam2 item data: open it
inline constexpr uint32_t CPL_STOP = 6;          // lParam1 item, lParam2 item data
inline constexpr uint32_t CPL_EXIT = 7;          // before the library is unloaded
inline constexpr uint32_t CPL_NEWINQUIRE = 8;    // lParam1 item, lParam2 TNewCplInfo*
inline constexpr uint32_t CPL_STARTWPARMS = 10;  // lParam1 item, lParam2 const char* parameters

// Item description; the host sets size before asking. Texts are Windows-1252,
// zero-terminated and cut to fit.
struct TNewCplInfo {
  uint32_t size = sizeof(TNewCplInfo);
  uint32_t flags = 0;
  uint32_t helpContext = 0;
  intptr_t data = 0;  // handed back with CPL_DBLCLK and CPL_STOP
  char name[32] = {};
  char info[64] = {};
  char helpFile[128] = {};
};

// The export. hwndCPl is the host's window, or null. CPL_INIT answers nonzero
// when the applet can run, CPL_GETCOUNT the number of items; CPL_NEWINQUIRE,
// CPL_DBLCLK, CPL_STOP and CPL_EXIT answer 0 when handled; CPL_STARTWPARMS
// answers nonzero when handled. No exception leaves it.
using CplAppletProc = int32_t (*)(void* hwndCPl, uint32_t msg, intptr_t lParam1, intptr_t lParam2);

}  // namespace zelvix::applet
