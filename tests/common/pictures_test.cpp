#include "common/pictures/Graphic.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>

#include <filesystem>
#include <string>

#include "common/pictures/Gif.h"
#include "common/pictures/PngImage.h"
#include "common/pictures/StandardGraphics.h"
#include "platform/fs/Files.h"
#include "support/GifWriter.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

using platform::TMemoryStream;
using testing::EncodeGif;
using testing::TGifFrameSpec;
using testing::TGifPicture;
using testing::TLoopbackPeer;
using testing::TPeerConnection;

std::string Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return bytes.toStdString();
}

QImage Sample(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb(x * 20, y * 30, 128));
  return image;
}

std::string GifBytes(int frames = 1) {
  TGifPicture gifFile{6, 5, {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                      0, 8, {}};
  for (int i = 0; i < frames; ++i) {
    TGifFrameSpec frame;
    frame.Width = 6;
    frame.Height = 5;
    frame.Indexes.assign(30, uint8_t(i % 4));
    frame.Transparent = 0;
    gifFile.Frames.push_back(frame);
  }
  return EncodeGif(gifFile);
}

class PictureLoading : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(PictureLoading, FindsTheReaderByContentAndName) {
  const std::string png = Encoded(Sample(7, 3), "PNG");
  const std::string jpeg = Encoded(Sample(16, 8), "JPG");
  const std::string bmp = Encoded(Sample(5, 4).convertToFormat(QImage::Format_Indexed8), "BMP");
  const std::string ico = Encoded(Sample(16, 16), "ICO");
  struct Row {
    const char* name;
    std::string file;
    std::string bytes;
    std::string gifFile;  // empty: the file's path
    const char* type;
    int width;
  } rows[] = {
      {"PNG under another extension", "logo.dat", png, "", typeid(TPNGObject).name(), 7},
      {"GIF under the PNG extension", "logo.png", GifBytes(), "", typeid(TGif).name(), 6},
      {"index after a tab goes by the extension", "logo.gif", GifBytes(), "\t2",
       typeid(TGif).name(), 6},
      {"JPEG after the registered formats", "photo.bin", jpeg, "", typeid(TJPEGImage).name(), 16},
      {"bitmap after JPEG", "bitmap.xyz", bmp, "", typeid(TBitmapImage).name(), 5},
      {"icon after bitmap and metafile", "icon.dat", ico, "", typeid(TIconImage).name(), 16},
      {"unregistered extension after a tab", "plain.bmp", bmp, "\t1", typeid(TBitmapImage).name(),
       5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir_.Write(row.file, row.bytes);
    TPicture picture;
    ASSERT_NO_THROW(LoadPicture(picture, path + row.gifFile));
    ASSERT_FALSE(picture.Empty());
    EXPECT_STREQ(typeid(*picture.Graphic()).name(), row.type);
    EXPECT_EQ(picture.Width(), row.width);
    // What was read is what is saved.
    TMemoryStream saved;
    picture.Graphic()->SaveToStream(saved);
    EXPECT_TRUE(saved.Bytes() == row.bytes);
  }
}

TEST_F(PictureLoading, PaletteBitmapsStayIndexed) {
  TPicture picture;
  LoadPicture(
      picture,
      dir_.Write("p.bmp", Encoded(Sample(5, 4).convertToFormat(QImage::Format_Indexed8), "BMP")));
  EXPECT_EQ(picture.Graphic()->Bitmap.Image.format(), QImage::Format_Indexed8);
  QImage palette(4, 4, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
  palette.fill(1);
  LoadPicture(picture, dir_.Write("p.png", Encoded(palette, "PNG")));
  EXPECT_EQ(picture.Graphic()->Bitmap.Image.format(), QImage::Format_Indexed8);
  EXPECT_EQ(picture.Graphic()->Bitmap.Image.pixel(0, 0), qRgb(4, 5, 6));
}

TEST_F(PictureLoading, GarbageLeavesThePictureEmpty) {
  for (const std::string& bytes : {std::string("not a picture at all"), std::string(),
                                   std::string("\x89PNX\r\n", 6), std::string(3000, '\xFF')}) {
    TMemoryStream stream(bytes);
    TPicture picture;
    picture.Assign(*[] {
      auto gif = std::make_unique<TGif>();
      TMemoryStream gifBytes(GifBytes());
      gif->LoadFromStream(gifBytes);
      return gif;
    }());
    bool loaded = true;
    EXPECT_NO_THROW(loaded = LoadPictureStream(picture, stream));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST_F(PictureLoading, ACutOffPngFailsWithTheReadersMessage) {
  const std::string whole = Encoded(Sample(40, 30), "PNG");
  for (const size_t length : {size_t(20), whole.size() / 2, whole.size() - 13}) {
    SCOPED_TRACE(length);
    TPicture picture;
    try {
      LoadPicture(picture, dir_.Write("cut.png", whole.substr(0, length)));
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& error) {
      EXPECT_STREQ(error.what(), "PNG error: read beyond end of data");
    }
    EXPECT_TRUE(picture.Empty());
  }
}

// A damaged small file is not a cut-off one: the reader's own reason stays.
TEST_F(PictureLoading, ADamagedSmallPngFailsWithItsOwnReason) {
  std::string bytes = Encoded(Sample(4, 3), "PNG");
  ASSERT_LT(bytes.size(), 4096u);
  bytes[29] ^= 0x01;  // the header chunk's CRC
  TPicture picture;
  try {
    LoadPicture(picture, dir_.Write("crc.png", bytes));
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& error) {
    EXPECT_NE(std::string(error.what()), "PNG error: read beyond end of data");
    EXPECT_NE(std::string(error.what()).find("CRC"), std::string::npos) << error.what();
  }
}

TEST_F(PictureLoading, ARegisteredReaderThatFailsEndsTheLoad) {
  std::string bytes = GifBytes();
  bytes.replace(3, 3, "99a");
  EXPECT_THROW(LoadPicture(*std::make_unique<TPicture>(), dir_.Write("bad.dat", bytes)),
               EInvalidGraphic);
}

// The URL is fetched through the URL stream from loopback servers; what
// cannot be had leaves the picture empty.
TEST_F(PictureLoading, UrlsAndFilesGoThroughTheUrlStream) {
  const std::string png = Encoded(Sample(7, 3), "PNG");
  const std::string gif = GifBytes();
  TLoopbackPeer http([&](TPeerConnection& c) {
    const std::string request = c.ReadRequest();
    if (request.find("/logo.png ") != std::string::npos)
      c.Send(testing::HttpResponse(200, png));
    else if (request.find("/logo.gif ") != std::string::npos)
      c.Send(testing::HttpResponse(200, gif));
    else
      c.Send(testing::HttpResponse(404, "no such picture"));
    c.Fin();
  });
  testing::TFtpScript pngScript, gifScript;
  pngScript.path = "/pics/logo.png";
  pngScript.file = png;
  gifScript.path = "/pics/logo.gif";
  gifScript.file = gif;
  TLoopbackPeer ftpPng(testing::FtpHandler(pngScript));
  TLoopbackPeer ftpGif(testing::FtpHandler(gifScript));
  const auto ftpUrl = [](const TLoopbackPeer& peer, const std::string& path) {
    return "ftp://user:secret@127.0.0.1:" + std::to_string(peer.Port()) + path;
  };
  const struct {
    const char* name;
    std::string source;
    const char* type;  // null: the picture stays empty
  } rows[] = {
      {"PNG by http", http.Url("/logo.png"), typeid(TPNGObject).name()},
      {"GIF by http", http.Url("/logo.gif"), typeid(TGif).name()},
      {"PNG by ftp", ftpUrl(ftpPng, "/pics/logo.png"), typeid(TPNGObject).name()},
      {"GIF by ftp", ftpUrl(ftpGif, "/pics/logo.gif"), typeid(TGif).name()},
      {"missing local file", dir_.path() + "missing.gif", nullptr},
      {"character device", "/dev/zero", nullptr},
      {"not found by http", http.Url("/other.gif"), nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TPicture picture;
    TMemoryStream earlier(gif);
    LoadPictureStream(picture, earlier);  // what a failed load must not leave behind
    ASSERT_NO_THROW(LoadPicture(picture, row.source));
    if (!row.type) {
      EXPECT_TRUE(picture.Empty());
      continue;
    }
    ASSERT_FALSE(picture.Empty());
    EXPECT_STREQ(typeid(*picture.Graphic()).name(), row.type);
  }
  // Named with a tab, a device goes straight to the reader of its
  // extension: it is refused, not read until memory runs out.
  const std::string device = dir_.path() + "zero.gif";
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  TPicture picture;
  EXPECT_THROW(LoadPicture(picture, device + "\t1"), platform::EStreamError);
}

// The file that grows past the cap once its size has been checked.
std::string growingFile;

// A local picture file beyond the size a fetched one may have is refused
// before it is read, whichever way its name leads, and so is one that grows
// past it between its check and its read: the picture is empty.
TEST_F(PictureLoading, LocalFilesBeyondTheCapAreRefusedUnread) {
  SetPictureFileCheckedHook([](const std::string& name) {
    if (name == growingFile) {
      ASSERT_EQ(::truncate(name.c_str(), off_t(kMaxPictureFileBytes) + 1), 0);
    }
  });
  const std::string png = Encoded(Sample(7, 3), "PNG");
  const std::string bmp = Encoded(Sample(5, 4).convertToFormat(QImage::Format_Indexed8), "BMP");
  const struct {
    const char* file;
    std::string bytes;
    const char* suffix;
  } rows[] = {
      {"big.png", png, ""},
      {"big.gif", GifBytes(), ""},
      {"indexed.gif", GifBytes(), "\t1"},
      {"indexed.bmp", bmp, "\t1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = dir_.Write(row.file, row.bytes);
    TPicture picture;
    ASSERT_NO_THROW(LoadPicture(picture, path + row.suffix));
    ASSERT_FALSE(picture.Empty());
    // The same picture, followed by a hole that takes no disk: made after the
    // check, then there before it.
    growingFile = path;
    ASSERT_NO_THROW(LoadPicture(picture, path + row.suffix));
    growingFile.clear();
    EXPECT_TRUE(picture.Empty()) << "grown after its check";
    ASSERT_EQ(std::filesystem::file_size(path), uintmax_t(kMaxPictureFileBytes) + 1);
    ASSERT_NO_THROW(LoadPicture(picture, path + row.suffix));
    EXPECT_TRUE(picture.Empty()) << "larger at its check";
  }
  SetPictureFileCheckedHook(nullptr);
}

TEST_F(PictureLoading, NamesResolveAgainstTheProgramFolder) {
  const std::string app = dir_.Make("app/");
  testing::ScopedEnv home("ZELVIX_HOME", app);
  const struct {
    const char* name;
    std::string given;
    std::string expected;
  } rows[] = {
      {"plain relative name", "Graphics\\logo.gif", app + "Graphics/logo.gif"},
      {"dot relative name", ".\\logo.gif", app + "logo.gif"},
      {"drive letter", "c:\\Promo\\promo.jpg", app + "_C_/Promo/promo.jpg"},
      {"absolute name", "/srv/logo.gif", "/srv/logo.gif"},
      {"index after a tab", ".\\anim.gif\t2", app + "anim.gif\t2"},
      {"http URL", "http://h/a\\b.gif", "http://h/a\\b.gif"},
      {"ftp URL", "FTP://h/x.png", "FTP://h/x.png"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ResolvePictureName(row.given), row.expected);
  }
  EXPECT_FALSE(platform::DirectoryExists(app + "_C_"));  // a reader creates nothing
}

TEST(Pictures, RegistryIsNewestFirst) {
  auto formats = ExtFileFormats();
  ASSERT_GE(formats.size(), 2u);
  EXPECT_EQ(formats[0].Extension, "gif");
  EXPECT_EQ(formats[0].Description, "Graphics Interchange Format");
  EXPECT_EQ(formats[1].Extension, "PNG");
  EXPECT_EQ(formats[1].Description, "Portable Network Graphics");

  RegisterExtFileFormat("bmx", "Test bitmaps", &TBitmapImage::Make, 7);
  EXPECT_EQ(ExtFileFormats()[0].Extension, "bmx");
  UnregisterExtFileFormat(&TBitmapImage::Make);
  EXPECT_EQ(ExtFileFormats().size(), formats.size());
}

TEST(Pictures, CopiesShareTheBytesSafely) {
  auto original = std::make_unique<TGif>();
  TMemoryStream bytes(GifBytes(3));
  original->LoadFromStream(bytes);
  TPicture first;
  first.Assign(*original);
  TPicture second;
  second.Assign(*first.Graphic());
  EXPECT_EQ(second.Graphic()->Data(), original->Data());
  original.reset();
  first.Clear();
  TMemoryStream saved;
  second.Graphic()->SaveToStream(saved);
  EXPECT_EQ(saved.Bytes(), GifBytes(3));
  auto* gif = dynamic_cast<TAnimatedGraphic*>(second.Graphic());
  ASSERT_NE(gif, nullptr);
  EXPECT_TRUE(gif->NextFrame());

  // The streamed property form carries the same bytes.
  TMemoryStream property;
  second.Graphic()->WriteData(property);
  property.SetPosition(0);
  TGif restored;
  restored.ReadData(property);
  EXPECT_EQ(restored.Data()->Stream.Bytes(), GifBytes(3));

  TGif never;
  try {
    never.SaveToStream(saved);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& error) {
    EXPECT_STREQ(error.what(), "Cannot save data");
  }
}

TEST(Pictures, AnimatedGraphicsDrawThroughTheirMask) {
  TGifPicture gifFile{4, 2, {qRgb(0, 0, 0), qRgb(255, 0, 0)}, 0, 8, {}};
  TGifFrameSpec frame;
  frame.Width = 4;
  frame.Height = 2;
  frame.Indexes = {0, 1, 0, 1, 1, 1, 0, 0};
  frame.Transparent = 0;
  gifFile.Frames.push_back(frame);
  TGif gif;
  TMemoryStream bytes(EncodeGif(gifFile));
  gif.LoadFromStream(bytes);
  ASSERT_TRUE(gif.Transparent());
  ASSERT_FALSE(GetGraphicMask(&gif).isNull());

  QImage canvas(8, 4, QImage::Format_RGB32);
  canvas.fill(qRgb(0, 0, 200));
  gif.Draw(canvas, QRect(0, 0, 8, 4));
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 200));
  EXPECT_EQ(canvas.pixel(2, 1), qRgb(255, 0, 0));
  EXPECT_EQ(canvas.pixel(5, 3), qRgb(0, 0, 200));
  EXPECT_EQ(canvas.pixel(3, 3), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace zelvix::common
