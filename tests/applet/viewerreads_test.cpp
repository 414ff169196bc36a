// What the applet saves is what the viewer reads at its next cycle build.
#include <gtest/gtest.h>

#include "applet/model/ConfigModel.h"
#include "platform/profile/Profile.h"
#include "support/TempDir.h"
#include "viewer/settings/DisplaySettings.h"

namespace zelvix::applet {
namespace {

// The model edits the channel and movie color entries by their index in colors, while the viewer
// reads them back as channelColors and programColors[1], so this test pins that index mapping as
// well as the plain fields.
TEST(AppletToViewer, SavedEditsReadBackInTheViewer) {
  testing::TempDir dir;
  // The file starts with an old banner in CRLF lines; the read-back must see the saved banner, not
  // this one.
  const std::string path = dir.Write("zelvix.ini", "[Display]\r\nBanner=Old\r\n");
  TConfigModel model(path, 1024, 768);
  model.Load();
  TConfigValues& v = model.Values();
  v.banner = "News at ten";
  v.timeShift = -90;
  v.font = "Times New Roman";
  v.blocks = 4;
  v.colors[2].background = common::RGBColor(1, 2, 3);  // "Channel"
  v.colors[2].foreground = common::RGBColor(4, 5, 6);
  v.colors[5].outline = common::RGBColor(7, 8, 9);  // "Movies"
  v.colors[5].fontName = "Courier New";
  v.colors[5].fontStyle = common::kFontStyleItalic;
  model.Save();

  viewer::TDisplaySettings settings;
  viewer::ReadDisplaySettings(platform::IniDocument::Load(path), 1024, 768, settings);
  EXPECT_EQ(settings.banner, "News at ten");
  EXPECT_EQ(settings.timeShift, -90);
  EXPECT_EQ(settings.fontName, "Times New Roman");
  EXPECT_EQ(settings.blocks, 4);
  EXPECT_EQ(settings.channelColors.background, common::RGBColor(1, 2, 3));
  EXPECT_EQ(settings.channelColors.foreground, common::RGBColor(4, 5, 6));
  // This background was never edited, so the check shows that a save keeps the untouched fields of
  // an entry it rewrites.
  EXPECT_EQ(settings.programColors[1].background, common::RGBColor(192, 0, 0));
  EXPECT_EQ(settings.programColors[1].outline, common::RGBColor(7, 8, 9));
  EXPECT_EQ(settings.programColors[1].fontName, "Courier New");
  EXPECT_EQ(settings.programColors[1].fontStyle, common::kFontStyleItalic);
}

}  // namespace
}  // namespace zelvix::applet
