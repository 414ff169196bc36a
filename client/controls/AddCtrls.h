// The client's own controls: the notification-area icon that hides and
// shows the program, the scrolling log window, and the flat bevelled
// buttons (system colours, or shades of their own colour).
//
// The log's row layout and the colour button's shades are pure functions, so
// that they are checked without painting.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas/Color.h"
#include "platform/time/Clock.h"

class QMenu;
class QScrollBar;
class QSystemTrayIcon;
class QTimer;

namespace zelvix::client {

// ---- Tray icon ----------------------------------------------------------------

// The tooltip is cut to what the shell's record holds.
inline constexpr int kMaxTrayTipLength = 62;

class TMyTrayIcon : public QObject {
 public:
  // owner: the form that the icon hides and shows (not owned).
  explicit TMyTrayIcon(QWidget* owner);
  ~TMyTrayIcon() override;

  bool Active() const { return active_; }
  void SetActive(bool active);
  bool AppMinimize() const { return appMinimize_; }
  void SetAppMinimize(bool on) { appMinimize_ = on; }
  bool AppVisible() const { return appVisible_; }
  void SetAppVisible(bool visible);
  // The notification area ended: an application hidden in it comes back
  // minimised, as it is put away where there is none, so that it can be
  // found again.
  void AreaGone();
  void SetIcon(const QIcon& icon);
  std::string ToolTip() const { return toolTip_; }
  void SetToolTip(std::string_view tip);
  void SetPopupMenu(QMenu* menu);  // not owned

  // A click fires OnClick once the double-click time has passed without a
  // second click; a double click fires OnDblClick alone.
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void(int x, int y)> OnRightClick;

  // Whether the desktop has a notification area; without one, hiding the
  // program only minimises it, so that it can still be found.
  static bool TrayAvailable();
  // The shown icon (null while inactive); for tests.
  QSystemTrayIcon* ShellIcon() const { return icon_.get(); }

 private:
  QWidget* owner_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  // A click waiting to learn whether it begins a double click.
  QTimer* pendingClick_;
  QIcon image_;
  QPointer<QMenu> menu_;
  std::string toolTip_;
  bool active_ = false;
  bool appMinimize_ = false;
  bool appVisible_ = true;
};

// ---- Log window -----------------------------------------------------------------

// A line's colour that means "the control's own".
inline constexpr uint32_t kLogDefaultColor = 0x1FFFFFFF;
inline constexpr int kLogTabWidth = 8;

struct TLogLine {
  platform::TDateTime Time = 0;
  uint32_t Color = kLogDefaultColor;
};

// One display row: its text and the line it belongs to.
struct TLogRow {
  std::string text;
  int line = 0;
  bool operator==(const TLogRow&) const = default;
};

// How lines become rows: prefix + text cut to rows whose measure fits width
// (at least one character each); with wordWrap a cut row ends after the last
// break character behind the prefix; continuation rows are indented by the
// prefix's length; a LF always ends a row. With hScroll rows are never
// broken and start at column hScrollPos.
struct TLogLayoutOptions {
  int width = 0;
  bool wordWrap = true;
  bool hScroll = false;
  int hScrollPos = 0;
};
std::vector<TLogRow> LayoutLogRows(const std::vector<std::string>& prefixes,
                                   const std::vector<std::string>& texts,
                                   const std::function<int(std::string_view)>& measure,
                                   const TLogLayoutOptions& options);

class TLogWindow : public QWidget {
 public:
  enum TBorderStyle { bsNone, bsSingle, bsSunken };

  explicit TLogWindow(QWidget* parent = nullptr);
  ~TLogWindow() override;

  // Appends a line (tabs expanded), writes it to the output file when one is
  // set, drops the oldest beyond LogLines and shows the newest rows.
  void Add(std::string_view text, uint32_t color = kLogDefaultColor);
  void Clear();

  void SetBorderStyle(TBorderStyle style);
  int LogLines() const { return logLines_; }
  void SetLogLines(int lines);
  bool TimeStamp() const { return timeStamp_; }
  void SetTimeStamp(bool on);
  void SetTimeFormat(std::string_view format);
  // The next Add appends to this file.
  void SetOutputFile(std::string_view fileName);
  void SetHScroll(bool on);
  void SetVScroll(bool on);
  void SetWordWrap(bool on);

  // The lines held (expanded texts) and the visible rows joined by LF.
  const std::vector<std::string>& Lines() const { return texts_; }
  std::string Text() const;
  const std::vector<TLogRow>& Rows() const {
    LayOutPending();
    return rows_;
  }
  QScrollBar* VerticalBar() const {
    LayOutPending();
    return vbar_;
  }
  // How often the rows were laid out.
  int Layouts() const { return layouts_; }

 protected:
  // Answers the control query with the log window.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  std::string PrefixOf(const TLogLine& line) const;
  void Relayout(bool resetPositions);
  // Lines added are laid out at the next turn of the event loop, or when the
  // rows are looked at first: each layout measures every row kept, and many
  // lines may come between two turns.
  void LayOutLater();
  void LayOutPending() const;
  void WriteToFile(std::string_view text, const std::string& prefix);
  void CloseFile();

  std::vector<std::string> texts_;
  std::vector<TLogLine> lines_;
  std::vector<TLogRow> rows_;
  QScrollBar* vbar_;
  QScrollBar* hbar_;
  TBorderStyle borderStyle_ = bsNone;
  int logLines_ = 50;
  bool timeStamp_ = true;
  std::string timeFormat_ = "yyyy/mm/dd hh:nn:ss";
  std::string outputFile_;
  bool fileTried_ = false;
  FILE* file_ = nullptr;
  bool hScroll_ = false;
  bool vScroll_ = false;
  bool wordWrap_ = true;
  bool hasColor_ = false;
  int longestRow_ = 0;
  int rowsPerPage_ = 1;
  int columnsPerPage_ = 1;
  int layouts_ = 0;
  bool layoutPending_ = false;
};

// ---- Buttons ------------------------------------------------------------------

enum TZQCustomButtonStateFlag { cbsDepressed = 1, cbsFocused = 2 };
using TZQCustomButtonState = int;  // a set of the flags above

class TZQCustomButton : public QWidget {
 public:
  explicit TZQCustomButton(QWidget* parent = nullptr);

  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int width);
  std::string Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  platform::Color ButtonColor() const { return color_; }
  void SetColor(platform::Color color);
  void SetFontColor(platform::Color color);
  bool Depressed() const { return depressed_; }

  std::function<void()> OnClick;
  std::function<void(QPainter& painter, const QRect& bounds, TZQCustomButtonState state)>
      OnPaintInside;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  virtual void PaintButton(QPainter& painter);

  std::string caption_;
  platform::Color color_;
  platform::Color fontColor_;
  int bevelWidth_ = 2;
  bool depressed_ = false;
  bool tracking_ = false;
};

// The colour button's bevel: each component x 150 % capped at 255 (light)
// and x 50 % (dark).
struct TColorShades {
  platform::Color light;
  platform::Color dark;
};
TColorShades ColorButtonShades(platform::Color color);

class TColorButton : public TZQCustomButton {
 public:
  explicit TColorButton(QWidget* parent = nullptr);

 protected:
  void PaintButton(QPainter& painter) override;
};

}  // namespace zelvix::client
