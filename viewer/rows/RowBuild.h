// The rows of the viewer's cycle builds that are not painted yet: a build
// paints its rows when a frame first needs them and, meanwhile, a few at
// every tick or on its row workers, so that no tick waits for a whole
// cycle's rows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/profile/Profile.h"
#include "viewer/channels/PaintSettings.h"
#include "viewer/cycle/GridData.h"
#include "viewer/rows/RowWorkers.h"

namespace zelvix::viewer {

// The rows of one cycle build that are not painted yet, with what the
// build read, so that a row painted later looks as it would have then.
// Rows may be painted on workers: a row reads only the build and its own
// channel, and a worker paints a row only while the GUI thread leaves that
// row's bitmap and channel alone (until the row is no longer pending).
struct TRowBuild {
  // The grid's geometry and window as the build took them: the frames
  // move the window of the grid on screen on while its rows are painted.
  std::unique_ptr<TGridData> geometry;
  bool isNext = false;
  platform::IniDocument ini;
  TPaintSettings paint;
  int gmtMode = 0;
  std::vector<char> pending;  // by channel
  size_t remaining = 0;
  size_t cursor = 0;  // where the search for a pending row goes on
  int missing = 0;    // rows painted so far that have no data
  // The build was the next grid's, which is on screen now: each of its rows
  // is painted into the back bitmap as before and changes sides when done.
  bool changesSides = false;
  // Replaced by another build: only its rows under way are still owed, and
  // only so that nothing else paints their channels meanwhile.
  bool retired = false;
  // Last, so that the workers end before what they read goes.
  std::unique_ptr<TRowWorkers> workers;
};

// The builds of the grid on screen and of the next grid, all on the GUI
// thread but for what their workers paint.
class TRowBuilds {
 public:
  // Paints a row of a build; true when the row has data. Safe on any thread
  // for distinct channels.
  using DrawRow = std::function<bool(const TRowBuild& build, size_t channel)>;
  // A build's last row is painted; missing of its rows had no data.
  using Complete = std::function<void(int missing)>;
  // Whether the rows still owed are to be left (a stop).
  using Stopping = std::function<bool()>;
  // A row of the next grid done after the grids changed places: the
  // channel's bitmaps change sides.
  using ChangeSides = std::function<void(size_t channel)>;

  TRowBuilds(DrawRow draw, Complete complete, Stopping stopping, ChangeSides changeSides = {});

  // build becomes the build of its grid. The one it replaces hands out no
  // further rows; a row one of its workers still paints is not waited for,
  // but no other row of that channel is painted before it is done.
  TRowBuild& Begin(std::unique_ptr<TRowBuild> build);
  // The next grid's build becomes the build of the grid on screen, at the
  // change of the grids: its rows not begun are painted now, and a row a
  // worker still paints (or that waits for such a row of the grid on
  // screen) is not waited for. The caller changes the sides of the bitmaps
  // of every channel whose row is not owed then; the others change sides
  // when their row is done.
  void Swap();
  // Both builds end, their workers first.
  void Reset();

  // Whether the channel's row of the next grid (next) or the grid on screen
  // is still owed.
  bool Pending(bool next, size_t channel) const;
  // Rows still owed to the grid.
  size_t Remaining(bool next) const;
  // Whether any row is owed, to either grid or to a build replaced while a
  // worker painted one of its rows.
  bool Owing() const;
  // Whether a replaced build still has a row under way: no worker may then
  // begin (its rows might meet that row's channel).
  bool Retiring() const { return !retired_.empty(); }
  // Paints the channel's row if it is owed: taken from the workers, or
  // painted here. A row whose paint failed is left as far as it got: it is
  // not tried again (and does not fail again) at every tick. A row a worker
  // paints is waited for up to waitMs (below 0: as long as it takes) and
  // never past a stop; true when the row is no longer owed.
  bool Paint(bool next, size_t channel, int waitMs = -1);
  // Paints every row still owed to the grid; a row a worker paints is
  // waited for up to waitMs (below 0: as long as it takes) and else left
  // owed. A row of the next grid is painted after the same channel's row on
  // screen, which it may copy.
  void Finish(bool next, int waitMs = -1);
  // Paints owed rows for about budgetMs milliseconds (at least one row).
  void Continue(int budgetMs);
  // The workers of both builds hand out no further rows; false when one
  // still paints after waitMs (the builds must then stay as they are).
  bool EndWorkers(int waitMs);
  // Rows that reached their grid painted by a worker thread, since start.
  size_t FromWorkers() const { return fromWorkers_; }

 private:
  TRowBuild* Build(bool next) const { return builds_[next ? 1 : 0].get(); }
  // Paints or takes a row owed to build, after the row a replaced build
  // still owes to that channel.
  bool PaintRow(TRowBuild& build, size_t channel, int waitMs);
  // The rows of replaced builds owed to the channel, waited for up to waitMs
  // each; true when none is left.
  bool TakeRetired(size_t channel, int waitMs);
  // Takes the rows of replaced builds that are done, and lets go of those
  // builds that owe none.
  void TakeRetiredFinished();
  // build hands out no further rows; kept while a worker paints one of them.
  void Retire(std::unique_ptr<TRowBuild> build);

  DrawRow draw_;
  Complete complete_;
  Stopping stopping_;
  ChangeSides changeSides_;
  std::unique_ptr<TRowBuild> builds_[2];
  std::vector<std::unique_ptr<TRowBuild>> retired_;
  size_t fromWorkers_ = 0;
};

}  // namespace zelvix::viewer
