// The display component's steps and state, for tests, benchmarks and the
// frame comparison tool: the guide itself starts, stops and ticks the
// component through its public interface alone.
#pragma once

#include "viewer/display/Zelvix.h"

namespace zelvix::viewer {

class TZelvixProbe {
 public:
  explicit TZelvixProbe(TZelvix& zelvix) : zelvix_(zelvix) {}

  // The steps of a cycle build and of the frames.
  void ResetBackBuffer() { zelvix_.ResetBackBuffer(); }
  void InitDisplay(TGridData& grid, bool isNext, QImage& timeBar) {
    zelvix_.InitDisplay(grid, isNext, timeBar);
  }
  void BuildGridDisplay(TGridData& grid, const std::vector<TMessageData*>& messages, bool isNext) {
    zelvix_.BuildGridDisplay(grid, messages, isNext);
  }
  const QImage* GetItemBitmap(int index, bool isNext, int& height) {
    return zelvix_.GetItemBitmap(index, isNext, height);
  }
  void WaitForItemRow(int index, TWhichGrid grid) { zelvix_.WaitForItemRow(index, grid); }
  int CollectMessages(std::vector<TMessageData*>& list, const TGridData& grid) const {
    return zelvix_.CollectMessages(list, grid);
  }
  bool BuildNewGrid() { return zelvix_.BuildNewGrid(); }
  void SwapGrids() { zelvix_.SwapGrids(); }

  // How rows are painted, and how many are still owed.
  void SetRowsOnDemand(bool onDemand) { zelvix_.SetRowsOnDemand(onDemand); }
  void FinishRows() { zelvix_.FinishRows(); }
  size_t PendingRows(TWhichGrid grid) const { return zelvix_.PendingRows(grid); }
  // Takes the channel's row of a grid once it is done, waiting up to waitMs;
  // false when it is still owed.
  bool TakeRow(TWhichGrid grid, size_t channel, int waitMs) {
    return zelvix_.rows_.Take(grid, channel, waitMs);
  }
  void SetRowThreads(int threads) { zelvix_.SetRowThreads(threads); }
  size_t RowsFromWorkers() const { return zelvix_.RowsFromWorkers(); }
  void SetListingReader(TZelvix::TListingReader reader) {
    zelvix_.SetListingReader(std::move(reader));
  }
  void SetComposeWholeFrames(bool whole) { zelvix_.SetComposeWholeFrames(whole); }
  void SetWaitForEveryRow(bool wait) { zelvix_.SetWaitForEveryRow(wait); }
  void SetRandomSource(TRandomSource random) { zelvix_.SetRandomSource(std::move(random)); }

  // The state the steps leave.
  bool TickPending() const { return zelvix_.TickPending(); }
  int TickCount() const { return zelvix_.TickCount(); }
  int64_t ScrolledPixels() const { return zelvix_.ScrolledPixels(); }
  int PageHeight() const { return zelvix_.PageHeight(); }
  const TChannelList& Channels() const { return zelvix_.Channels(); }
  const TMessageList& Messages() const { return zelvix_.Messages(); }
  TGridData* CurrentGrid() const { return zelvix_.CurrentGrid(); }
  TGridData* NextGrid() const { return zelvix_.NextGrid(); }
  TDisplayData* TimeBars() const { return zelvix_.TimeBars(); }
  const TGridDisplay* ScrollState() const { return zelvix_.ScrollState(); }
  const TDisplaySettings& Settings() const { return zelvix_.Settings(); }
  const QImage* BackBuffer() const { return zelvix_.BackBuffer(); }
  int Method() const { return zelvix_.Method(); }
  const std::string& Alias() const { return zelvix_.Alias(); }

 private:
  TZelvix& zelvix_;
};

}  // namespace zelvix::viewer
