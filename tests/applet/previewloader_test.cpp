#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <string>

#include "applet/form/FormText.h"
#include "support/GifWriter.h"
#include "support/GuiApp.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

using testing::TLoopbackPeer;

std::string PngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes.toStdString();
}

std::string GifBytes(int width, int height) {
  testing::TGifPicture gif{width, height, {qRgb(0, 0, 0), qRgb(255, 0, 0)}, 0, 8, {}};
  testing::TGifFrameSpec frame;
  frame.Width = width;
  frame.Height = height;
  frame.Indexes.assign(size_t(width * height), 1);
  gif.Frames.push_back(frame);
  return testing::EncodeGif(gif);
}

// The preview shows what the guide shows: a logo named by a URL, and a file
// named relative to the program folder or by a drive letter.
TEST(PreviewLoader, ShowsPicturesByUrlAndByTheProgramsNames) {
  testing::EnsureQtApplication();
  testing::TempDir dir;
  testing::ScopedEnv home("ZELVIX_HOME", dir.path());
  const std::string png = PngBytes(7, 3);
  const std::string gif = GifBytes(6, 5);
  dir.Write("logo.png", png);
  dir.Make("_D_/Logos/");
  dir.Write("_D_/Logos/logo.gif", gif);

  TLoopbackPeer http([&](testing::TPeerConnection& c) {
    const bool wantsPng = c.ReadRequest().find("GET /a.png ") != std::string::npos;
    c.Send(testing::HttpResponse(200, wantsPng ? png : gif));
    c.Fin();
  });
  testing::TFtpScript pngScript, gifScript;
  pngScript.path = "/a.png";
  pngScript.file = png;
  gifScript.path = "/a.gif";
  gifScript.file = gif;
  TLoopbackPeer ftpPng(testing::FtpHandler(pngScript));
  TLoopbackPeer ftpGif(testing::FtpHandler(gifScript));
  const auto ftp = [](const TLoopbackPeer& peer, const char* path) {
    return "ftp://user:secret@127.0.0.1:" + std::to_string(peer.Port()) + path;
  };

  const struct {
    const char* name;
    std::string location;
    int width;  // 0: no preview
  } rows[] = {
      {"PNG by http", http.Url("/a.png"), 7},     {"GIF by http", http.Url("/a.gif"), 6},
      {"PNG by ftp", ftp(ftpPng, "/a.png"), 7},   {"GIF by ftp", ftp(ftpGif, "/a.gif"), 6},
      {"relative name", ".\\logo.png", 7},        {"plain name", "LOGO.PNG", 7},
      {"drive letter", "D:\\Logos\\logo.gif", 6}, {"missing file", ".\\none.png", 0},
      {"character device", "/dev/zero", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QImage image = LoadPreviewImage(QString::fromStdString(row.location));
    EXPECT_EQ(image.width(), row.width);
  }
}

}  // namespace
}  // namespace zelvix::applet
