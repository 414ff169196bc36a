// The rows of the viewer's cycle builds that are not painted yet. A build
// owes a row for every channel; the row workers paint them, the rows on
// screen first, while the GUI thread ticks, and the GUI thread takes each row
// once it is done. The GUI thread never paints a row itself while there are
// workers (a listing may take seconds to read): it waits for one a little at
// most, and otherwise leaves its place empty until it is done.
//
// The two rows of a channel (the grid on screen's and the next grid's) share
// the channel's listing, and the next one may copy the one on screen: they
// are painted one after the other, the one on screen first, and a row of a
// build that was replaced while a worker painted it holds up that channel's
// other rows until it is done and taken. That rule, which keeps two builds
// from painting one channel at once, is kept here alone: a worker and the GUI
// thread alike begin a row only when TRowBuilds lets them (MayBegin).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/profile/Profile.h"
#include "viewer/channels/PaintSettings.h"
#include "viewer/cycle/GridData.h"
#include "viewer/rows/RowWorkers.h"

namespace zelvix::viewer {

// The channels' bitmaps that a build's rows go into.
enum class TRowBitmaps : uint8_t {
  Front,  // those of the grid on screen
  Back,   // those of the next grid
};

// What a cycle build read, so that a row painted later looks as it would
// have then. A row reads only this and its own channel.
struct TRowBuild {
  // The grid's geometry and window as the build took them: the frames
  // move the window of the grid on screen on while its rows are painted.
  std::unique_ptr<TGridData> geometry;
  // Back for a build of the next grid. It stays Back once that grid is on
  // screen: the rows still owed then go on into the back bitmaps, and each
  // changes sides when it is taken.
  TRowBitmaps bitmaps = TRowBitmaps::Front;
  platform::IniDocument ini;
  TPaintSettings paint;
  int gmtMode = 0;
};

// The builds of the grid on screen and of the next grid, and the builds
// replaced while a worker still painted one of their rows.
class TRowBuilds {
 public:
  // Paints a row of a build; true when the row has data. Runs on a worker,
  // or on the GUI thread when there are none; safe for distinct channels.
  using DrawRow = std::function<bool(const TRowBuild& build, size_t channel)>;
  // A build's last row is taken; missing of its rows had no data.
  using Complete = std::function<void(int missing)>;
  // Whether the rows still owed are to be left (a stop), asked from any
  // thread.
  using Stopping = std::function<bool()>;
  // A row of the next grid taken after the grids changed places: the
  // channel's bitmaps change sides.
  using ChangeSides = std::function<void(size_t channel)>;
  // A wait for a row without a time limit (a stop still ends it).
  static constexpr int kUntilDone = -1;

  TRowBuilds(DrawRow draw, Complete complete, Stopping stopping, ChangeSides changeSides = {});
  // Reset.
  ~TRowBuilds();
  TRowBuilds(const TRowBuilds&) = delete;
  TRowBuilds& operator=(const TRowBuilds&) = delete;

  // The rows of the builds begun from now on are painted by this many
  // worker threads (as long as they run); 0: by the GUI thread, when it
  // takes them.
  void SetThreads(int threads);

  // build, owing a row for each of channels channels, becomes the build of
  // the grid whose bitmaps it paints (the back ones: the next grid). The
  // build it replaces owes no further rows: its rows not begun are dropped,
  // a row a worker paints is not waited for.
  void Begin(std::unique_ptr<TRowBuild> build, size_t channels);
  // The next grid's build becomes the build of the grid on screen, at the
  // change of the grids, and paints nothing here: its rows go on as before,
  // into the back bitmaps, each changing sides when it is taken. The caller
  // changes the sides of the bitmaps of every channel whose row is not owed
  // then.
  void Swap();
  // Both builds end, the workers first (a row under way is waited for).
  void Reset();

  // Whether the channel's row of grid is still owed: its bitmap is not to
  // be read.
  bool Pending(TWhichGrid grid, size_t channel) const;
  // Rows still owed to grid.
  size_t Remaining(TWhichGrid grid) const;
  // Whether any row is owed, to either grid or to a build replaced while a
  // worker painted one of its rows.
  bool Owing() const;
  // Takes the channel's row of grid if it is owed and done, waiting up to
  // waitMs (kUntilDone: as long as it takes) for a worker to finish it,
  // never past a stop. Without workers the row is painted here, after the
  // channel's row on screen. A row whose paint failed is taken as far as it
  // got. true when the row is no longer owed.
  bool Take(TWhichGrid grid, size_t channel, int waitMs);
  // Takes every row owed to grid, each waited for up to waitMs.
  void Finish(TWhichGrid grid, int waitMs = kUntilDone);
  // Takes the rows the workers finished; without workers, paints owed rows
  // for about budgetMs milliseconds (at least one row).
  void Continue(int budgetMs);
  // The workers begin no further rows; false when one still paints after
  // waitMs (what it reads must then stay).
  bool EndWorkers(int waitMs);
  // Rows taken that a worker painted, since start.
  size_t FromWorkers() const;

 private:
  enum class TRowState : uint8_t { NotOwed, Waiting, Painting, Done };
  // A build's rows, guarded by the mutex.
  struct TOwed {
    std::unique_ptr<TRowBuild> build;
    std::vector<TRowState> state;  // by channel
    std::vector<char> hasData;
    std::vector<size_t> finished;  // done by workers, not taken yet
    size_t remaining = 0;          // rows not taken
    size_t cursor = 0;             // no row before it waits to be begun
    int missing = 0;               // rows taken without data
    bool byWorkers = false;
    // The build was the next grid's, which is on screen now.
    bool changesSides = false;
    // Replaced: its rows under way are still owed, only so that nothing else
    // paints their channels meanwhile.
    bool retired = false;
  };
  using TLock = std::unique_lock<std::mutex>;

  TOwed* Owed(TWhichGrid grid) const { return builds_[Slot(grid)].get(); }
  static size_t Slot(TWhichGrid grid) { return IsNextGrid(grid) ? 1 : 0; }
  // Whether a worker may begin the channel's row of owed now.
  bool MayBegin(const TOwed& owed, size_t channel) const;
  // The next row a worker may begin; false when there is none.
  bool NextRow(TOwed*& owed, size_t& channel);
  void Work();
  // The row, done, is no longer owed.
  void TakeDone(TOwed& owed, size_t channel);
  // Takes the rows the workers finished, and lets go of the replaced
  // builds that owe nothing.
  void TakeFinished();
  // Paints the row here (without workers) once its channel is free.
  bool PaintHere(TLock& lock, TOwed& owed, size_t channel, int waitMs);
  void Retire(std::unique_ptr<TOwed> owed);
  // Waits on the change of a row until deadlineMs (below 0: a while),
  // watching for a stop; false once the time or a stop is reached.
  bool WaitForChange(TLock& lock, int64_t deadlineMs);

  DrawRow draw_;
  Complete complete_;
  Stopping stopping_;
  ChangeSides changeSides_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<TOwed> builds_[2];  // by Slot
  std::vector<std::unique_ptr<TOwed>> retired_;
  int threads_ = 0;
  int painting_ = 0;     // rows under way on the workers
  bool ending_ = false;  // the workers begin no rows
  bool quit_ = false;    // the workers return
  size_t fromWorkers_ = 0;
  // Last, so that the workers end before what they read goes.
  std::unique_ptr<TRowWorkers> workers_;
};

}  // namespace zelvix::viewer
