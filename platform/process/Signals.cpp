#include "platform/process/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace zelvix::platform {

namespace {

// Written by the handler, on whichever thread the signal lands, and read by
// the thread that watches the pipe: an atomic that needs no lock is safe in
// a handler and orders the two.
std::atomic<int> lastSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int pipeEnds[2] = {-1, -1};

void OnTerminationSignal(int number) {
  const int saved = errno;
  lastSignal.store(number, std::memory_order_release);
  const char byte = 1;
  // A full pipe is readable already.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

void OnBrokenPipe(int) {}

}  // namespace

int WatchTerminationSignals() {
  static std::once_flag once;
  // The signals taken over; one the process was started with ignored is not.
  static sigset_t watched;
  std::call_once(once, [] {
    sigemptyset(&watched);
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
      pipeEnds[0] = pipeEnds[1] = -1;
      return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
      // Ignored by whoever started us (nohup's SIGHUP, the SIGINT of a
      // shell's background job): that one chose that it does not end us.
      struct sigaction current {};
      if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      ::sigaction(number, &action, nullptr);
      sigaddset(&watched, number);
    }
  });
  // A launcher may have started us with them blocked (as it blocks them
  // around its own start of a program): held back they would never arrive.
  if (pipeEnds[0] >= 0) ::pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
  return pipeEnds[0];
}

int TerminationSignal() {
  return lastSignal.load(std::memory_order_acquire);
}

void SurviveBrokenPipes() {
  // Ignored by whoever started us: so it stays, for the programs we start too.
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace zelvix::platform
