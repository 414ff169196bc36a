// The one wait of every network operation: poll() in short slices, with the
// process's pump hook called between slices. The hook keeps a window alive
// during a transfer on the GUI thread and says when the program is ending;
// every wait then ends at once. No network wait spins.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace zelvix::platform {

// Returns false when the program is ending.
using TPumpHook = std::function<bool()>;

// Replaces the hook (empty: none) and forgets an earlier "ending".
void SetPumpHook(TPumpHook hook);
// Runs the hook; false when it says, or once said, that the program is ending.
bool PumpOnce();
bool ProgramEnding();

// A worker thread's own stop (null: none): once *stop is set, every network
// wait on that thread ends as if the program were ending, and the thread
// never runs the process's hook, which belongs to the GUI thread. The flag
// must outlive the thread's waits.
void SetThreadStop(const std::atomic<bool>* stop);

// Gives the calling thread stop for the life of the scope, then the stop it
// had before; a null stop leaves the thread's as it is.
class TThreadStopScope {
 public:
  explicit TThreadStopScope(const std::atomic<bool>* stop);
  ~TThreadStopScope();
  TThreadStopScope(const TThreadStopScope&) = delete;
  TThreadStopScope& operator=(const TThreadStopScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// Slice length: how long a wait may go without calling the hook.
constexpr int kWaitSliceMs = 20;

enum class WaitResult { Ready, TimedOut, Ending };

// What a wait is for: bytes to receive (or the connection's end), or room to
// send (or a connect that has ended).
inline constexpr short kSocketReadable = POLLIN;
inline constexpr short kSocketWritable = POLLOUT;

// Waits until fd has one of events (POLLIN, POLLOUT; errors and hang-ups
// count as ready), timeoutMs passes (below 0: no limit) or the program ends.
WaitResult WaitForSocket(int fd, short events, int64_t timeoutMs);

// Milliseconds of a monotonic clock, for deadlines.
int64_t MonotonicMs();

}  // namespace zelvix::platform
