// The applet on a real X server at the sizes of small operator screens: the
// form and every dialog, each shown through its own Execute, lie on the
// screen with every text whole, the time-shift edits take Delete as X11
// delivers it, and Tab, Shift+Tab and the arrow keys do what an operator
// without a mouse expects. Each screen size runs in a child of this program on a private
// X server of that size; the child saves a picture of every window it checks.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <climits>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "applet/controls/MaskSpin.h"
#include "applet/form/ConfigFormProbe.h"
#include "autoupdate/AutoUpdate.h"
#include "support/ClosedPort.h"
#include "support/Elapsed.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace zelvix::applet {
namespace {

using Pages = TConfigFormProbe;

// Set in a child: the screen size it runs on, as "1024x700".
constexpr const char* kChildVariable = "ZELVIX_APPLET_SCREEN";
constexpr int kChildTimeoutMs = 240000;
// How long a key, a focus change or a window's activation may take to show;
// reached only when something is broken, so it is long for a busy machine.
constexpr int kKeyTimeoutMs = int(testing::ScaledMs(20000));
constexpr int kDialogGiveUpMs = 120000;

enum Page { kGeneral, kMessages, kChannels, kColors, kDisplay, kAdvanced, kPageCount };
const char* const kPageNames[] = {"general", "messages", "channels",
                                  "colors",  "display",  "advanced"};

struct ScreenSize {
  int width;
  int height;
};

std::string SizeText(const ScreenSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// ---- The parent: one private X server and one child per screen size --------

class OnScreen : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(OnScreen, FormAndDialogsFitAndKeysActAsOperatorsExpect) {
  if (std::getenv(kChildVariable)) GTEST_SKIP() << "runs the children only";
  const std::unique_ptr<testing::XServer> server =
      testing::XServer::Start(GetParam().width, GetParam().height);
  if (!server) GTEST_SKIP() << "no X server";
  testing::RunTestsOnXServer(*server, kChildVariable, SizeText(GetParam()), "OnScreenChild.*",
                             kChildTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Screens, OnScreen,
                         ::testing::Values(ScreenSize{1024, 700}, ScreenSize{1366, 768}),
                         [](const auto& info) { return "S" + SizeText(info.param); });

// ---- The child: the real widgets on the X server it was given -------------

void Settle(QWidget& window) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kKeyTimeoutMs));
  QCoreApplication::processEvents();
  window.repaint();
  QCoreApplication::processEvents();
}

QString PlainText(QString text) {
  return text.remove(QLatin1Char('&'));
}

// Every place where window hides part of itself or of a text: off the
// screen, a label smaller than its text, a button narrower than its caption,
// a tab out of its bar, a list column out of view, a memo that must scroll.
std::vector<std::string> HiddenParts(QWidget& window) {
  std::vector<std::string> faults;
  auto describe = [](const QWidget* widget, const QString& text) {
    return widget->metaObject()->className() + std::string(" \"") + PlainText(text).toStdString() +
           "\"";
  };
  const QRect screen = window.screen()->geometry();
  if (!screen.contains(window.frameGeometry())) faults.push_back("the window is off the screen");
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
    const QSize need = label->wordWrap()
                           ? QSize(label->width(), label->heightForWidth(label->width()))
                           : label->sizeHint();
    if (need.width() > label->width() || need.height() > label->height()) {
      faults.push_back(describe(label, label->text()) + " needs " + std::to_string(need.width()) +
                       "x" + std::to_string(need.height()) + " and has " +
                       std::to_string(label->width()) + "x" + std::to_string(label->height()));
    }
  }
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
    int need = button->sizeHint().width();
    if (qobject_cast<QPushButton*>(button)) {
      // The caption, the button's margin and its frame, as the style adds
      // them; the style's wider minimum is only a look.
      const QStyle* style = button->style();
      need = button->fontMetrics().horizontalAdvance(PlainText(button->text())) +
             style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
             2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    if (need > button->width()) {
      faults.push_back(describe(button, button->text()) + " needs " + std::to_string(need) +
                       " and has " + std::to_string(button->width()));
    }
  }
  for (QTabBar* bar : window.findChildren<QTabBar*>()) {
    if (!bar->isVisibleTo(&window)) continue;
    for (int i = 0; i < bar->count(); ++i) {
      if (!bar->rect().contains(bar->tabRect(i)))
        faults.push_back(describe(bar, bar->tabText(i)) + " is out of its bar");
    }
  }
  for (QTreeWidget* tree : window.findChildren<QTreeWidget*>()) {
    int width = 0;
    for (int c = 0; c < tree->columnCount(); ++c)
      width += tree->columnWidth(c);
    if (width > tree->viewport()->width())
      faults.push_back(describe(tree, tree->headerItem()->text(0)) + " hides columns");
  }
  for (QPlainTextEdit* memo : window.findChildren<QPlainTextEdit*>()) {
    if (memo->isReadOnly() && memo->isVisibleTo(&window) &&
        memo->verticalScrollBar()->maximum() > 0) {
      faults.push_back(describe(memo, memo->toPlainText()) + " must scroll");
    }
  }
  return faults;
}

class OnScreenChild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* size = std::getenv(kChildVariable);
    if (!size) GTEST_SKIP() << "runs in a child of OnScreen on its own X server";
    size_ = size;
    testing::EnsureQtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
  }
  void TearDown() override { autoupdate::FreeProcessAutoUpdate(); }

  // Checks the window as it shows now and saves its picture from the screen.
  void Check(QWidget& window, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    Settle(window);
    const std::vector<std::string> faults = HiddenParts(window);
    for (const std::string& fault : faults)
      ADD_FAILURE() << fault;
    const QRect frame = window.frameGeometry();
    const QImage image = window.screen()
                             ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                             .toImage();
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 3) {
      for (int x = 0; x < image.width() && colours.size() < 3; x += 3)
        colours.insert(image.pixel(x, y));
    }
    EXPECT_GE(colours.size(), 3u) << "blank";
    QDir().mkpath(QStringLiteral(ZELVIX_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(ZELVIX_SCREENSHOT_DIR "/applet-x11-") +
                           QString::fromStdString(size_) + QLatin1Char('-') + name +
                           QStringLiteral(".png")));
  }

  // Opens a dialog with open, checks it as name, then closes it with close.
  void CheckDialog(const QString& name, const std::function<void()>& open,
                   const std::function<void(QDialog&)>& close) {
    bool shown = false;
    testing::WhenDialogShown(
        [&](QDialog& dialog) {
          shown = true;
          Check(dialog, name);
          close(dialog);
        },
        kDialogGiveUpMs);
    open();
    EXPECT_TRUE(shown) << name.toStdString();
  }

  // Two settings files, a custom area, channels and a station list with the
  // longest texts an operator meets.
  void WriteSettings() {
    const std::string stations = dir.Write(
        "CHANNELS.xml",
        "<CHANNELS><CHANNEL ID=\"WXYZ\" NAME=\"Channel Twelve Boston Public Broadcasting\" "
        "CITY=\"South Burlington\" STATE=\"Massachusetts\" AFFILIATE=\"NBC Affiliate\"/>"
        "<CHANNEL ID=\"KABC\" NAME=\"Alpha\" CITY=\"Los Angeles\" STATE=\"CA\" "
        "AFFILIATE=\"ABC\"/></CHANNELS>");
    dir.Write("zelvix.ini",
              "[Display]\r\nArea=5\r\nRect=10,20,300,200\r\n[Client]\r\nChannels=" + stations +
                  "\r\n[Messages]\r\nCount=2\r\n[Message1]\r\nText=Hello\r\n[Message2]\r\n"
                  "Text=Bye\r\n[Channels]\r\nCount=2\r\n[Channel1]\r\nID=WXYZ\r\nChannel=12\r\n"
                  "[Channel2]\r\nID=KABC\r\nChannel=7\r\n");
    dir.Write("zelvix2.ini", "[Display]\r\nBanner=Second\r\n");
  }

  std::string size_;
  testing::TempDir dir;
  testing::ClosedPort updateServer;
  testing::ScopedEnv updateHost{"ZELVIX_UPDATE_HOST", updateServer.Host()};
};

void Select(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
}

void Answer(QDialog& dialog, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(&dialog);
  ASSERT_NE(box, nullptr);
  box->button(which)->click();
}

TEST_F(OnScreenChild, FormAndEveryDialogShowWhole) {
  WriteSettings();
  TfrmZelvixConfig form(nullptr, dir.path());
  bool shown = false;
  testing::WhenDialogShown(
      [&](QDialog&) {
        shown = true;
        for (int page = 0; page < kPageCount; ++page) {
          form.pcMain->setCurrentIndex(page);
          if (page == kChannels) Select(Pages::Channels(form).lbChannels, 0);
          Check(form, QString::fromLatin1(kPageNames[page]));
        }

        form.pcMain->setCurrentIndex(kChannels);
        CheckDialog(
            QStringLiteral("find-station"), [&] { Pages::Channels(form).btnFindStation->click(); },
            [](QDialog& dialog) { dialog.reject(); });

        form.pcMain->setCurrentIndex(kMessages);
        CheckDialog(
            QStringLiteral("message-editor"), [&] { Pages::Messages(form).btnAddNewMsg->click(); },
            [&](QDialog& dialog) {
              // Add New puts the cursor in the text: the text holds the
              // dialog's focus, whenever the window manager makes it active.
              EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QPlainTextEdit*>());
              auto* picture = dialog.findChildren<QRadioButton*>().at(1);
              picture->click();
              Check(dialog, QStringLiteral("message-editor-picture"));
              dialog.reject();
            });

        form.pcMain->setCurrentIndex(kColors);
        Select(Pages::Colors(form).lbColors, 4);
        CheckDialog(
            QStringLiteral("associations"),
            [&] { Pages::Colors(form).btnAssociatePrograms->click(); },
            [](QDialog& dialog) { dialog.reject(); });
        CheckDialog(
            QStringLiteral("font"), [&] { Pages::Colors(form).btnSetColorFont->click(); },
            [&](QDialog& dialog) {
              // Cancel asks whether to restore the defaults.
              testing::WhenDialogShown([&](QDialog& question) {
                Check(question, QStringLiteral("font-restore-question"));
                Answer(question, QMessageBox::No);
              });
              dialog.reject();
            });
        CheckDialog(
            QStringLiteral("colour"), [&] { Pages::Colors(form).btnSetColorBG->click(); },
            [&](QDialog& dialog) {
              testing::WhenDialogShown([&](QDialog& question) {
                Check(question, QStringLiteral("colour-default-question"));
                Answer(question, QMessageBox::No);
              });
              dialog.reject();
            });
        Select(Pages::Colors(form).lbColors, 6);
        CheckDialog(
            QStringLiteral("set-name"), [&] { Pages::Colors(form).btnAddNewColor->click(); },
            [](QDialog& dialog) { dialog.reject(); });

        form.pcMain->setCurrentIndex(kDisplay);
        CheckDialog(
            QStringLiteral("area-editor"), [&] { Pages::Display(form).btnSetCustomArea->click(); },
            [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });

        CheckDialog(
            QStringLiteral("tab-switch-question"),
            [&] {
              QTabBar* tabs = form.tcCfgFiles;
              QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            },
            [](QDialog& dialog) {
              for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("Cancel")) button->click();
              }
            });
        EXPECT_EQ(form.tcCfgFiles->currentIndex(), 0);
        form.reject();
      },
      kDialogGiveUpMs);
  form.Execute();
  EXPECT_TRUE(shown);
}

// Delete and Shift+Delete as the X server delivers them (Delete with the text
// U+007F), typed through the server's keyboard into both time-shift edits.
TEST_F(OnScreenChild, TimeShiftEditsTakeDeleteAndShiftDelete) {
  WriteSettings();
  TfrmZelvixConfig form(nullptr, dir.path());
  struct Row {
    const char* name;
    Page page;
    TMaskedSpinEdit* (*edit)(TfrmZelvixConfig&);
    const char* keys;      // for xdotool
    int selectionLength;   // from after "1:"
    const char* expected;  // from "1:230"
  };
  const Row rows[] = {
      {"Delete in the default shift", kGeneral,
       [](TfrmZelvixConfig& f) { return Pages::General(f).spnTimeShift; }, "Delete", 0, "1:30"},
      {"Shift+Delete cuts in the default shift", kGeneral,
       [](TfrmZelvixConfig& f) { return Pages::General(f).spnTimeShift; }, "shift+Delete", 1,
       "1:30"},
      {"Delete in the channel's shift", kChannels,
       [](TfrmZelvixConfig& f) { return Pages::Channels(f).spnChannelTimeShift; }, "Delete", 2,
       "1:0"},
      {"Shift+Delete cuts in the channel's shift", kChannels,
       [](TfrmZelvixConfig& f) { return Pages::Channels(f).spnChannelTimeShift; }, "shift+Delete",
       1, "1:30"},
  };
  bool shown = false;
  testing::WhenDialogShown(
      [&](QDialog&) {
        shown = true;
        Settle(form);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form, kKeyTimeoutMs));
        for (const Row& row : rows) {
          SCOPED_TRACE(row.name);
          form.pcMain->setCurrentIndex(row.page);
          if (row.page == kChannels) Select(Pages::Channels(form).lbChannels, 0);
          TMaskedSpinEdit* edit = row.edit(form);
          edit->setFocus();
          ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, kKeyTimeoutMs));
          edit->SetText("1:230");
          edit->setSelection(2, row.selectionLength);
          if (row.selectionLength == 0) edit->setCursorPosition(2);
          const std::string command =
              std::string("xdotool key --clearmodifiers ") + row.keys + " >/dev/null 2>&1";
          ASSERT_EQ(std::system(command.c_str()), 0);
          EXPECT_TRUE(QTest::qWaitFor([&] { return edit->Text() == row.expected; }, kKeyTimeoutMs))
              << edit->Text();
        }
        form.reject();
      },
      kDialogGiveUpMs);
  form.Execute();
  EXPECT_TRUE(shown);
}

void Keys(const std::string& keys) {
  const std::string command = "xdotool key --clearmodifiers " + keys + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << keys;
}

// The keys of the X server's keyboard as an operator without a mouse uses
// them: Tab and Shift+Tab leave the memos of the message editor and the
// associations (Ctrl+Tab types a tab), and the arrow keys select a station.
TEST_F(OnScreenChild, TabLeavesTheMemosAndArrowsSelectAStation) {
  WriteSettings();
  TfrmZelvixConfig form(nullptr, dir.path());
  struct Row {
    const char* name;
    Page page;
    int colorLine;  // selected before opening, or -1
    QPushButton* (*opener)(TfrmZelvixConfig&);
  };
  const Row rows[] = {
      {"message text", kMessages, -1,
       [](TfrmZelvixConfig& f) { return Pages::Messages(f).btnAddNewMsg; }},
      {"associations", kColors, 4,
       [](TfrmZelvixConfig& f) { return Pages::Colors(f).btnAssociatePrograms; }},
  };
  bool shown = false;
  testing::WhenDialogShown(
      [&](QDialog&) {
        shown = true;
        Settle(form);
        for (const Row& row : rows) {
          SCOPED_TRACE(row.name);
          form.pcMain->setCurrentIndex(row.page);
          if (row.colorLine >= 0) Select(Pages::Colors(form).lbColors, row.colorLine);
          bool opened = false;
          testing::WhenDialogShown(
              [&](QDialog& dialog) {
                opened = true;
                Settle(dialog);
                dialog.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kKeyTimeoutMs));
                auto* memo = dialog.findChild<QPlainTextEdit*>();
                ASSERT_NE(memo, nullptr);
                memo->clear();
                memo->setFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return memo->hasFocus(); }, kKeyTimeoutMs));
                Keys("a ctrl+Tab b");
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return memo->toPlainText() == QStringLiteral("a\tb"); }, kKeyTimeoutMs))
                    << memo->toPlainText().toStdString();
                Keys("Tab");
                EXPECT_TRUE(QTest::qWaitFor([&] { return !memo->hasFocus(); }, kKeyTimeoutMs));
                Keys("shift+Tab");
                EXPECT_TRUE(QTest::qWaitFor([&] { return memo->hasFocus(); }, kKeyTimeoutMs));
                EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\tb"));
                dialog.reject();
              },
              kDialogGiveUpMs);
          row.opener(form)->click();
          EXPECT_TRUE(opened);
        }

        // A search that hides the channel's station leaves no row selected;
        // from the search, Shift+Tab reaches the list on its first row, and Up
        // selects it where it stands.
        form.pcMain->setCurrentIndex(kChannels);
        Select(Pages::Channels(form).lbChannels, 0);
        bool searched = false;
        testing::WhenDialogShown(
            [&](QDialog& dialog) {
              searched = true;
              Settle(dialog);
              dialog.activateWindow();
              ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kKeyTimeoutMs));
              auto* search = dialog.findChild<QLineEdit*>();
              auto* list = dialog.findChild<QTreeWidget*>();
              ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }, kKeyTimeoutMs));
              Keys("K");
              ASSERT_TRUE(
                  QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, kKeyTimeoutMs));
              EXPECT_TRUE(list->selectedItems().isEmpty());
              Keys("shift+Tab Up");
              EXPECT_TRUE(
                  QTest::qWaitFor([&] { return !list->selectedItems().isEmpty(); }, kKeyTimeoutMs));
              Keys("Return");
              EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kKeyTimeoutMs));
              EXPECT_EQ(dialog.result(), QDialog::Accepted);
            },
            kDialogGiveUpMs);
        Pages::Channels(form).btnFindStation->click();
        EXPECT_TRUE(searched);
        EXPECT_EQ(Pages::Channels(form).edtChannelID->currentText(), QStringLiteral("KABC"));
        form.reject();
      },
      kDialogGiveUpMs);
  form.Execute();
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace zelvix::applet
