// The header rows a back buffer holds since the frame before. Any write to
// that buffer or to the time bar since then changes its cache key, so equal
// keys, settings, channel column and content leave the rows as they would be
// painted, and a frame composer need not paint them again. The settings are
// copied only when the rows are painted.
#pragma once

#include <QtGui/QImage>

#include <optional>

#include "viewer/header/Header.h"

namespace zelvix::viewer {

class THeaderRowsCache {
 public:
  // The layout of the rows that buffer holds for these, or none: the rows are
  // to be painted.
  std::optional<THeaderLayout> Held(const QImage& buffer, const QImage& timeBar,
                                    const TPaintSettings& settings, int programLeft,
                                    const THeaderContent& content) const;
  // The rows were painted for these, with layout, into the frame's buffer.
  void Painted(const QImage& timeBar, const TPaintSettings& settings, int programLeft,
               const THeaderContent& content, const THeaderLayout& layout);
  // The frame composed into buffer ends, however: it wrote below the header
  // only, so the rows stay.
  void FrameEnded(const QImage& buffer);
  // No buffer holds known rows.
  void Forget() { rows_.reset(); }

 private:
  struct TRows {
    qint64 bufferKey = 0;
    qint64 timeBarKey = 0;
    TPaintSettings settings;
    int programLeft = 0;
    THeaderContent content;
    THeaderLayout layout;
  };
  std::optional<TRows> rows_;
};

}  // namespace zelvix::viewer
