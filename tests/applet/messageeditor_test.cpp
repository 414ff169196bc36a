/*
 * Checks the message editor dialog: how switching the message type keeps or drops the picture file
 * and sets the stored flags, how memo lines are joined into one stored text, how accept refuses
 * text it cannot store, and how the preview loads and scales a picture. Each test ensures the Qt
 * application in SetUp before building a dialog.
 */
#include "applet/dialogs/fZelvixMsg.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPixmap>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <algorithm>

#include "applet/preview/PreviewLoader.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

class MessageEditor : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }
};

// Switching from a picture to a terminator keeps the file name and the stretch flag and adds the
// terminator flag. Switching to text clears the file name and all flags.
TEST_F(MessageEditor, TypeSwitchKeepsTheFileOnlyBetweenPictureTypes) {
  TfrmZelvixMessage editor;
  TMsgData picture;
  picture.text = "/pictures/a.png";
  picture.flags = common::kMessageFlagGraphic | common::kMessageFlagStretch;
  editor.ShowMessageProperties(picture);
  editor.Prepare();
  editor.rbType[kMessageTypeTerminator]->click();
  EXPECT_EQ(editor.edtFilename->text(), QStringLiteral("/pictures/a.png"));
  TMsgData stored;
  editor.StoreMessageProperties(stored);
  EXPECT_EQ(stored.flags, common::kMessageFlagGraphic | common::kMessageFlagTerminator |
                              common::kMessageFlagStretch);
  editor.rbType[kMessageTypeText]->click();
  EXPECT_EQ(editor.edtFilename->text(), QString());
  editor.memo->setPlainText(QStringLiteral("Now text"));
  editor.StoreMessageProperties(stored);
  EXPECT_EQ(stored.flags, 0);
  EXPECT_EQ(stored.text, "Now text");
}

// CR LF and LF breaks, surrounding spaces and empty lines all collapse to single spaces between
// words.
TEST_F(MessageEditor, LinesAreJoinedAndForeignCharactersRefused) {
  TfrmZelvixMessage editor;
  editor.memo->setPlainText(QStringLiteral("First line\r\n  second line \n\nthird"));
  TMsgData stored;
  editor.StoreMessageProperties(stored);
  EXPECT_EQ(stored.text, "First line second line third");
  editor.open();
  editor.accept();
  EXPECT_EQ(editor.result(), QDialog::Accepted);

  TfrmZelvixMessage refusing;
  // A character outside the accepted set, and then a 1024-character text, each leave the dialog
  // open with its error label shown.
  refusing.memo->setPlainText(QString::fromUtf8("snow \xE2\x98\x83"));
  refusing.open();
  refusing.accept();
  EXPECT_TRUE(refusing.isVisible());
  EXPECT_FALSE(refusing.lblError->isHidden());
  refusing.memo->setPlainText(QString(1024, QLatin1Char('x')));
  refusing.accept();
  EXPECT_TRUE(refusing.isVisible());
  refusing.reject();
}

// The preview loads a picture as the guide does, whatever form its name has,
// and stretches it over the preview.
TEST_F(MessageEditor, PreviewLoadsEveryNameTheGuideLoads) {
  // The picture is 10×40, so a shown preview equal to the preview widget's size proves it was
  // stretched.
  testing::TempDir dir;
  QImage tall(10, 40, QImage::Format_RGB32);
  tall.fill(Qt::red);
  const std::string path = dir.path() + "pictures/tall.png";
  QDir().mkpath(QString::fromStdString(dir.path() + "pictures"));
  ASSERT_TRUE(tall.save(QString::fromStdString(path)));
  std::string windowsName = path;
  std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
  struct Row {
    const char* name;
    std::string location;
    bool shows;
  } rows[] = {
      {"plain name", path, true},
      {"backslashes", windowsName, true},
      {"missing file", dir.path() + "pictures/none.png", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TfrmZelvixMessage editor;
    TMsgData picture;
    picture.text = row.location;
    picture.flags = common::kMessageFlagGraphic;
    editor.ShowMessageProperties(picture);
    editor.Prepare();
    const QPixmap shown = editor.imgPreview->pixmap();
    EXPECT_EQ(!shown.isNull(), row.shows);
    if (row.shows) {
      EXPECT_EQ(shown.size(), editor.imgPreview->size());
    }
  }
  // The first of the two filters must list every picture extension shown below.
  const QStringList filters = PictureFileFilters();
  ASSERT_EQ(filters.size(), 2);
  for (const char* pattern : {"*.png", "*.gif", "*.bmp", "*.jpg", "*.jpeg", "*.ico"})
    EXPECT_TRUE(filters[0].contains(QString::fromLatin1(pattern))) << pattern;
}

}  // namespace
}  // namespace zelvix::applet
