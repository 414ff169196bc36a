/*
 * Drives the configuration dialog through its widgets over a temporary settings folder and checks
 * what it writes. Each test opens a form on a folder, acts on the pages, and compares the saved
 * file with a golden fixture or reads keys back. The colour, font, station, association,
 * backup-file, ask and tell dialogs are replaced through the form's hooks, so no real box blocks a
 * test. The ConfigForm fixture collects every told message in order and points the form's update
 * check at a closed loopback port; TearDown frees the process's auto-updater that each form
 * starts. FormUpdate creates that auto-updater itself before the form, so the form uses its table
 * of answers.
 */
#include "applet/form/fZelvixConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "applet/controls/FormText.h"
#include "applet/controls/MaskSpin.h"
#include "applet/dialogs/fZelvixAssociations.h"
#include "applet/dialogs/fZelvixMsg.h"
#include "applet/form/ConfigFormProbe.h"
#include "applet/pages/EntryDelegate.h"
#include "applet/rect/fRect.h"
#include "applet/stations/fFindStation.h"
#include "autoupdate/AutoUpdate.h"
#include "support/ClosedPort.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

using Pages = TConfigFormProbe;
using testing::TempDir;

// Reads in binary so the CRLF line ends of the fixtures reach the comparison unchanged; a fixture
// that cannot be opened raises nothing here, and the byte comparison that follows fails instead.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ZELVIX_APPLET_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares the bytes and the modification time together, so a rewrite with identical bytes still
// counts as a change.
struct FileStamp {
  std::string bytes;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A failed stat is only an EXPECT, so the test goes on with a zero time; the time is in
// nanoseconds, e.g. 2 s and 5 ns give 2'000'000'005.
FileStamp Stamp(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return {text.str(), int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// A form over a fixture folder that records what it tells instead of showing
// message boxes.
class ConfigForm : public ::testing::Test {
 protected:
  // Any widget needs the application object, so it is made before a test builds a form.
  void SetUp() override { testing::EnsureQtApplication(); }
  // Every form starts the process's update check; it ends with the test.
  void TearDown() override { autoupdate::FreeProcessAutoUpdate(); }

  // The form reads the settings files of the test's folder; every text it would show in a message
  // box lands in told instead, which tests then count and match.
  std::unique_ptr<TfrmZelvixConfig> Open() {
    auto form = std::make_unique<TfrmZelvixConfig>(nullptr, dir.path());
    form->SetTell([this](const QString&, const QString& text) { told.push_back(text); });
    form->LoadConfig();
    form->show();
    return form;
  }

  // Takes the first button box of the form and clicks the standard button there, the way the
  // operator ends the dialog.
  static void Press(TfrmZelvixConfig& form, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(form.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
  }

  // A station list of "KBBB" (Bee) and "KAAA" (Ay), in that order, and a
  // settings file naming it with one channel of the given keys.
  void WriteStationsAndChannel(const std::string& channelKeys) {
    // Write returns the full path, and the settings file names the station list by that path.
    const std::string stations =
        dir.Write("CHANNELS.xml",
                  "<CHANNELS><CHANNEL ID=\"KBBB\" NAME=\"Bee\"/><CHANNEL ID=\"KAAA\" "
                  "NAME=\"Ay\"/></CHANNELS>");
    // The channel keys follow the [Channel1] header directly, so each test chooses that channel's
    // identifier and name.
    dir.Write("zelvix.ini", "[Client]\r\nChannels=" + stations +
                                "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\n" + channelKeys);
  }

  // Each test has a folder of its own, removed with the fixture.
  TempDir dir;
  // Filled in order by the Tell hook that Open installs.
  std::vector<QString> told;
  // The update check of a form fails at once on loopback.
  testing::ClosedPort updateServer;
  // The form's update check reads the host from this variable while the fixture exists.
  testing::ScopedEnv updateHost{"ZELVIX_UPDATE_HOST", updateServer.Host()};
};

// With one settings file the tab row stays hidden; OK on an untouched form must reproduce
// ok_golden.ini byte for byte and tell nothing.
TEST_F(ConfigForm, OkWithoutEditsGivesTheGoldenFile) {
  const std::string path = dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  auto form = Open();
  EXPECT_TRUE(form->tcCfgFiles->isHidden());
  EXPECT_EQ(form->windowTitle(), QString::fromStdString("Zelvix Configuration - [" + path + "]"));
  EXPECT_EQ(Pages::General(*form).edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Pages::General(*form).chkFillBlockWithDots->isChecked());  // ShortTextOption=2
  Press(*form, QDialogButtonBox::Ok);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(dir.Read("zelvix.ini"), ReadFixture("ok_golden.ini"));
  EXPECT_TRUE(told.empty());
}

// A typed edit followed by Cancel leaves the file's bytes and time, so the file was not even
// rewritten.
TEST_F(ConfigForm, CancelLeavesBytesAndTime) {
  const std::string path = dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  const FileStamp before = Stamp(path);
  auto form = Open();
  QTest::keyClicks(Pages::General(*form).edtBanner, "Changed");
  Press(*form, QDialogButtonBox::Cancel);
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(Stamp(path), before);
}

// Shifts are stored in minutes and shown as h:mm: -90 shows "-1:30", Up adds 30 to give -60
// ("-1:00"); the channel's 45 shows "0:45", one step down gives 15 ("0:15").
TEST_F(ConfigForm, TimeShiftsShowHoursAndStepByHalfHours) {
  dir.Write("zelvix.ini",
            "[Time]\r\nShift=-90\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=WXYZ\r\n"
            "Channel=12\r\nShift=45\r\n");
  auto form = Open();
  EXPECT_EQ(Pages::General(*form).spnTimeShift->Text(), "-1:30");
  QTest::keyClick(Pages::General(*form).spnTimeShift, Qt::Key_Up);
  EXPECT_EQ(Pages::General(*form).spnTimeShift->Text(), "-1:00");
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  EXPECT_EQ(Pages::Channels(*form).spnChannelTimeShift->Text(), "0:45");
  Pages::Channels(*form).spnChannelTimeShift->Button()->DownButton()->click();
  EXPECT_EQ(Pages::Channels(*form).spnChannelTimeShift->Text(), "0:15");
  // The spin's change reaches the model at once, before OK.
  EXPECT_EQ(form->Model().Values().channels[0].shift, 15);
  Press(*form, QDialogButtonBox::Ok);
  const std::string saved = dir.Read("zelvix.ini");
  EXPECT_NE(saved.find("[Time]\r\nShift=-60\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Shift=15\r\n"), std::string::npos) << saved;
}

// Without a settings file OK writes the defaults, which new_file.ini holds.
TEST_F(ConfigForm, WithoutSettingsFileOkCreatesOne) {
  auto form = Open();
  EXPECT_TRUE(form->tcCfgFiles->isHidden());
  Press(*form, QDialogButtonBox::Ok);
  EXPECT_EQ(dir.Read("zelvix.ini"), ReadFixture("new_file.ini"));
}

// Each edit below touches a different page so that form_edited.ini checks them all in one save.
TEST_F(ConfigForm, ScriptedEditsGiveTheExpectedFile) {
  dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  auto form = Open();
  Pages::General(*form).edtBanner->clear();
  QTest::keyClicks(Pages::General(*form).edtBanner, "Tonight on TV");
  Pages::General(*form).spnTimeShift->clear();
  QTest::keyClicks(Pages::General(*form).spnTimeShift, "-1:30");
  // The custom-area button shows only for the custom area, so the half-top choice hides it.
  Pages::Display(*form).cbDisplayArea->setCurrentIndex(common::kAreaHalfTop);
  EXPECT_TRUE(Pages::Display(*form).btnSetCustomArea->isHidden());
  Pages::Advanced(*form).cbPriorityClass->setCurrentIndex(3);  // "High Class"
  // Channels: add one, give it an id, remove the first, move the new one up.
  QTest::mouseClick(Pages::Channels(*form).btnAddChannel, Qt::LeftButton);
  // The number the form proposes for a new channel is part of the expected file.
  EXPECT_EQ(Pages::Channels(*form).edtChannel->text(), QStringLiteral("11"));
  Pages::Channels(*form).edtChannelID->setEditText(QStringLiteral("KNEW"));
  Pages::Channels(*form).cbChannelLayout->setCurrentIndex(3);
  Pages::Channels(*form).chkChannelBox->setChecked(false);
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  QTest::mouseClick(Pages::Channels(*form).btnRemoveChnl, Qt::LeftButton);
  Pages::Channels(*form).lbChannels->setCurrentRow(1);
  QTest::mouseClick(Pages::Channels(*form).btnMoveUp, Qt::LeftButton);
  // Moving a channel by hand turns automatic sorting off, which keeps the order made here in the
  // saved file.
  EXPECT_FALSE(Pages::Channels(*form).chkAutoSortChannels->isChecked());
  ASSERT_EQ(Pages::Channels(*form).lbChannels->count(), 2);
  // A list line shows the number, the identifier in brackets, the name and a bracketed part.
  EXPECT_EQ(Pages::Channels(*form).lbChannels->item(0)->text(),
            QStringLiteral("#11 [KNEW] New Channel ()"));
  // Messages: remove the first.
  Pages::Messages(*form).lbMessages->setCurrentRow(0);
  QTest::mouseClick(Pages::Messages(*form).btnRemoveMsg, Qt::LeftButton);
  // Colours: notes off for "Movies".
  Pages::Colors(*form).lbColors->setCurrentRow(5);
  QTest::mouseClick(Pages::Colors(*form).chkShowNotes, Qt::LeftButton);
  Press(*form, QDialogButtonBox::Ok);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(dir.Read("zelvix.ini"), ReadFixture("form_edited.ini"));
}

// Runs act on the next modal dialog once it shows.
void WhenModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return WhenModal(act);
    act(modal);
  });
}

TEST_F(ConfigForm, ScriptedEditsThroughTheDialogsGiveTheExpectedFile) {
  dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  auto form = Open();
  // The fixture's area is the custom one, so the button shows.
  EXPECT_FALSE(Pages::Display(*form).btnSetCustomArea->isHidden());
  // The custom rectangle: drag the bottom-right handle of 10,20,300,200.
  WhenModal([](QWidget* modal) {
    auto* editor = qobject_cast<TfrmRectangle*>(modal);
    ASSERT_NE(editor, nullptr);
    // Pressing just inside the rectangle's bottom-right corner grabs its handle; moving to 410,260
    // enlarges it, and Return accepts the dialog.
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, QPoint(299, 199));
    QTest::mouseMove(editor, QPoint(410, 260));
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, QPoint(410, 260));
    QTest::keyClick(editor, Qt::Key_Return);
  });
  QTest::mouseClick(Pages::Display(*form).btnSetCustomArea, Qt::LeftButton);
  // A message of two lines, joined on OK.
  WhenModal([](QWidget* modal) {
    auto* editor = qobject_cast<TfrmZelvixMessage*>(modal);
    ASSERT_NE(editor, nullptr);
    editor->memo->setPlainText(QStringLiteral("Late news\nat eleven"));
    // Accepting directly skips the dialog's buttons; the two lines of the memo become one message.
    editor->accept();
  });
  QTest::mouseClick(Pages::Messages(*form).btnAddNewMsg, Qt::LeftButton);
  // A channel numbered 2, sorted before 9 and 10 on save.
  QTest::mouseClick(Pages::Channels(*form).btnAddChannel, Qt::LeftButton);
  Pages::Channels(*form).edtChannel->setText(QStringLiteral("2"));
  Pages::Channels(*form).edtChannelID->setEditText(QStringLiteral("KTWO"));
  // Colours, a font and associations.
  form->ChooseColor = [](int32_t) { return std::optional<int32_t>(common::RGBColor(10, 20, 30)); };
  form->ChooseFont = [](const TFontChoice&) {
    return std::optional<TFontChoice>(
        TFontChoice{"Times New Roman", common::kFontStyleItalic, 255});
  };
  Pages::Colors(*form).EditAssociations = [](const std::vector<std::string>&) {
    // The empty line is part of the scripted answer, so the saved file shows how the form stores
    // it.
    return std::optional<std::vector<std::string>>({"*Baseball*", "", "World Series"});
  };
  // Uses the colour hook above for the channel's background.
  QTest::mouseClick(Pages::Channels(*form).btnSetChnlBG, Qt::LeftButton);
  Pages::Messages(*form).lbMessages->setCurrentRow(1);
  QTest::mouseClick(Pages::Messages(*form).btnSetMsgFont, Qt::LeftButton);
  Pages::Colors(*form).lbColors->setCurrentRow(6);  // Sports
  QTest::mouseClick(Pages::Colors(*form).btnAssociatePrograms, Qt::LeftButton);
  // The outline of the entry selected at 892, through the same colour hook.
  QTest::mouseClick(Pages::Colors(*form).btnSetColorOutline, Qt::LeftButton);
  Press(*form, QDialogButtonBox::Ok);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(dir.Read("zelvix.ini"), ReadFixture("form_dialogs.ini"));
}

// The error names the folder as the operator knows it, an accent included.
TEST_F(ConfigForm, FailedSaveKeepsTheDialogOpenAndTheFile) {
  // The folder's name on disk is UTF-8.
  const std::string folder = dir.Make("ro-caf\xC3\xA9/");  // UTF-8 on disk
  TempDir unused;
  const std::string path = dir.Write("ro-caf\xC3\xA9/zelvix.ini", ReadFixture("fixture.ini"));
  // The form gets the folder's name with é as the single byte E9, not the UTF-8 bytes it was made
  // with; it still loads the file (the banner becomes "Welcome more") and names the folder in
  // UTF-8 in its error.
  auto form = std::make_unique<TfrmZelvixConfig>(nullptr, dir.path() + "ro-caf\xE9/");
  form->SetTell([this](const QString&, const QString& text) { told.push_back(text); });
  form->LoadConfig();
  form->show();
  QTest::keyClicks(Pages::General(*form).edtBanner, " more");
  // Root writes into read-only folders: a file that became a folder fails
  // the same way for everyone.
  const FileStamp before = Stamp(path);
  // Without write permission on the folder the save cannot put a new file there.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // For root chmod does not stop the write, so the file is moved aside and a folder of the same
  // name takes its place.
  const bool root = ::geteuid() == 0;
  if (root) {
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(std::rename(path.c_str(), (path + ".kept").c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  }
  Press(*form, QDialogButtonBox::Ok);
  // A failed save keeps the dialog open with its edits and tells exactly one message.
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].startsWith(QStringLiteral("The settings could not be saved")));
  EXPECT_TRUE(told[0].contains(QString::fromUtf8("ro-caf\xC3\xA9/zelvix.ini")))
      << told[0].toStdString();
  EXPECT_EQ(Pages::General(*form).edtBanner->text(), QStringLiteral("Welcome more"));
  // The file and the folder's mode are put back before the stamp comparison, which then proves
  // that the failed save changed nothing.
  if (root) {
    ::rmdir(path.c_str());
    std::rename((path + ".kept").c_str(), path.c_str());
  }
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(Stamp(path), before);
  // Closes the dialog still open after the failed save.
  form->reject();
}

// Whatever became of the file while the form was open, OK leaves it holding
// every value the form shows, keeps the keys of the other programs as they
// are now, and says what happened.
TEST_F(ConfigForm, OkWritesWhatTheFormShowsIntoTheFileAsItIsNow) {
  const std::string kReplacement =
      "[Display]\r\nBanner=Other\r\n[Database]\r\nPath=/elsewhere\r\n[Channels]\r\n"
      "Count=1\r\n[Channel1]\r\nID=ONLY\r\n";
  // Each row combines whether the file shown is reached through a tab with whether it is removed
  // or replaced.
  struct Row {
    const char* name;
    bool switchTabs;   // show the second file first, as the operator does by a tab
    bool removeIt;     // else replaced by kReplacement
    const char* told;  // the start of what the operator is told
  } rows[] = {
      {"removed", false, true, "The settings file was removed while it was open here."},
      {"replaced", false, false, "The settings file was changed by another program"},
      {"removed after a tab switch", true, true,
       "The settings file was removed while it was open here."},
      {"replaced after a tab switch", true, false,
       "The settings file was changed by another program"},
  };
  // Each row gets its own folder and form, so nothing of an earlier row is seen.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir folder;
    told.clear();
    // With switchTabs this file keeps "first" and the fixture goes into zelvix2.ini; otherwise the
    // next line overwrites it with the fixture.
    folder.Write("zelvix.ini", "[Display]\r\nBanner=first\r\n");
    if (row.switchTabs) folder.Write("zelvix2.ini", ReadFixture("fixture.ini"));
    const std::string path = row.switchTabs
                                 ? folder.path() + "zelvix2.ini"
                                 : folder.Write("zelvix.ini", ReadFixture("fixture.ini"));
    auto form = std::make_unique<TfrmZelvixConfig>(nullptr, folder.path());
    form->SetTell([this](const QString&, const QString& text) { told.push_back(text); });
    // Any question the form asks during the row is answered No.
    form->SetAsk([](const QString&, const QString&) { return QMessageBox::No; });
    form->LoadConfig();
    form->show();
    if (row.switchTabs) {
      for (int i = 0; i < form->tcCfgFiles->count(); ++i) {
        if (form->tcCfgFiles->tabText(i) == QStringLiteral("zelvix2.ini"))
          form->tcCfgFiles->setCurrentIndex(i);
      }
      ASSERT_EQ(form->CurrentFile(), path);
    }
    // The fixture holds two channels, which the form must still hold after the file changed under
    // it.
    ASSERT_EQ(Pages::Channels(*form).lbChannels->count(), 2);
    Pages::General(*form).edtBanner->setText(QStringLiteral("From the form"));
    if (row.removeIt) {
      ASSERT_EQ(std::remove(path.c_str()), 0);
    } else {
      // The replacement arrives by rename, so the path names a new file rather than the one the
      // form read.
      std::ofstream(path + ".new", std::ios::binary) << kReplacement;
      ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    Press(*form, QDialogButtonBox::Ok);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].startsWith(QString::fromLatin1(row.told))) << told[0].toStdString();

    // Reads the saved file back with the screen size the form would use, so the values compare one
    // to one with the form's model.
    common::TSettingsFile saved{path};
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    TConfigValues values = ReadConfig(saved, screen.width(), screen.height());
    // The comparison leaves out these two values by copying them from the form's model.
    values.clientPath = form->Model().Values().clientPath;
    values.clientChannels = form->Model().Values().clientChannels;
    EXPECT_EQ(values, form->Model().Values());
    EXPECT_EQ(values.banner, "From the form");
    EXPECT_EQ(values.channels.size(), 2u);
    // A replaced file keeps the other program's Database path as the replacement holds it; a
    // removed one has none.
    EXPECT_EQ(saved.ReadString(common::kSectionDatabase, common::kKeyPath),
              row.removeIt ? "" : "/elsewhere");
    // A removed file gets back the other programs' keys as they were read.
    EXPECT_EQ(saved.ReadString(common::kSectionClient, common::kKeyChannels),
              row.removeIt ? "/data/CHANNELS.xml" : "");
    // The form goes before its row's folder is removed.
    form.reset();
  }
}

TEST_F(ConfigForm, TabSwitchAnswers) {
  dir.Write("zelvix.ini", "[Display]\r\nBanner=one\r\n");
  dir.Write("zelvix2.ini", "[Display]\r\nBanner=two\r\n");
  auto form = Open();
  ASSERT_EQ(form->tcCfgFiles->count(), 2);
  EXPECT_TRUE(form->tcCfgFiles->isVisible());
  // Which tab is current at start is read, not assumed.
  const int first = form->tcCfgFiles->currentIndex();
  const int second = 1 - first;
  const std::string firstName = form->tcCfgFiles->tabText(first).toStdString();
  const std::string secondName = form->tcCfgFiles->tabText(second).toStdString();
  const FileStamp firstBefore = Stamp(dir.path() + firstName);

  // Starts with Cancel, changed before each later switch.
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  int asked = 0;
  int shown = first;
  // While the question is open the pages are disabled and the row still shows the file on the
  // pages.
  form->SetAsk([&](const QString&, const QString&) {
    ++asked;
    EXPECT_FALSE(form->pcMain->isEnabled());
    // The row shows the file on the pages until the question is answered.
    EXPECT_EQ(form->tcCfgFiles->currentIndex(), shown);
    return answer;
  });
  Pages::General(*form).edtBanner->setText(QStringLiteral("edited"));

  // Cancel keeps the first file current with its edit, and the pages are enabled again afterwards.
  form->tcCfgFiles->setCurrentIndex(second);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form->tcCfgFiles->currentIndex(), first);
  EXPECT_EQ(Pages::General(*form).edtBanner->text(), QStringLiteral("edited"));
  EXPECT_TRUE(form->pcMain->isEnabled());

  // No discards the edit: the switch happens and the first file keeps its bytes and time.
  answer = QMessageBox::No;
  form->tcCfgFiles->setCurrentIndex(second);
  EXPECT_EQ(form->CurrentFile(), dir.path() + secondName);
  EXPECT_EQ(Stamp(dir.path() + firstName), firstBefore);
  EXPECT_EQ(form->windowTitle(),
            QString::fromStdString("Zelvix Configuration - [" + dir.path() + secondName + "]"));

  EXPECT_EQ(form->tcCfgFiles->currentIndex(), second);
  shown = second;
  // Yes saves the shown file before the switch; asked reaches 3 because each of the three switches
  // asked once.
  answer = QMessageBox::Yes;
  Pages::General(*form).edtBanner->setText(QStringLiteral("saved on switch"));
  form->tcCfgFiles->setCurrentIndex(first);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(form->CurrentFile(), dir.path() + firstName);
  common::TSettingsFile saved{dir.path() + secondName};
  EXPECT_EQ(saved.ReadString(common::kSectionDisplay, common::kKeyBanner), "saved on switch");
  // The first file's banner comes from disk, because No discarded "edited".
  EXPECT_EQ(Pages::General(*form).edtBanner->text().toStdString(),
            firstName == "zelvix.ini" ? "one" : "two");
}

// In every file, also in one shown after a file whose values the controls
// show: both are saved, one on the switch of tabs and one by OK.
TEST_F(ConfigForm, ValuesTheControlsCannotShowAreKept) {
  // Area 9, pause type 3, thread class -1, program method 7 and flags 2322 (0x912) are values the
  // controls have no choice for.
  const std::string kCannotShow =
      "[Display]\r\nArea=9\r\nPauseType=3\r\nThreadClass=-1\r\nProgramMethod=7\r\n"
      "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=WXYZ\r\nFlags=2322\r\n";
  // Pause type 1 checks the line-pause button, so a radio button left checked would show on the
  // next file.
  dir.Write("zelvix.ini",
            "[Display]\r\nPauseType=1\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=A\r\n");
  dir.Write("zelvix1.ini", kCannotShow);
  dir.Write("zelvix2.ini", kCannotShow);
  auto form = Open();
  // Yes to a tab switch saves the shown file, so zelvix1.ini is saved when zelvix2.ini is shown.
  form->SetAsk([](const QString&, const QString&) { return QMessageBox::Yes; });
  auto showFile = [&](const char* name) {
    for (int i = 0; i < form->tcCfgFiles->count(); ++i) {
      if (form->tcCfgFiles->tabText(i) == QString::fromLatin1(name))
        form->tcCfgFiles->setCurrentIndex(i);
    }
    ASSERT_EQ(form->CurrentFile(), dir.path() + name);
  };
  auto edit = [&] {
    // Nothing of the file shown before: no radio button, no selected channel.
    EXPECT_FALSE(Pages::Display(*form).rbScreenPause->isChecked());
    EXPECT_FALSE(Pages::Display(*form).rbLinePause->isChecked());
    EXPECT_TRUE(Pages::Channels(*form).lbChannels->selectedItems().isEmpty());
    EXPECT_EQ(Pages::Advanced(*form).cbPriorityClass->currentText(), QStringLiteral("Default"));
    // Index 3 of the priority box is stored as 2, as the check at 1100 expects.
    Pages::Advanced(*form).cbPriorityClass->setCurrentIndex(3);
    Pages::Channels(*form).lbChannels->setCurrentRow(0);
    // Clears bit 1 of the flags: 0x912 becomes 0x910.
    Pages::Channels(*form).chkApplyChannelFontToPrograms->setChecked(false);
  };
  // A channel selected in the first file checks that no selection carries into the next file.
  showFile("zelvix.ini");
  EXPECT_TRUE(Pages::Display(*form).rbLinePause->isChecked());
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  showFile("zelvix1.ini");
  edit();
  showFile("zelvix2.ini");
  edit();
  // OK saves zelvix2.ini, the file shown last.
  Press(*form, QDialogButtonBox::Ok);
  for (const char* name : {"zelvix1.ini", "zelvix2.ini"}) {
    SCOPED_TRACE(name);
    common::TSettingsFile saved{dir.path() + name};
    EXPECT_EQ(saved.ReadInteger(common::kSectionDisplay, common::kKeyArea, 0), 9);
    EXPECT_EQ(saved.ReadInteger(common::kSectionDisplay, common::kKeyPauseType, 0), 3);
    EXPECT_EQ(saved.ReadInteger(common::kSectionDisplay, common::kKeyProgramMethod, 0), 7);
    EXPECT_EQ(saved.ReadInteger(common::kSectionDisplay, common::kKeyThreadClass, 0), 2);
    // Layout 9 and the unknown bit 4 are kept; the edit cleared bit 1.
    EXPECT_EQ(saved.ReadInteger("Channel1", common::kKeyFlags, 0), 0x910);
  }
}

// A folder named like a settings file is no settings file.
TEST_F(ConfigForm, FolderNamedLikeASettingsFileIsNoTab) {
  // The trailing slash makes this a folder; only zelvix.ini is a file, so there are no tabs.
  dir.Make("zelvix-old.ini/");
  dir.Write("zelvix.ini", "[Display]\r\nBanner=one\r\n");
  auto form = Open();
  EXPECT_TRUE(form->tcCfgFiles->isHidden());
  EXPECT_EQ(form->tcCfgFiles->count(), 0);
  Press(*form, QDialogButtonBox::Ok);
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(ConfigForm, EntryRefusesWhatTheFileCannotHold) {
  auto form = Open();
  Pages::General(*form).edtBanner->clear();
  // Typing goes through the validator as insert does.
  for (const char* typed : {"snow", "\xE2\x98\x83", "man \xC3\xA9", "\n"}) {
    Pages::General(*form).edtBanner->insert(QString::fromUtf8(typed));
  }
  EXPECT_EQ(Pages::General(*form).edtBanner->text(), QString::fromUtf8("snowman \xC3\xA9"));
  EXPECT_EQ(Pages::General(*form).edtBanner->maxLength(), kMaxValueLength);
  // A pasted text that is refused says why, beside the edit.
  QApplication::clipboard()->setText(QString::fromUtf8("snow \xE2\x98\x83"));
  Pages::General(*form).edtBanner->paste();
  EXPECT_EQ(Pages::General(*form).edtBanner->text(), QString::fromUtf8("snowman \xC3\xA9"));
  EXPECT_EQ(QToolTip::text(),
            QStringLiteral("The text holds a character that the settings files cannot store."));
}

// A number beyond what a field takes is taken at its limit as it is typed
// or pasted, and the operator is told so beside the field while still in it
// (a word shown as the focus leaves would go with the focus); leaving the
// field with Tab carries the value shown, which OK saves.
TEST_F(ConfigForm, NumbersBeyondTheLimitsAreLimitedWithAWord) {
  dir.Write("zelvix.ini", "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=WXYZ\r\n");
  auto form = Open();
  // The window must be active for focus to move into an edit and for the tooltip to show.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // Selecting the channel loads its values into the channel page, whose time-shift spin is one of
  // the rows.
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  struct Row {
    const char* name;
    QLineEdit* edit;
    const char* entered;
    bool paste;
    const char* shown;
  } rows[] = {
      {"typed block", Pages::General(*form).spnMinProgram->findChild<QLineEdit*>(),
       "99999999999999", false, "2147483647"},
      {"pasted block", Pages::General(*form).spnMinProgram->findChild<QLineEdit*>(),
       "99999999999999", true, "2147483647"},
      {"negative pre-time", Pages::General(*form).spnPreTime->findChild<QLineEdit*>(),
       "-99999999999", true, "-2147483648"},
      {"notes lines", Pages::General(*form).spnMaxNotes->findChild<QLineEdit*>(), "500", false,
       "99"},
      {"typed time shift", Pages::General(*form).spnTimeShift, "99999999:99", false, "35791394:07"},
      {"typed minutes of more than 32 bits", Pages::General(*form).spnTimeShift, "3000000000",
       false, "35791394:07"},
      {"pasted channel time shift", Pages::Channels(*form).spnChannelTimeShift, "-99999999:99",
       true, "-35791394:08"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Shows the page holding the edit, since a widget on a hidden page cannot take the focus.
    for (int page = 0; page < form->pcMain->count(); ++page)
      if (form->pcMain->widget(page)->isAncestorOf(row.edit)) form->pcMain->setCurrentIndex(page);
    row.edit->setFocus();
    ASSERT_TRUE(row.edit->hasFocus());
    // Selecting everything makes the typed or pasted text replace the value shown.
    row.edit->selectAll();
    // Hiding the tooltip first makes the checked text this row's, not one left from the row
    // before.
    QToolTip::hideText();
    if (row.paste) {
      QApplication::clipboard()->setText(QString::fromLatin1(row.entered));
      row.edit->paste();
    } else {
      QTest::keyClicks(row.edit, QString::fromLatin1(row.entered));
    }
    EXPECT_EQ(row.edit->text().toStdString(), row.shown);
    EXPECT_EQ(QToolTip::text().toStdString(),
              "The value was limited to " + std::string(row.shown) + ".");
    // Tab must carry the limited value out of the field unchanged.
    QTest::keyClick(row.edit, Qt::Key_Tab);
    EXPECT_FALSE(row.edit->hasFocus());
    EXPECT_EQ(row.edit->text().toStdString(), row.shown);
  }
  Press(*form, QDialogButtonBox::Ok);
  common::TSettingsFile saved{dir.path() + "zelvix.ini"};
  // Each value saved is the limit the field showed: INT_MAX, INT_MIN, 99, INT_MAX minutes and
  // INT_MIN minutes.
  EXPECT_EQ(saved.ReadInteger(common::kSectionDisplay, common::kKeyMinProgram, 0), INT_MAX);
  EXPECT_EQ(saved.ReadInteger(common::kSectionDisplay, common::kKeyPreTime, 0), INT_MIN);
  EXPECT_EQ(saved.ReadInteger(common::kSectionDisplay, common::kKeyNotesLines, 0), 99);
  EXPECT_EQ(saved.ReadInteger(common::kSectionTime, common::kKeyShift, 0), INT_MAX);
  EXPECT_EQ(saved.ReadInteger("Channel1", common::kKeyShift, 0), INT_MIN);
}

TEST(ValueText, RefusesWhatTheFileCannotHold) {
  const struct {
    const char* name;
    QString text;
    bool stored;
  } rows[] = {
      {"plain text", QStringLiteral("plain text"), true},
      {"in the code page", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xC5\xA0"), true},
      {"line break", QStringLiteral("two\nlines"), false},
      {"carriage return", QStringLiteral("two\rlines"), false},
      {"snowman", QString::fromUtf8("\xE2\x98\x83"), false},
      {"beyond 16 bits", QString::fromUtf8("\xF0\x9F\x98\x80"), false},
      // Half of a pair of 16-bit codes would be stored as "?".
      {"half of a pair", QString(QChar(0xD83D)), false},
      {"longest", QString(kMaxValueLength, u'x'), true},
      {"one too long", QString(kMaxValueLength + 1, u'x'), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty result means the text can be stored; any other result is the reason it cannot.
    EXPECT_EQ(CheckValueText(row.text).empty(), row.stored);
  }
}

TEST(FontFamilies, EachFamilyOnceAndStoredWithoutItsFoundry) {
  testing::EnsureQtApplication();
  const QStringList families = FontFamilies();
  EXPECT_FALSE(families.isEmpty());
  // A set of the names is as large as the list only when no family appears twice.
  EXPECT_EQ(QSet<QString>(families.begin(), families.end()).size(), families.size());
  for (const QString& family : families)
    EXPECT_FALSE(family.endsWith(QLatin1Char(']'))) << family.toStdString();
  // A bracketed foundry is cut off with the space before it; a name without one stays as it is.
  EXPECT_EQ(FamilyName(QStringLiteral("C059 [urw]")), QStringLiteral("C059"));
  EXPECT_EQ(FamilyName(QStringLiteral("Liberation Sans")), QStringLiteral("Liberation Sans"));
}

TEST_F(ConfigForm, SpeedTrackBarSetsBothScrollValues) {
  auto form = Open();
  // One position of the track bar sets both spins, speed rising as the amount falls.
  Pages::Display(*form).tbSpeed->setValue(1);
  EXPECT_EQ(Pages::Display(*form).spnScrollSpeed->value(), 5);
  EXPECT_EQ(Pages::Display(*form).spnScrollAmount->value(), 30);
  Pages::Display(*form).tbSpeed->setValue(10);
  EXPECT_EQ(Pages::Display(*form).spnScrollSpeed->value(), 50);
  EXPECT_EQ(Pages::Display(*form).spnScrollAmount->value(), 3);
}

TEST_F(ConfigForm, ColourButtonsChooseCancelAndRestore) {
  dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  auto form = Open();
  // An empty value stands for a cancelled colour dialog.
  std::optional<int32_t> pick;
  QMessageBox::StandardButton answer = QMessageBox::No;
  form->ChooseColor = [&](int32_t) { return pick; };
  form->SetAsk([&](const QString&, const QString&) { return answer; });
  Pages::Messages(*form).lbMessages->setCurrentRow(0);
  // A reference into the model, so each click's effect is seen without reading the model again.
  TMsgData& message = form->Model().Values().messages[0];
  ASSERT_EQ(message.background, common::RGBColor(255, 0, 0));

  // A cancelled choice asks whether to go back to the default: No keeps the colour, Yes sets it to
  // not set.
  QTest::mouseClick(Pages::Messages(*form).btnSetMsgColor, Qt::LeftButton);  // cancelled, No
  EXPECT_EQ(message.background, common::RGBColor(255, 0, 0));
  answer = QMessageBox::Yes;
  QTest::mouseClick(Pages::Messages(*form).btnSetMsgColor, Qt::LeftButton);  // cancelled, Yes
  EXPECT_EQ(message.background, common::kColorNotSet);
  pick = common::RGBColor(1, 2, 3);
  QTest::mouseClick(Pages::Messages(*form).btnSetMsgOutline, Qt::LeftButton);
  EXPECT_EQ(message.outline, common::RGBColor(1, 2, 3));

  Pages::Colors(*form).lbColors->setCurrentRow(5);
  pick = common::RGBColor(9, 9, 9);
  QTest::mouseClick(Pages::Colors(*form).btnSetColorFG, Qt::LeftButton);
  EXPECT_EQ(form->Model().Values().colors[5].foreground, common::RGBColor(9, 9, 9));
}

TEST_F(ConfigForm, FontButtonTakesFaceStyleAndColour) {
  dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  auto form = Open();
  std::optional<TFontChoice> pick =
      TFontChoice{"Courier New", common::kFontStyleItalic, common::RGBColor(0, 0, 9)};
  // The hook receives the channel's current choice; a channel without a font has the default
  // style.
  form->ChooseFont = [&](const TFontChoice& current) {
    EXPECT_EQ(current.style, common::kDefaultFontStyle);
    return pick;
  };
  form->SetAsk([](const QString&, const QString&) { return QMessageBox::Yes; });
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  QTest::mouseClick(Pages::Channels(*form).btnSetChnlFont, Qt::LeftButton);
  // The chosen colour goes to the channel's foreground along with the face and style.
  const TChnlData& channel = form->Model().Values().channels[0];
  EXPECT_EQ(channel.fontName, "Courier New");
  EXPECT_EQ(channel.fontStyle, common::kFontStyleItalic);
  EXPECT_EQ(channel.foreground, common::RGBColor(0, 0, 9));
  pick.reset();
  form->ChooseFont = [&](const TFontChoice&) { return pick; };
  // A cancelled choice answered Yes clears the face and resets style and colour.
  QTest::mouseClick(Pages::Channels(*form).btnSetChnlFont,
                    Qt::LeftButton);  // cancelled, Yes: defaults
  EXPECT_EQ(channel.fontName, "");
  EXPECT_EQ(channel.fontStyle, common::kDefaultFontStyle);
  EXPECT_EQ(channel.foreground, common::kColorNotSet);
}

TEST_F(ConfigForm, NamesAndAssociationsOfSystemEntriesAreRefused) {
  auto form = Open();
  int edited = 0;
  Pages::Colors(*form).EditAssociations = [&](const std::vector<std::string>& lines) {
    ++edited;
    return std::optional<std::vector<std::string>>(lines);
  };
  // Rows 0 and 1 are system entries: the first refusal names the name, the second the
  // associations.
  Pages::Colors(*form).lbColors->setCurrentRow(1);  // "Time-Bar"
  QTest::mouseClick(Pages::Colors(*form).btnAddNewColor, Qt::LeftButton);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.back(), QStringLiteral("Cannot change name of system colors"));
  Pages::Colors(*form).lbColors->setCurrentRow(0);  // "Clock, Banner"
  QTest::mouseClick(Pages::Colors(*form).btnAssociatePrograms, Qt::LeftButton);
  EXPECT_EQ(told.back(), QStringLiteral("Cannot change associations of system types"));
  Pages::Colors(*form).lbColors->setCurrentRow(4);  // "Default Program" has associations
  // An ordinary entry reaches the associations hook and tells nothing, so told stays at two.
  QTest::mouseClick(Pages::Colors(*form).btnAssociatePrograms, Qt::LeftButton);
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(ConfigForm, StationSearchFillsIdentifierAndName) {
  WriteStationsAndChannel("ID=OLD\r\n");
  auto form = Open();
  // The drop-down holds both stations, KAAA first although the list names KBBB first.
  ASSERT_EQ(Pages::Channels(*form).edtChannelID->count(), 2);
  EXPECT_EQ(Pages::Channels(*form).edtChannelID->itemText(0), QStringLiteral("KAAA"));
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  // The search hook gets the station list and the channel's current identifier and returns the
  // station chosen.
  Pages::Channels(*form).FindStation = [](const std::vector<TXmlChannel>& list,
                                          const std::string& current) {
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(current, "OLD");
    return std::string("KBBB");
  };
  QTest::mouseClick(Pages::Channels(*form).btnFindStation, Qt::LeftButton);
  const TChnlData& channel = form->Model().Values().channels[0];
  EXPECT_EQ(channel.id, "KBBB");
  EXPECT_EQ(channel.name, "Bee");
  // The channel has no number key, so the line shows #0.
  EXPECT_EQ(Pages::Channels(*form).lbChannels->item(0)->text(), QStringLiteral("#0 [KBBB] Bee ()"));
}

// Only a line chosen from the Identifier's drop-down renames the channel;
// leaving the box with an identifier that the station list holds (Return,
// Tab, a click elsewhere) keeps the name the operator gave it.
TEST_F(ConfigForm, OnlyAChosenStationRenamesTheChannel) {
  WriteStationsAndChannel("ID=KBBB\r\nName=My Bee\r\n");
  const struct {
    const char* name;
    Qt::Key key;
    const char* id;
    const char* channelName;
  } rows[] = {
      {"Return in the box", Qt::Key_Return, "KBBB", "My Bee"},
      {"Tab out of the box", Qt::Key_Tab, "KBBB", "My Bee"},
      // The drop-down stands on its first line until a line is chosen.
      {"the next line chosen", Qt::Key_Down, "KBBB", "Bee"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto form = Open();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Page 2 is the channel page; the box must be on a shown page to take the focus.
    form->pcMain->setCurrentIndex(2);
    Pages::Channels(*form).lbChannels->setCurrentRow(0);
    Pages::Channels(*form).edtChannelID->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pages::Channels(*form).edtChannelID->hasFocus(); }));
    // The key goes to the box's line edit, where the operator types.
    QTest::keyClick(Pages::Channels(*form).edtChannelID->lineEdit(), row.key);
    const TChnlData& channel = form->Model().Values().channels[0];
    EXPECT_EQ(channel.id, row.id);
    EXPECT_EQ(channel.name, row.channelName);
    // Cancel leaves the settings file as written for the next row.
    Press(*form, QDialogButtonBox::Cancel);
  }
  // An identifier typed and taken with Return is the channel's, not a line
  // of the station list.
  auto form = Open();
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  Pages::Channels(*form).edtChannelID->lineEdit()->selectAll();
  QTest::keyClicks(Pages::Channels(*form).edtChannelID->lineEdit(), "KNEW");
  QTest::keyClick(Pages::Channels(*form).edtChannelID->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(form->Model().Values().channels[0].id, "KNEW");
  // A typed identifier is not added to the drop-down's lines.
  EXPECT_EQ(Pages::Channels(*form).edtChannelID->count(), 2);
  EXPECT_EQ(Pages::Channels(*form).edtChannelID->findText(QStringLiteral("KNEW")), -1);
}

TEST_F(ConfigForm, AdditionalFieldsToggleAndApplyToAll) {
  dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  auto form = Open();
  // Yes confirms applying the fields to every channel.
  form->SetAsk([](const QString&, const QString&) { return QMessageBox::Yes; });
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  Pages::Channels(*form).dgAddFieldsMouseDown(2, 1);  // star rating with the title
  Pages::Channels(*form).dgAddFieldsMouseDown(2, 2);  // then with the notes instead
  Pages::Channels(*form).dgAddFieldsMouseDown(7, 3);  // genres as a graphic
  Pages::Channels(*form).dgAddFieldsMouseDown(0, 1);  // a heading changes nothing
  const auto& channels = form->Model().Values().channels;
  EXPECT_EQ(channels[0].addFields[1], common::kAddFieldWithNotes);
  EXPECT_EQ(Pages::Channels(*form).dgAddFields->item(2, 2)->text(), QStringLiteral("X"));
  EXPECT_EQ(Pages::Channels(*form).dgAddFields->item(2, 1)->text(), QString());
  QTest::mouseClick(Pages::Channels(*form).btnApplyDisplayFields, Qt::LeftButton);
  // Applying copies the first channel's field choices to the other channel.
  EXPECT_EQ(channels[1].addFields, channels[0].addFields);
}

// The operator's road through the pages: lines clicked on some pages, then a
// button pressed on the last. A page change that moves the focus into a list
// makes its first line current without selecting it; nothing may act on
// such a line, and the buttons that act on a line are enabled only while
// one is selected.
TEST_F(ConfigForm, NothingActsWithoutASelectedLine) {
  // Index of each page in the form's page control.
  enum Page { kGeneral = 0, kMessages = 1, kChannels = 2, kColors = 3 };
  struct Visit {
    Page page;
    int click;  // the line clicked there, -1 for none
  };
  // Pairs the button with its click handler, so a handler can also be called directly while the
  // button is disabled.
  struct Action {
    QPushButton* (*button)(TfrmZelvixConfig&);
    void (*handler)(TfrmZelvixConfig&);
  };
  // Captureless lambdas turn into the plain function pointers of Action.
  const Action removeMessage{[](TfrmZelvixConfig& f) { return Pages::Messages(f).btnRemoveMsg; },
                             [](TfrmZelvixConfig& f) { Pages::Messages(f).btnRemoveMsgClick(); }};
  const Action messageBackground{
      [](TfrmZelvixConfig& f) { return Pages::Messages(f).btnSetMsgColor; },
      [](TfrmZelvixConfig& f) { f.btnSetMsgFGClick(0); }};
  const Action removeChannel{[](TfrmZelvixConfig& f) { return Pages::Channels(f).btnRemoveChnl; },
                             [](TfrmZelvixConfig& f) { Pages::Channels(f).btnRemoveChnlClick(); }};
  const Action channelBackground{
      [](TfrmZelvixConfig& f) { return Pages::Channels(f).btnSetChnlBG; },
      [](TfrmZelvixConfig& f) { f.btnSetMsgFGClick(16); }};
  const Action moveDown{[](TfrmZelvixConfig& f) { return Pages::Channels(f).btnMoveDown; },
                        [](TfrmZelvixConfig& f) { Pages::Channels(f).btnMoveDownClick(); }};
  const Action entryBackground{[](TfrmZelvixConfig& f) { return Pages::Colors(f).btnSetColorBG; },
                               [](TfrmZelvixConfig& f) { f.btnSetMsgFGClick(32); }};
  const Action entryFont{[](TfrmZelvixConfig& f) { return Pages::Colors(f).btnSetColorFont; },
                         [](TfrmZelvixConfig& f) { f.DoSetFont(2); }};
  struct Row {
    const char* name;
    std::vector<Visit> road;
    Action press;
    bool acts;
  };
  const Row rows[] = {
      {"remove a message after a channel click",
       {{kChannels, 0}, {kMessages, -1}},
       removeMessage,
       false},
      {"message colour after a channel click",
       {{kChannels, 1}, {kMessages, -1}},
       messageBackground,
       false},
      {"entry colour after a message click",
       {{kMessages, 0}, {kColors, -1}},
       entryBackground,
       false},
      {"entry font straight away", {{kColors, -1}}, entryFont, false},
      {"remove a channel after an entry click",
       {{kColors, 2}, {kChannels, -1}},
       removeChannel,
       false},
      {"channel colour after the general page",
       {{kGeneral, -1}, {kChannels, -1}},
       channelBackground,
       false},
      {"move a channel down with nothing selected",
       {{kMessages, 0}, {kChannels, -1}},
       moveDown,
       false},
      {"remove a message clicked before a round trip",
       {{kMessages, 1}, {kChannels, 0}, {kColors, 3}, {kMessages, -1}},
       removeMessage,
       true},
      {"entry colour of a clicked line", {{kChannels, 0}, {kColors, 0}}, entryBackground, true},
      {"channel colour of a clicked line", {{kChannels, 1}}, channelBackground, true},
      {"move the first channel down", {{kChannels, 0}}, moveDown, true},
  };
  // A removal leaves no line selected, so a second press removes nothing.
  const Action removals[] = {removeMessage, removeChannel};
  // The fixture holds two lines in each list, so a single removal leaves one.
  for (const Action& removal : removals) {
    dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
    auto form = Open();
    QPushButton* button = removal.button(*form);
    QListWidget* list = button == Pages::Messages(*form).btnRemoveMsg
                            ? Pages::Messages(*form).lbMessages
                            : Pages::Channels(*form).lbChannels;
    list->setCurrentRow(0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(list->count(), 1);
    // After a removal no line is selected, so the button is disabled and the direct handler call
    // removes nothing.
    EXPECT_FALSE(button->isEnabled());
    removal.handler(*form);
    EXPECT_EQ(list->count(), 1);
    Press(*form, QDialogButtonBox::Cancel);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
    auto form = Open();
    // Hooks return fixed values, so any action that acts changes the model.
    form->ChooseColor = [](int32_t) {
      return std::optional<int32_t>(common::RGBColor(255, 0, 255));
    };
    form->ChooseFont = [](const TFontChoice&) {
      return std::optional<TFontChoice>(TFontChoice{"Serif", 0, 0});
    };
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QListWidget* const lists[] = {nullptr, Pages::Messages(*form).lbMessages,
                                  Pages::Channels(*form).lbChannels, Pages::Colors(*form).lbColors};
    for (const Visit& visit : row.road) {
      QTabBar* tabs = form->pcMain->tabBar();
      // Clicking the tab moves the focus into the page as the operator's click does, which may
      // make a list line current without selecting it.
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(visit.page).center());
      ASSERT_EQ(form->pcMain->currentIndex(), visit.page);
      if (visit.click >= 0) {
        QListWidget* list = lists[visit.page];
        // Clicks the centre of the line, selecting it as the operator would.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(visit.click)).center());
      }
    }
    QPushButton* button = row.press.button(*form);
    EXPECT_EQ(button->isEnabled(), row.acts);
    // A copy of every value before the press; any difference afterwards means the action acted.
    const TConfigValues before = form->Model().Values();
    QTest::mouseClick(button, Qt::LeftButton);
    // The handler itself also keeps off a line that is not selected.
    if (!row.acts) row.press.handler(*form);
    EXPECT_EQ(form->Model().Values() != before, row.acts);
    Press(*form, QDialogButtonBox::Cancel);
  }
}

// The backup names to the operator the pictures it could not read.
TEST_F(ConfigForm, BackupTellsWhichPicturesWereLeftOut) {
  dir.Write("logo.png", "picture");
  dir.Write("zelvix.ini", "[Channels]\r\nCount=2\r\n[Channel1]\r\nID=A\r\nGraphic=" + dir.path() +
                              "logo.png\r\n[Channel2]\r\nID=B\r\nGraphic=" + dir.path() +
                              "gone.png\r\n");
  auto form = Open();
  // The hook names the archive without a file dialog.
  form->ChooseBackupFile = [this] { return QString::fromStdString(dir.path() + "b.zl"); };
  QTest::mouseClick(form->btnBackupConfig, Qt::LeftButton);
  ASSERT_EQ(told.size(), 1u);
  // The missing picture ends the message on a line of its own, and the readable one is not named.
  EXPECT_TRUE(told[0].endsWith(QString::fromStdString("\n" + dir.path() + "gone.png")))
      << told[0].toStdString();
  EXPECT_FALSE(told[0].contains(QStringLiteral("logo.png")));
}

// A settings file removed while the form is open cannot go into the
// backup: the operator is told that the archive lacks it.
TEST_F(ConfigForm, BackupWithoutTheSettingsFileSaysSo) {
  dir.Write("logo.png", "picture");
  const std::string path = dir.Write("zelvix.ini",
                                     "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=A\r\n"
                                     "Graphic=" +
                                         dir.path() + "logo.png\r\n");
  auto form = Open();
  // Removed after loading, so the form holds its values while the file itself is gone.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  form->ChooseBackupFile = [this] { return QString::fromStdString(dir.path() + "b.zl"); };
  QTest::mouseClick(form->btnBackupConfig, Qt::LeftButton);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].toStdString(),
            "The backup was made without the settings file " + path + ", which could not be read.");
}

// However many pictures are missing, the warning stays a box whose OK
// button is on a 768-line screen: it names the first ones and counts the rest.
TEST_F(ConfigForm, BackupWarningAboutManyPicturesFitsTheScreen) {
  // Every one of the 200 channels names a picture that does not exist.
  std::string settings = "[Channels]\r\nCount=200\r\n";
  for (int i = 1; i <= 200; ++i) {
    settings += "[Channel" + std::to_string(i) + "]\r\nID=C" + std::to_string(i) +
                "\r\nGraphic=gone" + std::to_string(i) + ".png\r\n";
  }
  dir.Write("zelvix.ini", settings);
  auto form = Open();
  form->ChooseBackupFile = [this] { return QString::fromStdString(dir.path() + "b.zl"); };
  QTest::mouseClick(form->btnBackupConfig, Qt::LeftButton);
  ASSERT_EQ(told.size(), 1u);
  const QStringList lines = told[0].split(QLatin1Char('\n'));
  EXPECT_LE(lines.size(), 20) << told[0].toStdString();
  EXPECT_EQ(lines.value(1).toStdString(), "gone1.png");
  // 185 counted means 15 names are listed: with the first line and this one, 17 lines.
  EXPECT_EQ(lines.back().toStdString(), "... and 185 more.");
}

// The keys as an operator without a mouse meets them: the first Down in a
// list reached by Tab selects its first line; Shift+Tab enters the message
// type on the checked button; choosing a channel leaves the page's buttons
// where they were.
TEST_F(ConfigForm, KeyboardLandsWhereTheOperatorExpects) {
  dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
  auto form = Open();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // A station finder over two stations, none of them current, gives a third list without a
  // selection.
  TfrmFindStation find(form.get());
  find.Prepare({{"KABC", "A", "", "", ""}, {"WXYZ", "B", "", "", ""}}, "none");
  find.show();
  find.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&find));
  const struct {
    const char* name;
    QAbstractItemView* list;
    int page;
  } lists[] = {{"find station", find.lv, -1},
               {"messages", Pages::Messages(*form).lbMessages, 1},
               {"channels", Pages::Channels(*form).lbChannels, 2}};
  for (const auto& row : lists) {
    SCOPED_TRACE(row.name);
    if (row.page >= 0) {
      find.hide();
      form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
      form->pcMain->setCurrentIndex(row.page);
    }
    ASSERT_FALSE(row.list->selectionModel()->hasSelection());
    // The Tab reason makes the list take the focus as when reached by Tab.
    row.list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.list->hasFocus(); }));
    QTest::keyClick(row.list, Qt::Key_Down);
    const QModelIndexList selected = row.list->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 0);
    QTest::keyClick(row.list, Qt::Key_Down);
    EXPECT_EQ(row.list->selectionModel()->selectedRows().front().row(), 1);
  }

  form->pcMain->setCurrentIndex(2);
  Pages::Channels(*form).lbChannels->clearSelection();
  QCoreApplication::processEvents();
  // The position of the add button in form coordinates, taken before a channel shows its picture.
  const QPoint before = Pages::Channels(*form).btnAddChannel->mapTo(form.get(), QPoint(0, 0));
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Pages::Channels(*form).imgChannel->pixmap().isNull());
  // Showing the channel's picture must not move the page's buttons.
  EXPECT_EQ(Pages::Channels(*form).btnAddChannel->mapTo(form.get(), QPoint(0, 0)), before);

  TfrmZelvixMessage editor(form.get());
  TMsgData picture;
  picture.text = "logo.png";
  picture.flags = common::kMessageFlagGraphic;
  // A message of the graphic type, so the graphic radio button is the checked one.
  editor.ShowMessageProperties(picture);
  editor.Prepare();
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  editor.edtFilename->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor.edtFilename->hasFocus(); }));
  // Shift+Tab from the file name must land on the checked button of the type group, not on its
  // first.
  QTest::keyClick(editor.edtFilename, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(editor.rbType[kMessageTypeGraphic]->hasFocus())
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                      : "none");
  // Space there keeps the type; Tab leaves the group at once.
  QTest::keyClick(editor.rbType[kMessageTypeGraphic], Qt::Key_Space);
  EXPECT_EQ(editor.MessageType(), kMessageTypeGraphic);
  QTest::keyClick(editor.rbType[kMessageTypeGraphic], Qt::Key_Tab);
  EXPECT_FALSE(editor.rbType[kMessageTypeTerminator]->hasFocus());
  editor.reject();
  Press(*form, QDialogButtonBox::Cancel);
}

TEST(Associations, SortIgnoresCaseAndKeepsEqualLinesInOrder) {
  std::vector<std::string> lines = {"b", "A", "a", "C"};
  // Lines equal but for case keep their order: "A" stays before "a".
  SortAssociationLines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"A", "a", "b", "C"}));
}

TEST(EntryLine, TextColourFollowsTheBackgroundPainted) {
  constexpr int32_t kButtonFace = common::RGBColor(240, 240, 240);
  constexpr int32_t kButtonText = common::RGBColor(0, 0, 0);
  TClrData plain;
  TClrData onButtonFace;
  onButtonFace.background = kButtonFace;
  // Without a background the line shows the button face: its text must read
  // on that, not on the "not set" value.
  EXPECT_EQ(LineTextColor(plain, true, kButtonFace, kButtonText),
            LineTextColor(onButtonFace, true, kButtonFace, kButtonText));
  const int32_t onFace = LineTextColor(plain, true, kButtonFace, kButtonText);
  // A sum of the three channels below 3 × 128 means a dark text on the light face.
  EXPECT_LT((onFace & 0xFF) + ((onFace >> 8) & 0xFF) + ((onFace >> 16) & 0xFF), 3 * 128);
  TClrData set;
  set.foreground = common::RGBColor(1, 2, 3);
  EXPECT_EQ(LineTextColor(set, true, kButtonFace, kButtonText), common::RGBColor(1, 2, 3));
  // With the second argument false the line takes the button text colour, whatever the entry
  // holds.
  EXPECT_EQ(LineTextColor(plain, false, kButtonFace, kButtonText), kButtonText);
}

// The process's auto-updater made before the form, on a table of answers,
// so that the form takes it; its updater is the stand-in, which sets EXIT.
class FormUpdate : public ConfigForm {
 protected:
  // The definition the test serves and later hands to Run.
  static constexpr const char* kDefinitionUrl = "http://127.0.0.1/updates/zelvixcfg.txt";

  void SetUp() override {
    ConfigForm::SetUp();
    dir.Write("zelvix.ini", ReadFixture("fixture.ini"));
    program = updaterDir.Write("ZelvixCfg.so", "no version here");
    // The updater program is copied under the updater's name, with a scenario file beside it.
    std::filesystem::copy_file(ZELVIX_FAKE_UPDATER, updaterDir.path() + "qrx_auto");
    updaterDir.Write("qrx_auto.scenario", "EXIT");
    const std::string query = "?id=000000&curver=0.0.0.0";
    served[kDefinitionUrl + query] =
        "[global]\nurl=http://127.0.0.1/updates/zelvixcfg.zl\nversion=2.0.0.0\n";
    served["http://127.0.0.1/updates/qrx_auto.txt" + query] =
        "[global]\nurl=http://127.0.0.1/updates/qrx_auto.bin\nversion=0.0.0.0\n";
    // Every download goes through this function: it records the URL and answers from served, or
    // with 404 for any other URL.
    autoupdate::TAutoUpdate& made = autoupdate::ProcessAutoUpdate(
        autoupdate::kAppletUpdateId, autoupdate::kUpdaterName,
        {[this](const std::string& url, size_t, int64_t) {
           requests.push_back(url);
           const auto found = served.find(url);
           return found == served.end() ? autoupdate::TUpdaterDownload{404, true, "Not Found"}
                                        : autoupdate::TUpdaterDownload{200, true, found->second};
         },
         {},
         {}});
    // Clears the switches the auto-updater would take from the program's arguments.
    made.SetSwitches({});
    update = &made;
  }

  // Runs the form's timer until it has acted on a signal or ten seconds
  // have passed; true when a signal was acted on.
  bool TimerActs(TfrmZelvixConfig& form) {
    // Calls the timer handler directly, which is where the form acts on the updater's signals.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      form.Timer1Timer();
      if (asked + relaunched > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TempDir updaterDir;
  std::string program;
  std::map<std::string, std::string> served;
  std::vector<std::string> requests;
  autoupdate::TAutoUpdate* update = nullptr;
  int asked = 0;
  int relaunched = 0;
};

TEST_F(FormUpdate, FormStartsTheCheckAndAReloadAsksFirstOverUnsavedEdits) {
  struct Row {
    const char* name;
    bool edit;
    QMessageBox::StandardButton answer;
    int asked;
    int relaunched;
  };
  const Row rows[] = {
      {"edits, the operator keeps them", true, QMessageBox::No, 1, 0},
      {"edits, the operator lets them go", true, QMessageBox::Yes, 1, 1},
      {"nothing to lose", false, QMessageBox::No, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    requests.clear();
    asked = relaunched = 0;
    auto form = Open();
    // A form just opened has no unsaved edits, so it can reload without asking.
    EXPECT_FALSE(form->HasUnsavedEdits());
    form->SetAsk([&](const QString&, const QString&) {
      ++asked;
      return row.answer;
    });
    form->Relaunch = [this] { ++relaunched; };
    form->Reboot = [] { return false; };
    // The form's own check: the applet's definition on the update host, for
    // this program's version; nothing served there, so no update.
    update->Wait();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with(
        autoupdate::UpdateDefinitionUrl(autoupdate::kAppletDefinitionFile) + "?id=000000&curver="))
        << requests[0];
    // The form's own check found nothing served at its URL, so no update.
    EXPECT_EQ(update->Poll(), autoupdate::kNotAvailableSignal);

    if (row.edit) QTest::keyClicks(Pages::General(*form).edtBanner, " tonight");
    EXPECT_EQ(form->HasUnsavedEdits(), row.edit);
    // Starts a check against the served definition, which offers version 2.0.0.0.
    update->Run(kDefinitionUrl, program);
    ASSERT_TRUE(TimerActs(*form));
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(relaunched, row.relaunched);
    // With the edits kept the form stays; otherwise it is rejected.
    EXPECT_EQ(form->isVisible(), row.relaunched == 0) << "a reload leaves through Cancel's way";
    if (row.relaunched) {
      EXPECT_EQ(form->result(), QDialog::Rejected);
    }
  }
}

TEST(ConfigFormLines, ColourLinesFollowTheirFontAndMessageLinesAreFixed) {
  testing::EnsureQtApplication();
  // The form starts an update check, and this test has no fixture to point it at the closed port.
  const testing::ClosedPort updateServer;
  const testing::ScopedEnv updateHost("ZELVIX_UPDATE_HOST", updateServer.Host());
  TempDir dir;
  TfrmZelvixConfig form(nullptr, dir.path());
  form.LoadConfig();
  form.show();
  QFont font = Pages::Colors(form).lbColors->font();
  EXPECT_TRUE(font.bold());
  EXPECT_EQ(font.pixelSize(), 16);
  // The height of a line of text in the colour list's font; each colour line must be exactly that
  // high.
  const int mj = QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("Mj")).height();
  ASSERT_GT(Pages::Colors(form).lbColors->count(), 1);
  for (int row : {0, Pages::Colors(form).lbColors->count() - 1})
    EXPECT_EQ(Pages::Colors(form)
                  .lbColors->visualItemRect(Pages::Colors(form).lbColors->item(row))
                  .height(),
              mj);
  // A line added to the message list is 16 pixels high, whatever its font.
  Pages::Messages(form).lbMessages->addItem(QStringLiteral("probe"));
  EXPECT_EQ(Pages::Messages(form)
                .lbMessages->visualItemRect(Pages::Messages(form).lbMessages->item(0))
                .height(),
            16);
  form.reject();
  // No fixture TearDown runs here, so the auto-updater the form started is freed by hand.
  autoupdate::FreeProcessAutoUpdate();
}

}  // namespace
}  // namespace zelvix::applet
