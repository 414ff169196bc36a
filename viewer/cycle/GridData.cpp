/*
 * Helpers for a cycle grid: the log text of an item, the count of items already paged, a copy of
 * the grid's geometry alone, and how items are added and the display list is cleared. Items are
 * owned through unique_ptr, so a grid can be moved but not copied.
 */
#include "viewer/cycle/GridData.h"

#include <algorithm>

#include "viewer/cycle/Paging.h"

namespace zelvix::viewer {

std::string DisplayItemText(const TDisplayItem& item) {
  switch (item.kind) {
    case kItemBlank:
      return "B" + std::to_string(item.height);
    case kItemPageBreak:
      return "P";
    case kItemChannel:
      return "C#" + std::to_string(item.index);
    case kItemMessage:
      return "M#" + std::to_string(item.index);
    case kItemTimeBar:
      return "T";
    case kItemCollectedMessage:
      return "L#" + std::to_string(item.index);
    case kItemGap:
      return "G";
    default:
      return "?";
  }
}

TGridData::TGridData() = default;
TGridData::~TGridData() = default;
TGridData::TGridData(TGridData&&) noexcept = default;
TGridData& TGridData::operator=(TGridData&&) noexcept = default;

int TGridData::PagedItems() const {
  // While paging is under way, its next index is capped by the list's size: a next of 40 with 30
  // items gives 30.
  return paging ? std::min(paging->next, ItemCount()) : ItemCount();
}

// Only the window and column fields are copied; the items, page tables, paging, message order and
// flags keep their defaults.
TGridData TGridData::Geometry() const {
  TGridData geometry;
  geometry.daylightInfo = daylightInfo;
  geometry.windowStart = windowStart;
  geometry.windowEnd = windowEnd;
  geometry.localStart = localStart;
  geometry.utcStart = utcStart;
  geometry.programLeft = programLeft;
  geometry.blockWidth = blockWidth;
  geometry.rowHeight = rowHeight;
  geometry.blocks = blocks;
  return geometry;
}

void TGridData::AddItem(uint8_t kind, int index, int position, int height) {
  auto item = std::make_unique<TDisplayItem>();
  item->kind = kind;
  item->index = index;
  item->height = height;
  // Any position that is negative or at or past the end appends. With 5 items, position 5 appends
  // and position 2 inserts before the third item.
  if (position < 0 || position >= ItemCount()) {
    displayList.push_back(std::move(item));
  } else {
    displayList.insert(displayList.begin() + position, std::move(item));
  }
}

void TGridData::ClearDisplay() {
  displayList.clear();
  pageStarts.clear();
  pageHeights.clear();
  paging.reset();
}

}  // namespace zelvix::viewer
