// The rows of one cycle build painted on worker threads, so that the GUI
// thread keeps ticking while they are painted. Rows are handed out in order;
// the GUI thread takes a row when a frame needs it: it paints the row itself
// when no worker has begun it, or waits for that one row only.
//
// The caller keeps rows apart: a row is painted exactly once, by one thread,
// and what a paint touches beyond its own row must be safe to share (the
// picture cache locks, the log is thread-safe, a database read is
// serialised by the caller's paint function).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zelvix::viewer {

class TRowWorkers {
 public:
  // Paints row i; true when the row has data. Runs on a worker or on the
  // thread that takes the row.
  using Paint = std::function<bool(size_t row)>;
  // Whether the workers are to stop handing out rows (from any thread).
  using Stopping = std::function<bool()>;

  // Workers for count rows, started at once (none when threads < 1). They
  // begin at row first, which leaves the rows before it to the caller that
  // needs them at once, and come to those last.
  TRowWorkers(size_t count, int threads, Paint paint, Stopping stopping = {}, size_t first = 0);
  // Cancels and waits for the rows being painted.
  ~TRowWorkers();
  TRowWorkers(const TRowWorkers&) = delete;
  TRowWorkers& operator=(const TRowWorkers&) = delete;

  // Row i painted: by the calling thread now when nobody has begun it, else
  // after waiting for the worker that paints it. Returns whether it has data
  // (false for a row out of range). paintedHere, when given, receives
  // whether the calling thread painted it.
  bool Take(size_t row, bool* paintedHere = nullptr);
  // Take, but a row a worker paints is waited for up to waitMs only (below
  // 0: as long as it takes), and never past a stop: nullopt when it was not
  // done by then. The row then stays to be taken.
  std::optional<bool> TakeRow(size_t row, int waitMs, bool* paintedHere = nullptr);
  // Whether row i is painted (by anyone).
  bool Done(size_t row) const;
  // Whether somebody has begun row i (it may be done).
  bool Begun(size_t row) const;
  // The rows the workers finished since the last call, in that order.
  std::vector<size_t> TakeFinished();
  // Hands out no further rows and waits for the workers to end. Rows not
  // begun stay to be taken.
  void Cancel();
  // Cancel, waiting up to waitMs for the rows under way; false when a
  // worker still paints (the workers are then left running: what they read
  // must stay until they end).
  bool CancelWithin(int waitMs);
  // Whether workers may still paint rows.
  bool Active() const;
  // Rows painted by the workers so far.
  size_t PaintedByWorkers() const { return byWorkers_.load(); }

  // Worker threads for this machine: a share of the cores, leaving the rest
  // to the GUI thread and the rest of the system.
  static int DefaultThreads();

 private:
  enum class TState : unsigned char { Waiting, Painting, Done };
  struct TRow {
    TState state = TState::Waiting;
    bool hasData = false;
  };
  void Work();

  Paint paint_;
  Stopping stopping_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TRow> rows_;        // guarded by mutex_
  std::vector<size_t> finished_;  // by the workers, not yet taken; guarded by mutex_
  size_t first_ = 0;              // where the workers begin
  size_t next_ = 0;               // rows handed out, counted from first_
  bool cancelled_ = false;
  int working_ = 0;  // workers that have not ended
  std::atomic<size_t> byWorkers_{0};
  std::vector<std::thread> threads_;
};

}  // namespace zelvix::viewer
