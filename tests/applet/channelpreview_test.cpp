#include "applet/pages/ChannelPreview.h"

#include <gtest/gtest.h>

#include <climits>

#include "applet/preview/PreviewLoader.h"
#include "support/GifWriter.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 128, 0);

// Pixels of the columns [left, right) that are neither the label's green nor
// the picture's red: text.
int TextPixels(const QImage& image, int left, int right, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = image.height();
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const QRgb pixel = image.pixel(x, y) | 0xFF000000;
      if (pixel != kGreen && pixel != kRed) ++count;
    }
  }
  return count;
}

int Count(const QImage& image, QRgb color, int left, int right, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = image.height();
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x)
      count += (image.pixel(x, y) | 0xFF000000) == color;
  }
  return count;
}

class ChannelPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    picture = QImage(20, 10, QImage::Format_RGB32);
    picture.fill(kRed);
    channel.id = "WXYZ";
    channel.channel = "7";
    channel.display = "Label";
    channel.background = common::RGBColor(0, 128, 0);
    channel.foreground = common::RGBColor(0, 0, 0);
    settings.channelWidth = 200;
    settings.bevel = 0;
    settings.programMethod = 0;
  }
  QImage Draw(int layout, bool withPicture) {
    channel.flags = common::kChannelFlagNo3DBox | (layout << common::kChannelLayoutShift);
    return DrawChannelPreview(channel, settings, withPicture ? picture : QImage());
  }

  QImage picture;
  TChnlData channel;
  TPreviewSettings settings;
};

// A transparent GIF in the preview: the label's colour shows where the
// picture is transparent, never the transparent colour itself.
TEST_F(ChannelPreview, TransparentPictureShowsTheLabelThrough) {
  constexpr QRgb kMagenta = qRgb(255, 0, 255);
  testing::TempDir dir;
  testing::TGifFrameSpec frame;
  frame.Width = 20;
  frame.Height = 10;
  frame.Transparent = 1;
  for (int i = 0; i < 200; ++i)
    frame.Indexes.push_back(i % 20 < 12 ? 1 : 0);  // the left 12 columns transparent
  const std::string path =
      dir.Write("logo.gif", testing::EncodeGif({20, 10, {kRed, kMagenta}, 0, 8, {frame}}));
  picture = LoadPreviewImage(QString::fromStdString(path));
  ASSERT_FALSE(picture.isNull());
  const QImage image = Draw(1, true);  // the picture at the left
  EXPECT_EQ(Count(image, kMagenta, 0, image.width()), 0);
  EXPECT_GT(Count(image, kGreen, 0, 12), 0);
  EXPECT_GT(Count(image, kRed, 12, 20), 0);
  EXPECT_EQ(Count(image, kRed, 0, 12), 0);
}

TEST_F(ChannelPreview, Layouts) {
  // Layout 0 with a picture: only the picture.
  QImage image = Draw(0, true);
  ASSERT_EQ(image.width(), 200);
  EXPECT_EQ(Count(image, kRed, 0, 200), 200 * image.height());
  // Layout 0 without: the number at the right, the text left of it.
  image = Draw(0, false);
  EXPECT_EQ(Count(image, kRed, 0, 200), 0);
  EXPECT_GT(TextPixels(image, 180, 200), 0);
  EXPECT_GT(TextPixels(image, 0, 60), 0);
  // Layout 1: picture strip left, number right, no text between.
  image = Draw(1, true);
  EXPECT_EQ(Count(image, kRed, 0, 20), 20 * image.height());
  EXPECT_EQ(TextPixels(image, 20, 150), 0);
  EXPECT_GT(TextPixels(image, 180, 200), 0);
  // Layout 2: number left, picture strip right.
  image = Draw(2, true);
  EXPECT_EQ(Count(image, kRed, 180, 200), 20 * image.height());
  EXPECT_GT(TextPixels(image, 0, 20), 0);
  EXPECT_EQ(TextPixels(image, 40, 180), 0);
  // Layout 3: picture, text, number.
  image = Draw(3, true);
  EXPECT_EQ(Count(image, kRed, 0, 20), 20 * image.height());
  EXPECT_GT(TextPixels(image, 20, 80), 0);
  // Layout 4: number, text, picture.
  image = Draw(4, true);
  EXPECT_EQ(Count(image, kRed, 180, 200), 20 * image.height());
  EXPECT_GT(TextPixels(image, 20, 100), 0);
  // Layouts 5 to 7: picture above, one text line below.
  for (int layout : {5, 6, 7}) {
    SCOPED_TRACE(layout);
    image = Draw(layout, true);
    const int line = image.height() - Count(image, kRed, 0, 1);
    ASSERT_GT(line, 0);
    EXPECT_EQ(Count(image, kRed, 0, 200, 0, image.height() - line), 200 * (image.height() - line));
    const int numberLeft = layout == 7 ? 0 : 180;
    EXPECT_GT(TextPixels(image, numberLeft, numberLeft + 20, image.height() - line), 0);
  }
  image = Draw(5, true);
  EXPECT_EQ(TextPixels(image, 0, 150), 0);  // no label text
}

TEST_F(ChannelPreview, BoxAndValuesFromTheFileAreHeld) {
  settings.bevel = 3;
  channel.flags = 0;  // in a 3-D box
  QImage image = DrawChannelPreview(channel, settings, QImage());
  EXPECT_NE(image.pixel(0, 0) | 0xFF000000,
            image.pixel(image.width() - 1, image.height() - 1) | 0xFF000000);
  settings.channelWidth = INT_MAX;
  settings.bevel = INT_MAX;
  settings.size = INT_MAX;
  settings.channelSize = INT_MIN;
  image = DrawChannelPreview(channel, settings, QImage());
  EXPECT_EQ(image.width(), kMaxPreviewWidth);
  EXPECT_LE(image.height(), kMaxPreviewWidth);
}

TEST_F(ChannelPreview, UnsetColoursComeFromTheChannelEntry) {
  channel.background = common::kColorNotSet;
  settings.channelEntry.background = common::RGBColor(0, 128, 0);
  const QImage image = Draw(0, false);
  EXPECT_GT(Count(image, kGreen, 0, 60), 0);
}

}  // namespace
}  // namespace zelvix::applet
