// One cycle of the guide: its time window and geometry, the display list of
// rows, time bar and messages cut into pages, and the messages chosen for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/time/DateUtils.h"
#include "platform/time/Clock.h"

namespace zelvix::viewer {

using platform::TDateTime;

// Kinds of display items.
inline constexpr uint8_t kItemBlank = 0;
inline constexpr uint8_t kItemPageBreak = 1;
inline constexpr uint8_t kItemChannel = 2;
inline constexpr uint8_t kItemMessage = 3;
inline constexpr uint8_t kItemTimeBar = 4;
inline constexpr uint8_t kItemCollectedMessage = 5;
inline constexpr uint8_t kItemGap = 6;

class TDisplayItem {
 public:
  uint8_t kind = kItemBlank;
  int index = 0;
  // A blank's height, and the height a channel row was paged with (0 before
  // it is paged).
  int height = 0;
};

// The item as the paging log writes it: "B" + height, "P", "C#" + index,
// "M#" + index, "T", "L#" + index, "G".
std::string DisplayItemText(const TDisplayItem& item);

// The paging of a grid still under way (Paging.h).
struct TPaging;

// Which of the display's two grids: the one on screen, or the next one, which
// is built while the last page of the one on screen scrolls.
enum class TWhichGrid : uint8_t { OnScreen, Next };
constexpr TWhichGrid WhichGrid(bool isNext) {
  return isNext ? TWhichGrid::Next : TWhichGrid::OnScreen;
}
constexpr bool IsNextGrid(TWhichGrid grid) {
  return grid == TWhichGrid::Next;
}

class TGridData {
 public:
  TGridData();
  ~TGridData();
  TGridData(TGridData&&) noexcept;
  TGridData& operator=(TGridData&&) noexcept;

  // Appends the item (position -1) or inserts it before position.
  void AddItem(uint8_t kind, int index, int position = -1, int height = 0);
  // Empties the display list and the page tables, for the grid to be built
  // again.
  void ClearDisplay();
  // A grid of this one's window and column geometry and no items: what a
  // row is painted from.
  TGridData Geometry() const;
  int ItemCount() const { return int(displayList.size()); }
  // The items in their final places: all of them once the paging is done;
  // while it goes on, those it has passed (an item's height may not be known
  // yet: a row not painted yet, in a program method of rows of their own
  // heights).
  int PagedItems() const;
  // The item at index, or null outside the list.
  const TDisplayItem* Item(int index) const {
    return index >= 0 && index < ItemCount() ? displayList[size_t(index)].get() : nullptr;
  }

  // Follows the system's zone; used to show program times given in UTC.
  common::TDSTInfo daylightInfo;
  TDateTime windowStart = 0;  // first half hour shown, in the base GMTMode chooses
  TDateTime windowEnd = 0;    // window start + blocks half hours
  TDateTime localStart = 0;   // the same half hour from local time
  TDateTime utcStart = 0;     // the same half hour from UTC
  int pageCount = 0;
  int programLeft = 0;  // pixels: the channel column's width
  int blockWidth = 0;   // pixels per half hour
  int rowHeight = 0;
  int blocks = 0;
  std::vector<std::unique_ptr<TDisplayItem>> displayList;
  std::vector<int> pageStarts;
  // The content height of each page; of the page the paging stands in, its
  // height so far.
  std::vector<int> pageHeights;
  // The paging under way; null once the list is paged whole (or was never
  // paged that way).
  std::unique_ptr<TPaging> paging;
  std::vector<int> messageOrder;  // indexes into the message list, in display order
  uint8_t nextBuilt = 0;
  uint8_t newGrid = 0;
};

}  // namespace zelvix::viewer
