#include "viewer/cycle/Paging.h"

#include <string>

#include "common/log/Debug.h"

namespace zelvix::viewer {

namespace {

bool IsTimeBar(const TGridData& grid, int index) {
  const TDisplayItem* item = grid.Item(index);
  return item != nullptr && item->kind == kItemTimeBar;
}

void StartPage(TGridData& grid, int& page, int& y, int start) {
  grid.pageHeights[size_t(page)] = y;
  ++page;
  grid.pageStarts.push_back(start);
  grid.pageHeights.push_back(0);
  y = 0;
}

void LogPages(const TGridData& grid, const std::function<int(int index)>& itemHeight) {
  common::TDebug& log = common::Debug();
  const int pages = int(grid.pageStarts.size());
  for (int page = 0; page < pages; ++page) {
    const int first = grid.pageStarts[size_t(page)];
    const int end = page + 1 < pages ? grid.pageStarts[size_t(page) + 1] : grid.ItemCount();
    int sum = 0;
    std::string items;
    for (int i = first; i < end; ++i) {
      const int h = itemHeight(i);
      sum += h;
      items += DisplayItemText(*grid.Item(i)) + ":" + std::to_string(h) + ",";
    }
    log.Log("Final order for page " + std::to_string(page + 1) + " Start @" +
            std::to_string(first) + ": " + std::to_string(sum) + " " + items);
  }
}

}  // namespace

void BuildDisplayItems(TGridData& grid, bool withTimeBar, int channelCount,
                       const std::vector<int>& messages) {
  grid.displayList.clear();
  if (withTimeBar) grid.AddItem(kItemTimeBar, 0);
  for (int i = 0; i < channelCount; ++i)
    grid.AddItem(kItemChannel, i);
  for (int i = 0; i < int(messages.size()); ++i) {
    if (messages[size_t(i)] >= 0) {
      grid.AddItem(kItemMessage, messages[size_t(i)]);
    } else {
      grid.AddItem(kItemCollectedMessage, i);
    }
  }
}

int FillPageWithMessages(TGridData& grid, const std::vector<TMessageSize>& messages, int position,
                         bool addBlank, int& space, const TPagingSettings& settings,
                         const TRandomSource& random) {
  std::vector<bool> used(messages.size(), false);
  int filled = 0;
  int count = 0;
  while (space > 0) {
    std::vector<int> candidates;
    int best = -1;
    for (int i = 0; i < int(messages.size()); ++i) {
      const TMessageSize& m = messages[size_t(i)];
      if (used[size_t(i)] || m.pool || m.height > space) continue;
      if (m.height > best) {
        best = m.height;
        candidates.clear();
      }
      if (m.height == best) candidates.push_back(i);
    }
    if (candidates.empty()) break;
    const int chosen = candidates[size_t(random(int(candidates.size())))];
    used[size_t(chosen)] = true;
    grid.AddItem(kItemMessage, chosen, position);
    if (position >= 0) ++position;
    ++count;
    space -= best;
    filled += best;
  }
  if (space > 0 && addBlank && settings.screenPause != 0 && settings.screenBreak == 0) {
    grid.AddItem(kItemBlank, 0, position, space);
    ++count;
    filled += space;
  }
  space = filled;
  return count;
}

void PaginateDisplay(TGridData& grid, const TPagingSettings& settings,
                     const std::function<int(int index)>& itemHeight,
                     const std::vector<TMessageSize>& messages, const TRandomSource& random) {
  const int avail = settings.pageHeight;
  grid.pageStarts.assign(1, 0);
  grid.pageHeights.assign(1, 0);
  int page = 0;
  int y = 0;
  int i = 0;
  while (i < grid.ItemCount()) {
    int h = itemHeight(i);
    if ((y > 0 && y + h > avail) || (i > 0 && IsTimeBar(grid, i))) {
      if (y < avail && settings.screenPause > 0 && i > 0 && !IsTimeBar(grid, i)) {
        int space = avail - y;
        i += FillPageWithMessages(grid, messages, i, false, space, settings, random);
        y += space;
      }
      grid.AddItem(kItemPageBreak, 0, i);
      ++i;
      StartPage(grid, page, y, i);
      h = itemHeight(i);
    } else if (settings.pauseType == 1 && y > 0) {
      StartPage(grid, page, y, i);
    }
    y += h;
    ++i;
  }

  const int rest = avail - y;
  if (rest > 0) {
    if (settings.pauseType == 1 && y > 0) StartPage(grid, page, y, grid.ItemCount());
    if (settings.messagesMax == 0 && settings.screenPause > 0) {
      int space = rest;
      FillPageWithMessages(grid, messages, -1, true, space, settings, random);
      y += space;
    } else if (settings.screenPause > 0 && settings.screenBreak == 0) {
      grid.AddItem(kItemBlank, 0, -1, rest);
      y += rest;
    }
  }
  if (settings.screenBreak == 0) grid.AddItem(kItemGap, 0);
  grid.AddItem(kItemPageBreak, 0);
  grid.pageHeights[size_t(page)] = y;
  if (settings.screenBreak > 0) {
    ++page;
    grid.pageStarts.push_back(grid.ItemCount());
    grid.pageHeights.push_back(settings.screenBreak);
    grid.AddItem(kItemGap, 0);
    grid.AddItem(kItemBlank, 0, -1, settings.screenBreak);
    grid.AddItem(kItemPageBreak, 0);
  }
  grid.pageCount = int(grid.pageStarts.size());
  LogPages(grid, itemHeight);
}

}  // namespace zelvix::viewer
