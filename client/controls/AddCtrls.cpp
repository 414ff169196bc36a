/*
 * Holds the client's own widgets: a notification-area icon, a scrolling log window and two
 * bevelled buttons. The icon creates or destroys a QSystemTrayIcon as it is switched on or off,
 * and shows, minimises or hides its owner form. A single click is held back on a timer so that a
 * double click can cancel it. The log keeps each line's text and its time and colour in two
 * parallel vectors, appends to an output file, and lays out display rows through LayoutLogRows at
 * most once per turn of the event loop before painting the rows from the vertical bar's position.
 * The buttons draw their bevel one ring at a time, either in system colours or in shades that
 * ColorButtonShades derives from the button's colour.
 */
#include "client/controls/AddCtrls.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "common/utils/TextUtils.h"
#include "netdata/wide/ControlInstance.h"
#include "platform/text/AnsiQt.h"
#include "platform/time/DateTime.h"

namespace zelvix::client {

namespace {

using platform::ToQt;

QColor ToQColor(platform::Color color) {
  return QColor::fromRgb(platform::ToQRgb(color));
}

// A word-wrapped row may end just after any of these characters.
constexpr std::string_view kBreakCharacters = "\t ,-./:;\\";
// One notch of a mouse wheel (1/8 degree units) moves this many rows.
constexpr int kWheelStepAngle = 120;
constexpr int kWheelRows = 3;

}  // namespace

// ---- Tray icon ----------------------------------------------------------------

TMyTrayIcon::TMyTrayIcon(QWidget* owner)
    : QObject(owner), owner_(owner), pendingClick_(new QTimer(this)) {
  // One timer, so each Trigger restarts the single wait instead of queuing more clicks.
  pendingClick_->setSingleShot(true);
  QObject::connect(pendingClick_, &QTimer::timeout, this, [this] {
    if (OnClick) OnClick();
  });
}

TMyTrayIcon::~TMyTrayIcon() = default;

bool TMyTrayIcon::TrayAvailable() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void TMyTrayIcon::SetActive(bool active) {
  // A repeated call with the same value leaves the existing icon alone.
  if (active == active_) return;
  active_ = active;
  if (!active) {
    // Stopping the wait first keeps a held click from firing once the icon is gone.
    pendingClick_->stop();
    icon_.reset();
    return;
  }
  // Each activation builds a new icon from the stored image, tooltip and menu, which the setters
  // keep up to date while the icon is inactive.
  icon_ = std::make_unique<QSystemTrayIcon>(image_);
  icon_->setToolTip(ToQt(toolTip_));
  if (menu_) icon_->setContextMenu(menu_);
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     switch (reason) {
                       case QSystemTrayIcon::Trigger:
                         // The shell reports each press of a double click
                         // too: the click waits until no second one can come.
                         pendingClick_->start(QApplication::doubleClickInterval());
                         break;
                       case QSystemTrayIcon::DoubleClick:
                         pendingClick_->stop();
                         if (OnDblClick) OnDblClick();
                         break;
                       case QSystemTrayIcon::Context:
                         if (OnRightClick) {
                           const QPoint at = QCursor::pos();
                           OnRightClick(at.x(), at.y());
                         }
                         break;
                       default:
                         break;
                     }
                   });
  icon_->show();
}

void TMyTrayIcon::SetIcon(const QIcon& icon) {
  image_ = icon;
  if (icon_) icon_->setIcon(icon);
}

void TMyTrayIcon::SetToolTip(std::string_view tip) {
  // The cut is in bytes: a 70-character tip keeps its first 62.
  toolTip_ = std::string(tip.substr(0, kMaxTrayTipLength));
  if (icon_) icon_->setToolTip(ToQt(toolTip_));
}

void TMyTrayIcon::SetPopupMenu(QMenu* menu) {
  menu_ = menu;
  if (icon_) icon_->setContextMenu(menu);
}

void TMyTrayIcon::SetAppVisible(bool visible) {
  if (visible == appVisible_) return;
  appVisible_ = visible;
  if (owner_ == nullptr) return;
  if (visible) {
    // A form put away with appMinimize_ was minimised before being hidden, so showNormal restores
    // it rather than showing it minimised.
    if (appMinimize_ || owner_->isMinimized()) {
      owner_->showNormal();
    } else {
      owner_->show();
    }
    owner_->raise();
    owner_->activateWindow();
    return;
  }
  if (!TrayAvailable()) {
    // Hidden without a notification area the program could not be reached.
    owner_->showMinimized();
    return;
  }
  // Minimising before hiding means the form comes back from a minimised state.
  if (appMinimize_) owner_->showMinimized();
  owner_->hide();
}

void TMyTrayIcon::AreaGone() {
  // Acts only while the application is hidden; marking it visible keeps a later
  // SetAppVisible(true) from being skipped as a no-op.
  if (appVisible_) return;
  appVisible_ = true;
  if (owner_ != nullptr) owner_->showMinimized();
}

// ---- Log window -----------------------------------------------------------------

std::vector<TLogRow> LayoutLogRows(const std::vector<std::string>& prefixes,
                                   const std::vector<std::string>& texts,
                                   const std::function<int(std::string_view)>& measure,
                                   const TLogLayoutOptions& options) {
  std::vector<TLogRow> rows;
  for (size_t line = 0; line < texts.size(); ++line) {
    // A line with no matching prefix gets none.
    const std::string& prefix = line < prefixes.size() ? prefixes[line] : std::string();
    const std::string full = prefix + texts[line];
    // Continuation rows are indented by one space per byte of the prefix.
    const std::string indent(prefix.size(), ' ');
    size_t pos = 0;
    bool first = true;
    for (;;) {
      // Each LF-separated segment of prefix plus text makes one or more rows; a CR just before the
      // LF is dropped.
      const size_t lf = full.find('\n', pos);
      std::string segment =
          full.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
      if (!segment.empty() && segment.back() == '\r') segment.pop_back();
      const std::string lead = first ? std::string() : indent;
      // Where a break may fall: never inside the prefix of the first row.
      const size_t breakFrom = first ? prefix.size() : 0;

      if (options.hScroll) {
        const std::string row = lead + segment;
        // With horizontal scrolling a segment is never broken; the row starts hScrollPos
        // characters in, a negative position counts as 0, and one past the end gives an empty row.
        rows.push_back(
            {row.substr(std::min<size_t>(size_t(std::max(0, options.hScrollPos)), row.size())),
             int(line)});
      } else {
        // Drops characters from the end until lead plus the first n fit the width; n never falls
        // below 1, so a row too wide even for one character still takes one. With 10-pixel
        // characters, width 100, no lead and a 15-character segment, n stops at 10.
        size_t n = segment.size();
        while (n > 1 && measure(lead + segment.substr(0, n)) > options.width)
          --n;
        const bool cut = n < segment.size();
        if (cut && options.wordWrap) {
          // Searches back from the cut for a break character and ends the row just after it; with
          // none found, the hard cut stays. For "abc def ghij" cut at n = 9, the space at index 7
          // gives n = 8, "abc def ".
          for (size_t i = n; i-- > breakFrom;) {
            if (kBreakCharacters.find(segment[i]) != std::string_view::npos) {
              n = i + 1;
              break;
            }
          }
        }
        rows.push_back({lead + segment.substr(0, n), int(line)});
        if (cut) {
          // segment begins at pos, so n also counts within full; the loop then takes the rest of
          // the same segment as a continuation row.
          pos += n;
          // A blank at the break is not carried into the next row.
          if (pos < full.size() && full[pos] == ' ') ++pos;
          first = false;
          continue;
        }
      }
      if (lf == std::string::npos) break;
      pos = lf + 1;
      first = false;
    }
  }
  return rows;
}

TLogWindow::TLogWindow(QWidget* parent)
    : QWidget(parent),
      vbar_(new QScrollBar(Qt::Vertical, this)),
      hbar_(new QScrollBar(Qt::Horizontal, this)) {
  resize(200, 50);
  QFont font(QStringLiteral("Courier New"));
  // The Monospace hint picks a fixed-pitch font when Courier New is absent, which suits the page
  // width reckoned in 'W' widths.
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  setAutoFillBackground(true);
  vbar_->hide();
  hbar_->hide();
  // Scrolling re-lays out without resetting positions, so the horizontal offset is read back from
  // hbar_.
  QObject::connect(vbar_, &QScrollBar::valueChanged, this, [this] { Relayout(false); });
  QObject::connect(hbar_, &QScrollBar::valueChanged, this, [this] { Relayout(false); });
}

TLogWindow::~TLogWindow() {
  CloseFile();
}

std::string TLogWindow::PrefixOf(const TLogLine& line) const {
  // Prefixes are rebuilt at each layout, so a new time format or a change to the timestamp setting
  // applies to every line kept.
  return timeStamp_ ? platform::FormatDateTime(timeFormat_, line.Time) + " " : std::string();
}

void TLogWindow::Add(std::string_view text, uint32_t color) {
  TLogLine line;
  line.Time = platform::Now();
  line.Color = color;
  // Stays set once any line carries its own colour, so paintEvent can skip colour lookups until
  // then.
  if (color != kLogDefaultColor) hasColor_ = true;
  // One line end closing the text makes no empty row, on screen or in the file.
  std::string_view plain = text;
  if (plain.ends_with("\r\n")) {
    plain.remove_suffix(2);
  } else if (plain.ends_with('\n')) {
    plain.remove_suffix(1);
  }
  // texts_ and lines_ grow and shrink together; paintEvent reaches a row's colour through the
  // shared index row.line.
  texts_.push_back(common::ExpandTabs(plain, kLogTabWidth));
  lines_.push_back(line);
  // The file receives the text with its tabs, not the expanded form.
  WriteToFile(plain, PrefixOf(line));

  // A limit of 0 or less keeps every line; with a limit of 50, the 51st line drops the oldest one
  // from both vectors.
  if (logLines_ > 0 && int(texts_.size()) > logLines_) {
    const size_t drop = texts_.size() - size_t(logLines_);
    texts_.erase(texts_.begin(), texts_.begin() + long(drop));
    lines_.erase(lines_.begin(), lines_.begin() + long(drop));
  }
  LayOutLater();
}

void TLogWindow::LayOutLater() {
  // All Adds before the event loop returns share one queued layout.
  if (layoutPending_) return;
  layoutPending_ = true;
  QTimer::singleShot(0, this, [this] { LayOutPending(); });
  update();
}

void TLogWindow::LayOutPending() const {
  // The rows are what is shown; laying them out changes nothing else.
  if (layoutPending_) const_cast<TLogWindow*>(this)->Relayout(true);
}

void TLogWindow::wheelEvent(QWheelEvent* event) {
  LayOutPending();
  // The wheel moves the rows as the scroll bar's line steps do.
  if (!vScroll_ || !vbar_->isVisible()) {
    event->ignore();
    return;
  }
  // angleDelta counts 120 per notch, so a delta of 240 gives 2 steps and 6 rows; deltas under 120
  // from fine-grained wheels give 0 and are passed on.
  const int steps = event->angleDelta().y() / kWheelStepAngle;
  if (steps == 0) {
    event->ignore();
    return;
  }
  // A positive delta moves towards older rows; setValue clamps to the range, and its valueChanged
  // signal re-lays out the rows.
  vbar_->setValue(vbar_->value() - steps * kWheelRows);
  event->accept();
}

void TLogWindow::Clear() {
  texts_.clear();
  lines_.clear();
  // The output file is not touched.
  Relayout(true);
}

void TLogWindow::WriteToFile(std::string_view text, const std::string& prefix) {
  // The file is opened only at the first write after SetOutputFile; a failed open is not retried
  // until the next SetOutputFile. Binary mode keeps the written CR LF as it is.
  if (!fileTried_ && !outputFile_.empty()) {
    fileTried_ = true;
    file_ = std::fopen(outputFile_.c_str(), "ab");
  }
  if (file_ == nullptr) return;
  const std::string indent(prefix.size(), ' ');
  size_t pos = 0;
  bool first = true;
  for (;;) {
    const size_t lf = text.find('\n', pos);
    std::string_view part =
        text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (part.ends_with('\r')) part.remove_suffix(1);
    // As on screen, the first part carries the prefix and later parts an indent of the same
    // length.
    const std::string row = (first ? prefix : indent) + std::string(part) + "\r\n";
    std::fwrite(row.data(), 1, row.size(), file_);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
    first = false;
  }
  // Flushed after every line, so the file is current if the process ends.
  std::fflush(file_);
}

void TLogWindow::CloseFile() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void TLogWindow::SetOutputFile(std::string_view fileName) {
  CloseFile();
  outputFile_ = std::string(fileName);
  fileTried_ = false;
}

void TLogWindow::SetBorderStyle(TBorderStyle style) {
  borderStyle_ = style;
  update();
}

void TLogWindow::SetLogLines(int lines) {
  // Lines beyond the new limit go at the next Add, not here.
  logLines_ = lines;
}

void TLogWindow::SetTimeStamp(bool on) {
  timeStamp_ = on;
  Relayout(true);
}

void TLogWindow::SetTimeFormat(std::string_view format) {
  timeFormat_ = std::string(format);
  Relayout(true);
}

void TLogWindow::SetHScroll(bool on) {
  hScroll_ = on;
  Relayout(true);
}

void TLogWindow::SetVScroll(bool on) {
  vScroll_ = on;
  Relayout(true);
}

void TLogWindow::SetWordWrap(bool on) {
  wordWrap_ = on;
  Relayout(true);
}

void TLogWindow::Relayout(bool resetPositions) {
  // Lines added since the last layout show the newest rows.
  resetPositions = resetPositions || layoutPending_;
  layoutPending_ = false;
  ++layouts_;
  const QFontMetrics metrics(font());
  const int rowHeight = std::max(1, metrics.height());
  const auto measure = [&metrics](std::string_view row) {
    return metrics.horizontalAdvance(ToQt(row));
  };
  std::vector<std::string> prefixes;
  prefixes.reserve(lines_.size());
  for (const TLogLine& line : lines_)
    prefixes.push_back(PrefixOf(line));

  // A scroll bar that appears or goes takes or gives room; a few passes settle it.
  for (int pass = 0; pass < 4; ++pass) {
    // Room taken by a visible bar is left out of what the rows may use.
    const int clientWidth =
        std::max(1, width() - (vbar_->isVisible() ? vbar_->sizeHint().width() : 0));
    const int clientHeight =
        std::max(1, height() - (hbar_->isVisible() ? hbar_->sizeHint().height() : 0));
    rowsPerPage_ = std::max(1, clientHeight / rowHeight);
    // The page width is counted in 'W' widths and compared with row lengths in bytes.
    columnsPerPage_ =
        std::max(1, clientWidth / std::max(1, metrics.horizontalAdvance(QLatin1Char('W'))));
    rows_ = LayoutLogRows(
        prefixes, texts_, measure,
        {clientWidth, wordWrap_, hScroll_, hScroll_ && !resetPositions ? hbar_->value() : 0});
    longestRow_ = 0;
    for (const TLogRow& row : rows_)
      longestRow_ = std::max(longestRow_, int(row.text.size()));

    bool changed = false;
    // Blocked so that setRange and setValue do not call back into Relayout through valueChanged.
    const QSignalBlocker blockV(vbar_);
    const QSignalBlocker blockH(hbar_);
    if (vScroll_) {
      // With 30 rows and 10 per page the range is 0..20, and a reset puts the value at 20, showing
      // the last 10 rows.
      const int top = std::max(0, int(rows_.size()) - rowsPerPage_);
      vbar_->setRange(0, top);
      vbar_->setPageStep(rowsPerPage_);
      if (resetPositions) vbar_->setValue(top);
      const bool show = top > 0;
      changed |= show != vbar_->isVisible();
      vbar_->setVisible(show);
    } else if (vbar_->isVisible()) {
      vbar_->hide();
      changed = true;
    }
    if (hScroll_) {
      const int right = std::max(0, longestRow_ - columnsPerPage_);
      hbar_->setRange(0, right);
      hbar_->setPageStep(columnsPerPage_);
      if (resetPositions) hbar_->setValue(0);
      const bool show = right > 0;
      changed |= show != hbar_->isVisible();
      hbar_->setVisible(show);
    } else if (hbar_->isVisible()) {
      hbar_->hide();
      changed = true;
    }
    // Ends once no bar changed visibility, after at most four passes.
    if (!changed) break;
  }
  const int barWidth = vbar_->sizeHint().width();
  const int barHeight = hbar_->sizeHint().height();
  // The bars lie along the right and bottom edges, each shortened by the other when both show.
  vbar_->setGeometry(width() - barWidth, 0, barWidth,
                     height() - (hbar_->isVisible() ? barHeight : 0));
  hbar_->setGeometry(0, height() - barHeight, width() - (vbar_->isVisible() ? barWidth : 0),
                     barHeight);
  update();
}

std::string TLogWindow::Text() const {
  LayOutPending();
  std::string text;
  // Without vertical scrolling the first rows are always the ones shown.
  const int first = vScroll_ ? vbar_->value() : 0;
  for (int i = first; i < int(rows_.size()) && i < first + rowsPerPage_; ++i) {
    // Rows are joined with LF and no trailing line end.
    if (i > first) text += '\n';
    text += rows_[size_t(i)].text;
  }
  return text;
}

void TLogWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout(true);
}

void TLogWindow::paintEvent(QPaintEvent*) {
  LayOutPending();
  QPainter painter(this);
  painter.setFont(font());
  painter.fillRect(rect(), palette().color(QPalette::Base));
  const QFontMetrics metrics(font());
  const int rowHeight = std::max(1, metrics.height());
  const int first = vScroll_ ? vbar_->value() : 0;
  int y = 0;
  for (int i = first; i < int(rows_.size()) && i < first + rowsPerPage_; ++i, y += rowHeight) {
    const TLogRow& row = rows_[size_t(i)];
    // Lines whose colour is the default get no fill and show the window's base colour.
    if (hasColor_) {
      const uint32_t color = lines_[size_t(row.line)].Color;
      if (color != kLogDefaultColor)
        painter.fillRect(0, y, width(), rowHeight, ToQColor(platform::Color(color)));
    }
    painter.setPen(palette().color(QPalette::Text));
    // drawText takes the baseline, hence the ascent below the row's top.
    painter.drawText(0, y + metrics.ascent(), ToQt(row.text));
  }
  if (borderStyle_ != bsNone) {
    // bsSingle draws a black frame and bsSunken one in the palette's dark colour, one pixel inside
    // the widget's edges.
    painter.setPen(borderStyle_ == bsSingle ? Qt::black : palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

// ---- Buttons ------------------------------------------------------------------

TColorShades ColorButtonShades(platform::Color color) {
  // Red (200, 100, 40) gives light (255, 150, 60), since 300 is capped, and dark (100, 50, 20).
  const platform::Color rgb = platform::ColorToRgb(color);
  const auto light = [](int component) { return std::min(255, component * 150 / 100); };
  const auto dark = [](int component) { return component * 50 / 100; };
  return {platform::Rgb(light(platform::GetRValue(rgb)), light(platform::GetGValue(rgb)),
                        light(platform::GetBValue(rgb))),
          platform::Rgb(dark(platform::GetRValue(rgb)), dark(platform::GetGValue(rgb)),
                        dark(platform::GetBValue(rgb)))};
}

TZQCustomButton::TZQCustomButton(QWidget* parent)
    : QWidget(parent),
      color_(platform::SysColor(platform::COLOR_BTNFACE)),
      fontColor_(platform::SysColor(platform::COLOR_BTNTEXT)) {
  resize(128, 32);
}

void TZQCustomButton::SetBevelWidth(int width) {
  bevelWidth_ = width;
  update();
}

void TZQCustomButton::SetCaption(std::string_view caption) {
  caption_ = std::string(caption);
  update();
}

void TZQCustomButton::SetColor(platform::Color color) {
  color_ = color;
  update();
}

void TZQCustomButton::SetFontColor(platform::Color color) {
  fontColor_ = color;
  update();
}

void TZQCustomButton::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts tracking a press.
  if (event->button() != Qt::LeftButton) return;
  depressed_ = true;
  tracking_ = true;
  update();
}

void TZQCustomButton::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_) return;
  // While the button is held, the face follows whether the pointer is inside, so dragging out
  // shows it raised again.
  const bool inside = rect().contains(event->position().toPoint());
  if (inside != depressed_) {
    depressed_ = inside;
    update();
  }
}

void TZQCustomButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tracking_) return;
  const bool click = depressed_;
  depressed_ = false;
  tracking_ = false;
  update();
  // OnClick fires only on a release inside, after the state is reset.
  if (click && OnClick) OnClick();
}

void TZQCustomButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintButton(painter);
}

void TZQCustomButton::PaintButton(QPainter& painter) {
  using namespace platform;
  const QColor highlight = ToQColor(SysColor(COLOR_BTNHIGHLIGHT));
  const QColor shadow = ToQColor(SysColor(COLOR_BTNSHADOW));
  const QColor face = ToQColor(SysColor(COLOR_BTNFACE));
  QRect ring = rect();
  // Each pass draws one ring of the bevel and steps one pixel inwards, stopping early on a button
  // too small for more rings.
  for (int i = 0; i < bevelWidth_ && ring.width() > 1 && ring.height() > 1; ++i) {
    const QColor topLeft = depressed_ ? shadow : highlight;
    // Raised: highlight at the top left and shadow at the bottom right. Depressed: shadow at the
    // top left, highlight on the outer bottom-right edge and face on the inner ones.
    const QColor bottomRight = !depressed_ ? shadow : i == 0 ? highlight : face;
    painter.setPen(topLeft);
    painter.drawLine(ring.topLeft(), ring.bottomLeft());
    painter.drawLine(ring.topLeft(), ring.topRight());
    painter.setPen(bottomRight);
    painter.drawLine(ring.topRight(), ring.bottomRight());
    painter.drawLine(ring.bottomLeft(), ring.bottomRight());
    // The two corners where the light and dark edges meet are set to face.
    painter.setPen(face);
    painter.drawPoint(ring.bottomLeft());
    painter.drawPoint(ring.topRight());
    ring.adjust(1, 1, -1, -1);
  }
  painter.fillRect(ring, face);
  if (OnPaintInside) {
    painter.setPen(ToQColor(SysColor(COLOR_BTNTEXT)));
    // The handler replaces the caption; cbsFocused reflects a mouse press being tracked, not
    // keyboard focus.
    OnPaintInside(painter, ring, (depressed_ ? cbsDepressed : 0) | (tracking_ ? cbsFocused : 0));
    return;
  }
  painter.setPen(ToQColor(SysColor(COLOR_BTNTEXT)));
  // A pressed caption moves right and down by the bevel width.
  painter.drawText(depressed_ ? ring.translated(bevelWidth_, bevelWidth_) : ring, Qt::AlignCenter,
                   ToQt(caption_));
}

TColorButton::TColorButton(QWidget* parent) : TZQCustomButton(parent) {}

void TColorButton::PaintButton(QPainter& painter) {
  const TColorShades shades = ColorButtonShades(color_);
  const QColor base = ToQColor(color_);
  const QColor light = ToQColor(shades.light);
  const QColor dark = ToQColor(shades.dark);
  QRect ring = rect();
  // Always a two-pixel bevel, in the shades of the button's own colour.
  for (int i = 0; i < 2 && ring.width() > 1 && ring.height() > 1; ++i) {
    painter.setPen(depressed_ ? dark : light);
    painter.drawLine(ring.topLeft(), ring.bottomLeft());
    painter.drawLine(ring.topLeft(), ring.topRight());
    painter.setPen(depressed_ ? light : dark);
    painter.drawLine(ring.topRight(), ring.bottomRight());
    painter.drawLine(ring.bottomLeft(), ring.bottomRight());
    painter.setPen(base);
    painter.drawPoint(ring.bottomLeft());
    painter.drawPoint(ring.topRight());
    ring.adjust(1, 1, -1, -1);
  }
  painter.fillRect(ring, base);
  painter.setFont(font());
  // A pressed button draws a dark copy of the caption 2 pixels right and down, then the caption
  // itself on top.
  if (depressed_) {
    painter.setPen(dark);
    painter.drawText(ring.translated(2, 2), Qt::AlignCenter, ToQt(caption_));
  }
  painter.setPen(ToQColor(fontColor_));
  painter.drawText(ring, Qt::AlignCenter, ToQt(caption_));
}

bool TLogWindow::event(QEvent* event) {
  // A query that is answered stops here and never reaches the default handling.
  if (netdata::AnswerControlInstance(event, this)) return true;
  return QWidget::event(event);
}

}  // namespace zelvix::client
