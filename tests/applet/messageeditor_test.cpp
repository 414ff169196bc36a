#include "applet/form/fZelvixMsg.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "support/GuiApp.h"

namespace zelvix::applet {
namespace {

class MessageEditor : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }
};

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

}  // namespace
}  // namespace zelvix::applet
