// Kernel objects that another program hands the viewer by number: the
// termination event and the launcher process.
//
// An event passed by number is an inherited eventfd whose descriptor is that
// number; "set" writes to it and the holder polls it, so it stays set until
// someone reads it (manual reset). When the launcher names itself by process
// id, the descriptor is taken from that process with pidfd_getfd, which needs
// ptrace rights over it (refused to a child reading its parent where the
// kernel's ptrace scope is 1); the inherited descriptor of the same number is
// the fallback, but only when the program found that descriptor open at its
// start: any later one is a descriptor of its own (a toolkit's wake-up
// eventfd), which would stop it on its own wake-ups. A process is watched
// through a pidfd, readable once it ends.
#pragma once

#include <sys/types.h>

namespace zelvix::platform {

// A descriptor with one owner, closed with it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

// A new event (non-blocking eventfd, close-on-exec unless inheritable).
UniqueFd CreateEventFd(bool inheritable = false);
// The inherited descriptor number as an event: invalid unless it is an open
// eventfd, so that a wrong number never makes us write into some other file.
// The descriptor is made close-on-exec: programs we start do not inherit it.
UniqueFd TakeInheritedEvent(int number);
// Opens /dev/null on each standard descriptor (0, 1, 2) that is closed, as a
// launcher that closed our streams leaves them: a descriptor made later would
// take that number, and whatever is written to the stream (a toolkit's
// warning on stderr) would land in it. A program calls it first thing.
void OpenClosedStandardDescriptors();
// Notes the descriptors open now, which a program calls first thing: those
// are the ones its launcher handed down. Repeating it notes them afresh.
void NoteHandedDownDescriptors();
// Whether number was open when NoteHandedDownDescriptors last ran (false
// before it ran).
bool HandedDown(int number);
// The descriptor number of process pid as a new event of ours, through
// pidfd_getfd; invalid when that is refused or it is no eventfd.
UniqueFd DuplicateEventFromProcess(int processFd, int number);
// A pidfd for pid (close-on-exec); invalid when the process is gone or the
// call is refused.
UniqueFd OpenProcessFd(pid_t pid);

// True when the event is set (readable) or the pidfd's process has ended.
bool IsSignalled(int fd);
// Sets an event; false when the write failed. Never waits, also on a
// launcher's blocking descriptor whose counter is at its limit (set already).
bool SetEventFd(int fd);
// True when fd is an open eventfd.
bool IsEventFd(int fd);

}  // namespace zelvix::platform
