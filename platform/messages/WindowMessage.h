// Registered window messages: a number for a message name that every process
// of the system agrees on, so that a broadcast sent by one program is
// recognised by another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvix::platform {

// The range that registered messages take, apart from the fixed ones.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The number of the message called name: the same for the same name in any
// letter case, in every process and every run, always within
// kFirstRegisteredMessage..kLastRegisteredMessage; 0 for an empty name.
//
// The number is a fixed hash of the upper-cased name, so no shared table is
// needed between processes. Two different names may share a number (the
// range has 16384 values); a receiver that must tell such names apart checks
// what the message carries.
uint32_t RegisterWindowMessage(std::string_view name);

// ---- Broadcast --------------------------------------------------------------
// A broadcast reaches every listening process of the user: each listener binds
// a Unix datagram socket in a folder of the user's own ($XDG_RUNTIME_DIR, else
// /tmp/zelvix-messages-<uid>, made 0700 and refused unless it is ours), and
// the sender writes one datagram to each socket it finds there. The sender
// never waits: a listener that does not read (a hung window) only loses the
// message once its queue is full, and a socket left behind by a process that
// has ended is removed.

struct WindowMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  bool operator==(const WindowMessage&) const = default;
};

// The folder that listeners bind in; created on first use. Empty when no safe
// folder can be had.
std::string MessageFolder();

// Sends message to every listener but the sender's own; returns how many took it.
int BroadcastWindowMessage(const WindowMessage& message);

// The receiving side: one socket of this process in the message folder,
// removed with the object.
class TMessageListener {
 public:
  TMessageListener();
  ~TMessageListener();
  TMessageListener(const TMessageListener&) = delete;
  TMessageListener& operator=(const TMessageListener&) = delete;

  bool Listening() const { return fd_ >= 0; }
  // Readable when a message waits (for an event loop's notifier).
  int Descriptor() const { return fd_; }
  // The next message, waiting up to timeoutMs; nullopt on time-out. Datagrams
  // that are not messages of this system are skipped.
  std::optional<WindowMessage> Receive(int timeoutMs);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace zelvix::platform
