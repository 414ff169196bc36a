#include "viewer/cycle/FrameCompose.h"

#include <QtGui/QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>

#include "common/log/Debug.h"
#include "platform/canvas/Canvas.h"

namespace zelvix::viewer {

namespace {

std::string Str(int value) {
  return std::to_string(value);
}

// The diagnostic labels of one item, whose target runs from top to bottom.
void DrawItemLabels(QImage& frame, const TGridDisplay& cursor, TFrameSource& source,
                    bool placeLabels, int top, int bottom) {
  platform::Canvas canvas(&frame);
  canvas.font().color = platform::Rgb(255, 255, 255);
  canvas.brush().SetColor(platform::Rgb(0, 0, 0));
  const std::string mark = cursor.newGrid ? " *NEW*" : "";
  if (placeLabels) {
    canvas.TextOut(0, top, "Y=" + Str(top));
    const std::string place = "B=" + Str(bottom) + ", PG=" + Str(cursor.page) + " of " +
                              Str(cursor.grid->pageCount) + ", #" + Str(cursor.entry) + " of " +
                              Str(cursor.lastEntry) + " (max " +
                              Str(source.Grid(false).ItemCount()) + ")" + mark;
    canvas.TextOut(0, bottom - canvas.TextHeight(place), place);
  }
  const std::string entry = Str(cursor.entry) + mark;
  canvas.TextOut(frame.width() - canvas.TextWidth(entry), top, entry);
}

// Copies a row of a frame with stores that go around the cache: a frame is
// written once and next read by whoever shows it, not by this thread.
void CopyRow(uchar* target, const uchar* source, size_t bytes) {
  size_t done = 0;
#if defined(__SSE2__)
  while (done < bytes && (reinterpret_cast<uintptr_t>(target + done) & 15) != 0) {
    target[done] = source[done];
    ++done;
  }
  for (; done + 64 <= bytes; done += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + done), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + done + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + done + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + done + 48), d);
  }
#endif
  if (done < bytes) std::memcpy(target + done, source + done, bytes - done);
}

}  // namespace

int CurrentPageHeight(const TGridDisplay& state, const TGridData& grid, int pageArea) {
  if (state.page >= 0 && state.page < int(grid.pageHeights.size()))
    return grid.pageHeights[size_t(state.page)];
  return pageArea;
}

TPageStep AdvancePage(TGridDisplay& state, const TGridData& grid, int pageArea, uint32_t now) {
  const int height = CurrentPageHeight(state, grid, pageArea);
  if (state.offset < height) return TPageStep::Same;
  state.NextPage(now);
  if (state.page >= grid.pageCount) return TPageStep::CycleEnd;
  state.offset -= height;
  return TPageStep::NewPage;
}

bool RecreateAtCycleEnd(const TGridData& grid) {
  return grid.newGrid != 0 || grid.nextBuilt == 0;
}

void GetPageBounds(TGridDisplay& cursor, TFrameSource& source, int page) {
  TGridData& grid = source.Grid(cursor.newGrid != 0);
  cursor.grid = &grid;
  cursor.page = page;
  cursor.entry = cursor.firstEntry = cursor.lastEntry = kNoEntry;
  if (page < 0 || page >= int(grid.pageStarts.size())) return;
  cursor.firstEntry = cursor.entry = grid.pageStarts[size_t(page)];
  cursor.lastEntry = page + 1 < int(grid.pageStarts.size()) ? grid.pageStarts[size_t(page) + 1] - 1
                                                            : grid.ItemCount() - 1;
}

void CopyBitmapRows(QImage& frame, int left, int top, const QImage& source, int sourceTop,
                    int sourceEnd) {
  const int width = std::min(source.width(), frame.width() - left);
  const int firstRow = std::max({sourceTop, sourceTop - top, 0});
  const int endRow = std::min({source.height(), sourceEnd, sourceTop + frame.height() - top});
  if (width <= 0 || left < 0 || firstRow >= endRow) return;
  if (source.format() == frame.format() && frame.depth() == 32) {
    const size_t bytes = size_t(width) * 4;
    for (int row = firstRow; row < endRow; ++row) {
      CopyRow(frame.scanLine(top + row - sourceTop) + size_t(left) * 4, source.constScanLine(row),
              bytes);
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed rows are in memory before anyone reads them
#endif
    return;
  }
  QPainter painter(&frame);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(left, top + firstRow - sourceTop), source,
                    QRect(0, firstRow, width, endRow - firstRow));
}

void DrawPageArea(QImage& frame, int y, TGridDisplay& state, TFrameSource& source, uint32_t now,
                  QRgb background, bool labels) {
  common::TDebug& log = common::Debug();
  const auto fillRows = [&](int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, frame.height());
    for (int row = from; row < to; ++row)
      std::fill_n(reinterpret_cast<QRgb*>(frame.scanLine(row)), frame.width(), background);
  };

  if (state.offset < 0) {
    log.Log("Negative Page Offset " + Str(state.offset));
    fillRows(y, y - state.offset);
    y -= state.offset;
    state.offset = 0;
  }
  TGridDisplay cursor = state;
  if (source.IsStopping()) return;
  GetPageBounds(cursor, source, cursor.page);

  cursor.position = 0;
  int skip = 0;
  log.Log("Finding offset " + Str(state.offset) + " in page " + Str(cursor.page) + " (start " +
          Str(cursor.firstEntry) + ", end " + Str(cursor.lastEntry) + ")");
  while (cursor.position < state.offset && !source.IsStopping()) {
    // The scroll state's page is paged as far as its offset (the display's
    // step of the page sees to it); a grid that is not stops here.
    if (cursor.grid->paging && cursor.entry >= cursor.grid->PagedItems()) break;
    int height = cursor.grid->rowHeight;
    source.ItemBitmap(cursor.entry, cursor.newGrid != 0, height);
    if (state.offset > cursor.position + height) {
      // An item of no height past the list would never bring the offset
      // nearer.
      if (height <= 0 && cursor.entry >= cursor.grid->ItemCount()) break;
      cursor.NextEntry();
      cursor.position += height;
    } else {
      skip = state.offset - cursor.position;
      cursor.position = state.offset;
    }
  }
  log.Log("Page start @" + Str(cursor.position) + " at entry #" + Str(cursor.entry) +
          ", pixel offset is " + Str(skip));

  // Items of no height on a grid of nothing else would switch grids for ever;
  // a second switch that has drawn nothing since the first ends the frame.
  bool switchedWithoutProgress = false;
  while (y < frame.height() && !source.IsStopping()) {
    // Items not paged yet (their rows are painted meanwhile) are not drawn:
    // their places, and what follows, show once they are.
    while (cursor.grid->paging && cursor.entry >= cursor.grid->PagedItems() &&
           source.PageFurther(cursor.newGrid != 0)) {
    }
    if (cursor.grid->paging && cursor.entry >= cursor.grid->PagedItems()) break;
    if (cursor.entry > cursor.lastEntry && cursor.entry >= cursor.grid->ItemCount()) {
      if (switchedWithoutProgress) break;
      switchedWithoutProgress = true;
      log.Log("Switch to new grid, ofs=" + Str(cursor.position) + ", y=" + Str(y));
      if (cursor.newGrid == 0) source.NeedNextGrid();
      cursor.SwitchToNewGrid(now);
      GetPageBounds(cursor, source, 0);
      log.Log("Switched to new grid, ofs=" + Str(cursor.position) + ", y=" + Str(y));
      if (source.IsStopping()) break;
    }
    int height = cursor.grid->rowHeight;
    const QImage* bitmap = source.ItemBitmap(cursor.entry, cursor.newGrid != 0, height);
    if (cursor.entry == kNoEntry && height - skip <= 0) break;  // nothing left to draw
    int top = y;
    // A bitmap taller than its place (a row paged before it was painted) is
    // cut at the place's bottom; a lower one is centred in it.
    const bool covers = bitmap != nullptr && !bitmap->isNull() &&
                        bitmap->width() >= frame.width() && bitmap->height() >= height;
    if (!covers) fillRows(y, y + height - skip);
    if (bitmap != nullptr && !bitmap->isNull()) {
      const int left = std::max(0, (frame.width() - bitmap->width()) / 2);
      int sourceTop = skip;
      if (bitmap->height() < height) {
        const int pad = (height - bitmap->height()) / 2;
        if (pad < skip) {
          sourceTop = skip - pad;
        } else {
          sourceTop = 0;
          top += pad - skip;
        }
      }
      if (sourceTop < bitmap->height())
        CopyBitmapRows(frame, left, top, *bitmap, sourceTop, sourceTop + y + height - skip - top);
    }
    if (labels) {
      const bool noBitmap = bitmap == nullptr || bitmap->isNull();
      DrawItemLabels(frame, cursor, source, noBitmap && height > 0, top, y + height);
    }
    cursor.NextEntry();
    if (height - skip > 0) switchedWithoutProgress = false;
    // The pixels scrolled past may reach beyond this item: past the end of
    // the grid on screen the search above counts rows the next grid does not
    // have (its page was measured with a message the next build changed).
    // They are taken from the items after it; the frame never moves up into
    // the header.
    y += std::max(height - skip, 0);
    skip = std::max(skip - height, 0);
  }
  fillRows(y, frame.height());  // a frame that ends before the bottom
}

bool PageAreaOnlyScrolls(const std::optional<TPageAreaShown>& before, const TPageAreaShown& now,
                         int ringTop, int areaTop, int areaHeight) {
  if (!before || ringTop != areaTop) return false;
  const int pixels = now.offset - before->offset;
  return before->sources == now.sources && before->grid == now.grid && before->page == now.page &&
         before->newGrid == now.newGrid && before->background == now.background &&
         now.offset >= 0 && pixels >= 0 && pixels < areaHeight;
}

void TRollingFrame::Reset(const QSize& size) {
  image_ = QImage(size, QImage::Format_RGB32);
  image_.fill(Qt::black);
  SetInOrder(0);
}

void TRollingFrame::SetInOrder(int top) {
  top_ = std::clamp(top, 0, image_.height());
  shift_ = 0;
  orderedValid_ = false;
  ordered_ = QImage();
}

int TRollingFrame::StorageRow(int row) const {
  const int area = image_.height() - top_;
  if (row < top_ || area <= 0) return row;
  return top_ + (row - top_ + shift_) % area;
}

void TRollingFrame::Scroll(const QImage& band) {
  const int area = image_.height() - top_;
  const int pixels = band.height();
  if (pixels <= 0 || pixels >= area || band.width() != image_.width()) return;
  shift_ = (shift_ + pixels) % area;
  orderedValid_ = false;
  const size_t bytes = size_t(image_.width()) * 4;
  const int first = image_.height() - pixels;
  for (int row = 0; row < pixels; ++row)
    std::memcpy(image_.scanLine(StorageRow(first + row)), band.constScanLine(row), bytes);
}

const QImage& TRollingFrame::InOrder() const {
  if (shift_ == 0) return image_;
  if (!orderedValid_) {
    ordered_ = QImage(image_.size(), image_.format());
    const size_t bytes = size_t(image_.bytesPerLine());
    for (int row = 0; row < image_.height(); ++row)
      std::memcpy(ordered_.scanLine(row), image_.constScanLine(StorageRow(row)), bytes);
    orderedValid_ = true;
  }
  return ordered_;
}

void TRollingFrame::Draw(QPainter& painter, const QRect& target) const {
  const QRect area = target & image_.rect();
  int row = area.top();
  const int end = area.bottom() + 1;
  while (row < end) {
    // The run of frame rows that lie in a row on the storage.
    const int storage = StorageRow(row);
    int rows = 1;
    if (row < top_) {
      rows = std::min(end, top_) - row;
    } else {
      rows = std::min(end - row, image_.height() - storage);
    }
    painter.drawImage(QRect(area.left(), row, area.width(), rows), image_,
                      QRect(area.left(), storage, area.width(), rows));
    row += rows;
  }
}

}  // namespace zelvix::viewer
