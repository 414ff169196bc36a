/*
 * Builds a grid's display list and pages it in resumable steps: BeginPaging resets the page tables
 * and stores the settings, message sizes and random source in grid.paging; ContinuePaging walks
 * the items from paging.next while their heights are known, inserting messages, breaks and blanks,
 * then closes the last page and drops the paging state, which PageClosed reads.
 */
#include "viewer/cycle/Paging.h"

#include <string>

#include "common/log/Debug.h"

namespace zelvix::viewer {

namespace {

bool IsTimeBar(const TGridData& grid, int index) {
  const TDisplayItem* item = grid.Item(index);
  return item != nullptr && item->kind == kItemTimeBar;
}

// Stores the finished page's height and opens the next page at item start, keeping pageHeights as
// long as pageStarts; y restarts at zero.
void StartPage(TGridData& grid, int& page, int& y, int start) {
  grid.pageHeights[size_t(page)] = y;
  ++page;
  grid.pageStarts.push_back(start);
  grid.pageHeights.push_back(0);
  grid.pageCount = int(grid.pageStarts.size());
  y = 0;
}

void LogPages(const TGridData& grid, const TItemHeight& itemHeight) {
  common::TDebug& log = common::Debug();
  if (!log.Enabled()) return;
  const int pages = int(grid.pageStarts.size());
  for (int page = 0; page < pages; ++page) {
    const int first = grid.pageStarts[size_t(page)];
    const int end = page + 1 < pages ? grid.pageStarts[size_t(page) + 1] : grid.ItemCount();
    int sum = 0;
    std::string items;
    for (int i = first; i < end; ++i) {
      const TDisplayItem& item = *grid.Item(i);
      const int h = item.kind == kItemChannel ? item.height : itemHeight(i).value_or(0);
      sum += h;
      items += DisplayItemText(item) + ":" + std::to_string(h) + ",";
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
    // Negative entries become collected messages, indexed by their place in this vector.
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
      // The tallest fit wins: with space 100 and heights 80, 60 and 80, both 80s are candidates
      // and random picks one, leaving 20, where nothing else fits.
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
  // On return, space holds the height filled, blank included, not what is left.
  space = filled;
  return count;
}

void BeginPaging(TGridData& grid, const TPagingSettings& settings,
                 std::vector<TMessageSize> messages, TRandomSource random) {
  grid.pageStarts.assign(1, 0);
  grid.pageHeights.assign(1, 0);
  grid.pageCount = 1;
  grid.paging = std::make_unique<TPaging>();
  grid.paging->settings = settings;
  grid.paging->messages = std::move(messages);
  grid.paging->random = std::move(random);
}

bool ContinuePaging(TGridData& grid, const TItemHeight& itemHeight,
                    const std::function<bool()>& enough) {
  if (!grid.paging) return true;
  TPaging& paging = *grid.paging;
  const TPagingSettings& settings = paging.settings;
  const int avail = settings.pageHeight;
  // These are references into the paging state, so a call that stops part way resumes at the same
  // item and height.
  int& i = paging.next;
  int& y = paging.y;
  while (i < grid.ItemCount()) {
    if (enough && enough()) return false;
    const std::optional<int> known = itemHeight(i);
    // Returns before touching the item, so the next call asks for its height again.
    if (!known) return false;
    const int h = *known;
    TDisplayItem& item = *grid.displayList[size_t(i)];
    if (item.kind == kItemChannel) item.height = h;
    // An item too tall for an empty page still goes on it; a time bar after the first item always
    // starts a page.
    if ((y > 0 && y + h > avail) || (i > 0 && IsTimeBar(grid, i))) {
      if (y < avail && settings.screenPause > 0 && i > 0 && !IsTimeBar(grid, i)) {
        int space = avail - y;
        // Messages inserted at i push the overflowing item down; advancing i by their count lands
        // on it again.
        i += FillPageWithMessages(grid, paging.messages, i, /*addBlank=*/false, space, settings,
                                  paging.random);
        y += space;
      }
      grid.AddItem(kItemPageBreak, 0, i);
      // The break now stands at i; stepping over it puts i back on the item, which opens the new
      // page.
      ++i;
      StartPage(grid, paging.page, y, i);
    } else if (settings.pauseType == 1 && y > 0) {
      StartPage(grid, paging.page, y, i);
    }
    y += h;
    ++i;
    grid.pageHeights[size_t(paging.page)] = y;
  }

  // A copy of the page number: the paging state is released below.
  int page = paging.page;
  const int rest = avail - y;
  if (rest > 0) {
    if (settings.pauseType == 1 && y > 0) StartPage(grid, page, y, grid.ItemCount());
    // Messages fill the rest only when no message maximum is set and screen pauses are on;
    // otherwise a blank holds it if screen pauses are on without a screen break.
    if (settings.messagesMax == 0 && settings.screenPause > 0) {
      int space = rest;
      FillPageWithMessages(grid, paging.messages, -1, /*addBlank=*/true, space, settings,
                           paging.random);
      y += space;
    } else if (settings.screenPause > 0 && settings.screenBreak == 0) {
      grid.AddItem(kItemBlank, 0, -1, rest);
      y += rest;
    }
  }
  if (settings.screenBreak == 0) grid.AddItem(kItemGap, 0);
  grid.AddItem(kItemPageBreak, 0);
  grid.pageHeights[size_t(page)] = y;
  // A screen break appends a page of its own: a gap, a blank of screenBreak pixels and a break.
  if (settings.screenBreak > 0) {
    ++page;
    grid.pageStarts.push_back(grid.ItemCount());
    grid.pageHeights.push_back(settings.screenBreak);
    grid.AddItem(kItemGap, 0);
    grid.AddItem(kItemBlank, 0, -1, settings.screenBreak);
    grid.AddItem(kItemPageBreak, 0);
  }
  grid.pageCount = int(grid.pageStarts.size());
  // Moving grid.paging out marks the list as paged whole; the local pointer frees the state on
  // return.
  const std::unique_ptr<TPaging> done = std::move(grid.paging);
  LogPages(grid, itemHeight);
  return true;
}

bool PageClosed(const TGridData& grid, int page) {
  return !grid.paging || int(grid.pageStarts.size()) > page + 1;
}

void PaginateDisplay(TGridData& grid, const TPagingSettings& settings,
                     const std::function<int(int index)>& itemHeight,
                     const std::vector<TMessageSize>& messages, const TRandomSource& random) {
  BeginPaging(grid, settings, messages, random);
  ContinuePaging(grid, [&](int index) { return std::optional<int>(itemHeight(index)); });
}

}  // namespace zelvix::viewer
