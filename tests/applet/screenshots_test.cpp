// One picture of every page and dialog of the applet, saved by the test run
// for a look by eye (see the README), and checked here as painted.
#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <set>

#include "applet/dialogs/fFontChoice.h"
#include "applet/dialogs/fWarning.h"
#include "applet/dialogs/fZelvixAssociations.h"
#include "applet/dialogs/fZelvixMsg.h"
#include "applet/form/ConfigFormProbe.h"
#include "applet/rect/fRect.h"
#include "applet/stations/fFindStation.h"
#include "autoupdate/AutoUpdate.h"
#include "support/ClosedPort.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

using Pages = TConfigFormProbe;

// Shows widget, saves its picture as name and checks it.
void Shoot(QWidget& widget, const QString& name) {
  SCOPED_TRACE(name.toStdString());
  widget.show();
  const QImage image = widget.grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), widget.size() * widget.devicePixelRatio());
  std::set<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 3; y += 3) {
    for (int x = 0; x < image.width() && colours.size() < 3; x += 3)
      colours.insert(image.pixel(x, y));
  }
  EXPECT_GE(colours.size(), 3u) << "blank";
  QDir().mkpath(QStringLiteral(ZELVIX_SCREENSHOT_DIR));
  EXPECT_TRUE(
      image.save(QStringLiteral(ZELVIX_SCREENSHOT_DIR "/applet-") + name + QStringLiteral(".png")));
}

TEST(Screenshots, EveryPageAndDialog) {
  testing::EnsureQtApplication();
  // The form's update check fails at once on loopback.
  const testing::ClosedPort updateServer;
  const testing::ScopedEnv updateHost("ZELVIX_UPDATE_HOST", updateServer.Host());
  testing::TempDir dir;
  dir.Write("zelvix.ini",
            "[Display]\r\nBanner=Tonight\r\n[Messages]\r\nCount=1\r\n[Message1]\r\nText=Hello\r\n"
            "Color=255,255,0\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=WXYZ\r\nChannel=12\r\n"
            "Color=0,0,128,255,255,255\r\n");
  TfrmZelvixConfig form(nullptr, dir.path());
  form.LoadConfig();
  Pages::Channels(form).lbChannels->setCurrentRow(0);
  const char* const pages[] = {"general", "messages", "channels", "colors", "display", "advanced"};
  for (int i = 0; i < form.pcMain->count(); ++i) {
    form.pcMain->setCurrentIndex(i);
    Shoot(form, QString::fromLatin1(pages[i]));
  }
  form.reject();

  TfrmZelvixMessage message;
  message.memo->setPlainText(QStringLiteral("A message"));
  Shoot(message, QStringLiteral("message-editor"));
  TfrmFindStation find;
  find.Prepare({{"WXYZ", "Channel 12", "Boston", "MA", "NBC"}, {"KABC", "Alpha", "", "", ""}}, "");
  Shoot(find, QStringLiteral("find-station"));
  TfrmAssociations associations;
  associations.SetLines({"*News*", "Late Show"});
  Shoot(associations, QStringLiteral("associations"));
  TfrmFontChoice font;
  font.SetChoice({"Arial", common::kFontStyleBold, common::RGBColor(0, 0, 255)});
  Shoot(font, QStringLiteral("font"));
  // The question as the tab switch asks it, through its own Execute.
  testing::WhenDialogShown([](QDialog& dialog) {
    Shoot(dialog, QStringLiteral("warning"));
    dialog.reject();
  });
  TfrmWarning warning;
  warning.Execute(
      QStringLiteral("Save configuration file"),
      QStringLiteral("Do you want to save the configuration file?\r\nSwitching tabs "
                     "requires the configuration to be either saved or discarded.\r\n"
                     "Yes will save, No will discard, and Cancel will not switch tabs"));
  TfrmRectangle rectangle({100, 100, 500, 400}, QImage());
  Shoot(rectangle, QStringLiteral("rectangle"));
  autoupdate::FreeProcessAutoUpdate();
}

}  // namespace
}  // namespace zelvix::applet
