// The display list of a cycle and its cut into pages: the time bar, the
// channel rows and the chosen messages in display order, pages that end
// where an item no longer fits, the space left on a page filled with
// messages, and the empty page of a screen break. Heights come from the
// caller, so the paging runs on plain values.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "viewer/channels/MessageData.h"
#include "viewer/cycle/GridData.h"

namespace zelvix::viewer {

struct TPagingSettings {
  int pageHeight = 0;  // the page area below the header
  int screenPause = 0;
  int screenBreak = 0;
  int pauseType = 0;
  int messagesMax = 0;  // [Messages] Max after capping
};

// A message of the component's list as the paging sees it.
struct TMessageSize {
  int height = 0;  // of its bitmap
  bool pool = false;
};

// Replaces the grid's display list: a time bar when withTimeBar, a row for
// each of channelCount channels, then one item per chosen message. messages
// holds each chosen message's index in the component's list, or -1 for one
// that is not in it (then its position among the chosen is kept instead).
void BuildDisplayItems(TGridData& grid, bool withTimeBar, int channelCount,
                       const std::vector<int>& messages);

// Fills up to space pixels with messages inserted at position, the tallest
// that fit first, each at most once, pool messages never; ties are broken by
// random. With addBlank a blank takes what is left (only while screen pauses
// are on and there is no screen break). Returns the number of items
// inserted; space receives the height they fill.
int FillPageWithMessages(TGridData& grid, const std::vector<TMessageSize>& messages, int position,
                         bool addBlank, int& space, const TPagingSettings& settings,
                         const TRandomSource& random);

// The height of the item at an index of the display list as it stands;
// nullopt while it is not known (a row not painted yet, of a program method
// whose rows have heights of their own).
using TItemHeight = std::function<std::optional<int>(int index)>;

// The paging of a grid under way: where it stands and what it needs.
struct TPaging {
  TPagingSettings settings;
  std::vector<TMessageSize> messages;
  TRandomSource random;
  int next = 0;  // the item it pages next
  int page = 0;
  int y = 0;  // height used on the page
};

// Begins cutting the grid's display list (of BuildDisplayItems) into pages
// of the page height. Nothing is paged yet: ContinuePaging pages.
void BeginPaging(TGridData& grid, const TPagingSettings& settings,
                 std::vector<TMessageSize> messages, TRandomSource random);

// Pages on while the items' heights are known, until the list is paged
// whole (true), an item's height is not known yet, or enough (when given)
// says so before an item. A channel row keeps the height it is paged with.
// The pages, their starts and the messages and breaks they take come out as
// one pass over all the heights at once would give them.
bool ContinuePaging(TGridData& grid, const TItemHeight& itemHeight,
                    const std::function<bool()>& enough = {});

// Whether the paging has closed the page: whether its height and the items
// on it are final.
bool PageClosed(const TGridData& grid, int page);

// Cuts the grid's display list into pages of the page height in one pass.
// itemHeight gives the height of the item at an index of the list as it
// stands.
void PaginateDisplay(TGridData& grid, const TPagingSettings& settings,
                     const std::function<int(int index)>& itemHeight,
                     const std::vector<TMessageSize>& messages, const TRandomSource& random);

}  // namespace zelvix::viewer
