/*
 * Covers the log window and its helpers, the colour button and the tray icon. Row layout is tested
 * as a pure function with a one-pixel-per-character measure. The window is driven through Add,
 * resizing and scroll settings, then read back through Lines, Rows, Text and its vertical bar. The
 * colour button is checked for its shading arithmetic and for when a press becomes a click. The
 * tray icon is driven by emitting the shell's activation signals straight at its QSystemTrayIcon.
 */
#include "client/controls/AddCtrls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "support/GuiApp.h"
#include "support/TempDir.h"

namespace zelvix::client {
namespace {

// Keeps only the text of each row, so whole layouts compare as plain string vectors.
std::vector<std::string> RowTexts(const std::vector<TLogRow>& rows) {
  std::vector<std::string> texts;
  for (const TLogRow& row : rows)
    texts.push_back(row.text);
  return texts;
}

TEST(LayoutLogRows, CutsLinesIntoRowsThatFit) {
  // One pixel per character, ten pixels wide.
  const auto measure = [](std::string_view row) { return int(row.size()); };
  // Options are brace-initialised in order. Going by the row names, the first value is the width
  // in pixels and a second value of false turns word wrap off.
  struct Row {
    const char* name;
    std::string prefix, text;
    TLogLayoutOptions options;
    std::vector<std::string> rows;
  } rows[] = {
      {"fits", "", "short", {10}, {"short"}},
      {"word wrap breaks after the last blank that fits",
       "",
       "alpha beta gamma",
       {10},
       {"alpha ", "beta gamma"}},
      {"the blank at a hard cut is not carried",
       "",
       "abcdefghij klm",
       {10, false},
       {"abcdefghij", "klm"}},
      {"without word wrap the row is cut where it ends",
       "",
       "alpha beta gamma",
       {10, false},
       {"alpha beta", "gamma"}},
      {"other break characters", "", "a/b/c/d/e/f/g", {5}, {"a/b/", "c/d/", "e/f/g"}},
      {"LF always ends a row", "", "one\ntwo", {10}, {"one", "two"}},
      {"continuations are indented by the prefix",
       "12:00 ",
       "alpha beta",
       {10},
       {"12:00 alph", "      a ", "      beta"}},
      {"a break inside the prefix is not used",
       "1 2 ",
       "abcdefghij",
       {8},
       {"1 2 abcd", "    efgh", "    ij"}},
      {"at least one character per row", "", "abc", {0}, {"a", "b", "c"}},
      {"horizontal scrolling never breaks",
       "",
       "alpha beta gamma",
       {10, true, true, 6},
       {"beta gamma"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Worked case: the prefix "12:00 " takes 6 of the 10 pixels, so the first row holds "alph".
    // Each continuation repeats 6 blanks, giving "      a " (the blank after "alpha" kept) and
    // then "      beta".
    EXPECT_EQ(RowTexts(LayoutLogRows({row.prefix}, {row.text}, measure, row.options)), row.rows);
  }
}

class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }
};

TEST_F(LogWindowTest, KeepsTheNewestLinesAndShowsThemAtTheBottom) {
  TLogWindow log;
  log.resize(400, 100);
  log.SetTimeStamp(false);
  log.SetWordWrap(false);
  log.SetVScroll(true);
  for (int i = 1; i <= 60; ++i)
    log.Add("line " + std::to_string(i));
  ASSERT_EQ(log.Lines().size(), 50u);
  EXPECT_EQ(log.Lines().front(), "line 11");
  const std::string text = log.Text();
  EXPECT_TRUE(text.ends_with("line 59\nline 60")) << text;
  // Text() holds only what a 100-pixel-high window shows, so the oldest kept line is already
  // scrolled out of view.
  EXPECT_EQ(text.find("line 11\n"), std::string::npos) << "the oldest rows are scrolled away";
  // The bar at its maximum means the newest rows sit at the bottom of the view.
  EXPECT_EQ(log.VerticalBar()->value(), log.VerticalBar()->maximum());

  log.Add("tab\tstop");
  // The tab becomes blanks up to column 8: "tab" plus five blanks.
  EXPECT_EQ(log.Lines().back(), "tab     stop");
}

// Lines added between two turns of the event loop are laid out once, when
// they are looked at: each layout measures every row kept, and an answer of
// 200,000 channels not asked for (a line each) held the client's window for
// seven minutes when every line was laid out on its own.
TEST_F(LogWindowTest, LinesAddedInOneTurnAreLaidOutOnce) {
  TLogWindow log;
  log.resize(400, 100);
  log.SetTimeStamp(false);
  log.SetVScroll(true);
  // The counter is read before adding, since the window may already have laid out once on
  // creation.
  const int before = log.Layouts();
  for (int i = 1; i <= 1000; ++i)
    log.Add("line " + std::to_string(i));
  const std::string text = log.Text();
  EXPECT_TRUE(text.ends_with("line 999\nline 1000")) << text;
  EXPECT_EQ(log.VerticalBar()->value(), log.VerticalBar()->maximum());
  EXPECT_EQ(log.Rows().back().text, "line 1000");
  // A thousand adds and the reads that follow them may cost at most one layout.
  EXPECT_LE(log.Layouts() - before, 1);
}

TEST_F(LogWindowTest, ALineEndClosingATextMakesNoEmptyRow) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
  };
  const Row rows[] = {
      {"CR LF", "abc\r\n", {"abc"}},
      {"LF", "abc\n", {"abc"}},
      {"only the last line end goes", "abc\n\n", {"abc", ""}},
      {"a line end inside still breaks", "ab\ncd\r\n", {"ab", "cd"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLogWindow log;
    log.resize(400, 200);
    log.SetTimeStamp(false);
    log.Add(row.text);
    EXPECT_EQ(RowTexts(log.Rows()), row.rows);
  }
}

TEST_F(LogWindowTest, TheWheelScrollsTheRows) {
  TLogWindow log;
  log.resize(400, 100);
  log.SetTimeStamp(false);
  log.SetVScroll(true);
  log.show();
  for (int i = 1; i <= 50; ++i)
    log.Add("line " + std::to_string(i));
  QScrollBar* bar = log.VerticalBar();
  const int bottom = bar->value();
  // The bar must be more than three rows from the top, so the first notch has room to move a full
  // three rows.
  ASSERT_GT(bottom, 3);
  const QPointF at(10, 10);
  auto wheel = [&](int angle) {
    QWheelEvent event(at, log.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&log, &event);
  };
  wheel(120);
  EXPECT_EQ(bar->value(), bottom - 3);
  EXPECT_TRUE(log.Text().ends_with("line 47")) << log.Text();
  wheel(-240);
  EXPECT_EQ(bar->value(), bottom);
}

TEST_F(LogWindowTest, CopiesLinesToTheOutputFileWithTheirPrefix) {
  testing::TempDir dir;
  TLogWindow log;
  log.SetTimeFormat("hh:nn");
  log.SetOutputFile(dir.path() + "client.log");
  log.Add("first\r\n");
  log.Add("two\nrows");
  const std::string text = dir.Read("client.log");
  // "hh:nn " is six characters: continuation rows are indented by six.
  ASSERT_EQ(text.size(), std::string("00:00 first\r\n00:00 two\r\n      rows\r\n").size()) << text;
  // Skipping the five characters of "hh:nn" reaches the blank and the first line, whose CR LF was
  // kept as a single line end.
  EXPECT_EQ(text.substr(5, 8), " first\r\n");
  // The last 12 characters are the 6-blank indent, "rows" and CR LF (6 + 4 + 2).
  EXPECT_EQ(text.substr(text.size() - 12), "      rows\r\n");

  log.SetOutputFile(dir.path() + "missing/folder/x.log");  // cannot be opened: still shown
  log.Add("shown");
  // A failed output file does not stop the line from being logged.
  EXPECT_EQ(log.Lines().back(), "shown");
}

// Light adds half of each channel and dark removes half: 128 becomes 192 and 64. In the capped
// row, 200 + 100 would be 300 and stops at 255, while 100 and 10 become 150 and 15 light and 50
// and 5 dark.
TEST(ColorButtonShades, LightensByHalfAndDarkensByHalf) {
  struct Row {
    const char* name;
    platform::Color color, light, dark;
  } rows[] = {
      {"green", platform::Rgb(0, 128, 0), platform::Rgb(0, 192, 0), platform::Rgb(0, 64, 0)},
      {"capped", platform::Rgb(200, 100, 10), platform::Rgb(255, 150, 15),
       platform::Rgb(100, 50, 5)},
      {"system colour resolved", platform::SysColor(platform::COLOR_BTNFACE),
       platform::Rgb(255, 255, 255), platform::Rgb(120, 120, 120)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TColorShades shades = ColorButtonShades(row.color);
    EXPECT_EQ(shades.light, row.light);
    EXPECT_EQ(shades.dark, row.dark);
  }
}

TEST(ColorButton, ClicksOnlyWhenReleasedInside) {
  testing::EnsureQtApplication();
  TColorButton button;
  button.SetCaption("Now");
  button.show();
  int clicks = 0;
  button.OnClick = [&] { ++clicks; };
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  QTest::mousePress(&button, Qt::LeftButton);
  EXPECT_TRUE(button.Depressed());
  // A move to (500, 500) with the left button held goes outside the button, which must release its
  // pressed look.
  QMouseEvent away(QEvent::MouseMove, QPointF(500, 500), button.mapToGlobal(QPointF(500, 500)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&button, &away);
  EXPECT_FALSE(button.Depressed());
  // A release outside adds no click, so the count stays at the one from the first click.
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(500, 500));
  EXPECT_EQ(clicks, 1);
}

TEST(TrayIcon, HidesAndShowsItsForm) {
  testing::EnsureQtApplication();
  QWidget form;
  form.show();
  TMyTrayIcon tray(&form);
  // An 80-character tip is cut to kMaxTrayTipLength.
  tray.SetToolTip(std::string(80, 'x'));
  EXPECT_EQ(tray.ToolTip().size(), size_t(kMaxTrayTipLength));

  tray.SetAppMinimize(true);
  tray.SetAppVisible(false);
  tray.SetActive(true);
  // Where no tray exists the form is minimised rather than hidden, so it can still be reached.
  if (TMyTrayIcon::TrayAvailable()) {
    EXPECT_FALSE(form.isVisible());
  } else {
    EXPECT_TRUE(form.isMinimized()) << "without a tray the form must stay reachable";
  }
  tray.SetAppVisible(true);
  tray.SetAppMinimize(false);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(tray.Active()) << "the icon stays in the tray";
}

// A double click on the icon is one double click: the click that begins it
// fires nothing of its own. A lone click fires its click once it cannot be
// the start of a double click any more.
TEST(TrayIcon, ADoubleClickFiresOnlyTheDoubleClick) {
  testing::EnsureQtApplication();
  QWidget form;
  TMyTrayIcon tray(&form);
  int clicks = 0;
  int doubleClicks = 0;
  tray.OnClick = [&] { ++clicks; };
  tray.OnDblClick = [&] { ++doubleClicks; };
  tray.SetActive(true);
  QSystemTrayIcon* icon = tray.ShellIcon();
  ASSERT_NE(icon, nullptr);
  // As the shell reports a double click: a press, then the second press.
  emit icon->activated(QSystemTrayIcon::Trigger);
  emit icon->activated(QSystemTrayIcon::Trigger);
  emit icon->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(doubleClicks, 1);
  // A lone click later: its click comes after any the double click left.
  emit icon->activated(QSystemTrayIcon::Trigger);
  QElapsedTimer patience;
  patience.start();
  // The lone click fires only after a delay, so the loop pumps events in 50 ms waits for up to 30
  // seconds until it arrives.
  while (clicks == 0 && patience.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(clicks, 1);
  // Exactly one click means the two Triggers before the double click never fired.
  EXPECT_EQ(doubleClicks, 1);
}

}  // namespace
}  // namespace zelvix::client
