/*
 * Remembers the header rows that a back buffer holds: Painted records the inputs a header was
 * painted from, FrameEnded then stamps the buffer's key, and Held reports the layout only when
 * every input still matches.
 */
#include "viewer/header/HeaderRows.h"

namespace zelvix::viewer {

std::optional<THeaderLayout> THeaderRowsCache::Held(const QImage& buffer, const QImage& timeBar,
                                                    const TPaintSettings& settings, int programLeft,
                                                    const THeaderContent& content) const {
  // The buffer key is 0 until FrameEnded stamps it, so a match depends on FrameEnded having run
  // after Painted.
  if (rows_ && rows_->bufferKey == buffer.cacheKey() && rows_->timeBarKey == timeBar.cacheKey() &&
      rows_->programLeft == programLeft && rows_->settings == settings && rows_->content == content)
    return rows_->layout;
  return std::nullopt;
}

void THeaderRowsCache::Painted(const QImage& timeBar, const TPaintSettings& settings,
                               int programLeft, const THeaderContent& content,
                               const THeaderLayout& layout) {
  // The buffer's key is taken when the frame ends, after its last write.
  rows_ = TRows{0, timeBar.cacheKey(), settings, programLeft, content, layout};
}

void THeaderRowsCache::FrameEnded(const QImage& buffer) {
  // Nothing is stamped when no rows were recorded since construction or the last Forget.
  if (rows_) rows_->bufferKey = buffer.cacheKey();
}

}  // namespace zelvix::viewer
