// The display list of a cycle and its cut into pages: the time bar, the
// channel rows and the chosen messages in display order, pages that end
// where an item no longer fits, the space left on a page filled with
// messages, and the empty page of a screen break. Heights come from the
// caller, so the paging runs on plain values.
#pragma once

#include <functional>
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

// Cuts the grid's display list into pages of the page height. itemHeight
// gives the height of the item at an index of the list as it stands.
void PaginateDisplay(TGridData& grid, const TPagingSettings& settings,
                     const std::function<int(int index)>& itemHeight,
                     const std::vector<TMessageSize>& messages, const TRandomSource& random);

}  // namespace zelvix::viewer
