#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "applet/controls/FormText.h"
#include "applet/dialogs/fZelvixMsg.h"
#include "applet/form/ConfigFormProbe.h"
#include "applet/preview/PreviewLoader.h"
#include "autoupdate/AutoUpdate.h"
#include "support/ClosedPort.h"
#include "support/Elapsed.h"
#include "support/GifWriter.h"
#include "support/GuiApp.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

using Pages = TConfigFormProbe;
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

// A server that takes the request and never answers.
TLoopbackPeer::THandler Silent() {
  return [](testing::TPeerConnection& c) {
    c.ReadRequest();
    c.WaitClosed(30000);
  };
}

// A name no longer shown is neither waited for nor fetched on: a local file
// or a name already fetched takes the place of a URL being fetched.
TEST(PreviewLoader, ANameNoLongerShownIsGivenUp) {
  testing::EnsureQtApplication();
  testing::TempDir dir;
  testing::ScopedEnv home("ZELVIX_HOME", dir.path());
  dir.Write("logo.png", PngBytes(7, 3));
  TLoopbackPeer silent(Silent());
  for (const bool fetchStarted : {false, true}) {
    SCOPED_TRACE(fetchStarted ? "while fetching" : "while waiting");
    TPreviewLoader loader;
    EXPECT_TRUE(loader.Picture(QString::fromStdString(silent.Url("/a.png"))).isNull());
    if (fetchStarted) QTest::qWait(kPreviewFetchDelayMs + 100);
    EXPECT_EQ(loader.Picture(QStringLiteral(".\\logo.png")).width(), 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !loader.Busy(); }, 5000));
  }
}

// The names fetched away from the form are those that the programs load as
// URLs, and only those: a name that the picture loader opens as a file is
// answered at once instead of waiting for a fetch.
TEST(PreviewLoader, FetchesTheNamesTheProgramsLoadAsUrls) {
  testing::EnsureQtApplication();
  testing::TempDir dir;
  testing::ScopedEnv home("ZELVIX_HOME", dir.path());
  const struct {
    const char* name;
    const char* location;  // UTF-8
    bool fetched;
  } rows[] = {
      {"http", "http://127.0.0.1:9/a.png", true},
      {"https in capitals", "HTTPS://127.0.0.1:9/a.png", true},
      {"ftp between blanks", "  ftp://127.0.0.1:9/a.png\t", true},
      {"no-break space before the scheme", "\u00A0http://127.0.0.1:9/a.png", false},
      {"file name", ".\\logo.png", false},
      {"scheme inside a file name", "logos\\http://a.png", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The fetch would start only after ten minutes: what counts is whether
    // the name is waited for.
    TPreviewLoader loader(nullptr, kPreviewCacheBytes, 600000);
    EXPECT_TRUE(loader.Picture(QString::fromUtf8(row.location)).isNull());
    EXPECT_EQ(loader.Busy(), row.fetched);
  }
}

// Runs the event loop until done() or limitMs; true when done() held.
bool RunUntil(const std::function<bool()>& done, int limitMs = int(testing::ScaledMs(10000))) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// However many large pictures are fetched, the decoded ones held stay within
// the byte bound, the least recently shown dropped first; a picture larger
// than the whole bound is still shown, and kept alone rather than fetched
// again at every redraw.
TEST(PreviewLoader, HoldsNoMoreThanItsByteBound) {
  testing::EnsureQtApplication();
  constexpr int kSide = 1024;
  constexpr int64_t kDecodedBytes = int64_t{kSide} * kSide * 4;
  const std::string png = PngBytes(kSide, kSide);
  TLoopbackPeer http([&](testing::TPeerConnection& c) {
    c.ReadRequest();
    c.Send(testing::HttpResponse(200, png));
    c.Fin();
  });
  const auto url = [&](int i) {
    return QString::fromStdString(http.Url("/logo" + std::to_string(i) + ".png"));
  };
  const auto shown = [](TPreviewLoader& loader, const QString& name) {
    return RunUntil([&] { return !loader.Picture(name).isNull(); });
  };
  {
    SCOPED_TRACE("32 pictures, twice the bound");
    TPreviewLoader loader(nullptr, kPreviewCacheBytes, 0);
    constexpr int kPictures = 32;
    static_assert(kPictures * kDecodedBytes >= 2 * kPreviewCacheBytes);
    for (int i = 0; i < kPictures; ++i) {
      ASSERT_TRUE(shown(loader, url(i))) << i;
      EXPECT_LE(loader.CachedBytes(), kPreviewCacheBytes) << i;
      // The first stays while the others come: it was shown again.
      EXPECT_FALSE(loader.Picture(url(0)).isNull()) << i;
    }
    EXPECT_EQ(loader.CachedBytes(), kPreviewCacheBytes / kDecodedBytes * kDecodedBytes);
    EXPECT_TRUE(loader.Picture(url(1)).isNull());
    EXPECT_FALSE(loader.Picture(url(kPictures - 1)).isNull());
  }
  {
    SCOPED_TRACE("a bound smaller than one picture");
    TPreviewLoader loader(nullptr, kDecodedBytes / 2, 0);
    ASSERT_TRUE(shown(loader, url(100)));
    ASSERT_TRUE(shown(loader, url(101)));
    EXPECT_EQ(loader.CachedBytes(), kDecodedBytes);
    EXPECT_FALSE(loader.Picture(url(101)).isNull());
    EXPECT_TRUE(loader.Picture(url(100)).isNull());
  }
}

// A form over one channel whose logo is named by url; its update check
// fails at once on loopback.
class PreviewForm : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }
  void TearDown() override { autoupdate::FreeProcessAutoUpdate(); }

  std::unique_ptr<TfrmZelvixConfig> Open(const std::string& url) {
    dir.Write(
        "zelvix.ini",
        "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=WXYZ\r\nChannel=12\r\nGraphic=" + url + "\r\n");
    auto form = std::make_unique<TfrmZelvixConfig>(nullptr, dir.path());
    form->SetTell([](const QString&, const QString&) {});
    form->LoadConfig();
    form->show();
    form->pcMain->setCurrentIndex(2);
    return form;
  }

  testing::TempDir dir;
  testing::ClosedPort updateServer;
  testing::ScopedEnv updateHost{"ZELVIX_UPDATE_HOST", updateServer.Host()};
};

// With a logo on a server that never answers, choosing the channel and
// typing answer at once, timers keep running, and Cancel, OK and closing
// the form end the fetch in flight without waiting for the server.
TEST_F(PreviewForm, ASilentServerHoldsUpNothing) {
  const struct {
    const char* name;
    std::function<void(TfrmZelvixConfig&)> close;
  } rows[] = {
      {"Cancel",
       [](TfrmZelvixConfig& f) {
         f.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
       }},
      {"OK",
       [](TfrmZelvixConfig& f) {
         f.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
       }},
      {"form freed", [](TfrmZelvixConfig&) {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TLoopbackPeer server(Silent());
    auto form = Open(server.Url("/logo.png"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    auto start = std::chrono::steady_clock::now();
    Pages::Channels(*form).lbChannels->setCurrentRow(0);
    QTest::keyClicks(Pages::Channels(*form).edtChannelName, "ABCDE");
    EXPECT_LT(testing::ElapsedMs(start), testing::ScaledMs(2000));
    EXPECT_EQ(Pages::Channels(*form).edtChannelName->text(), QStringLiteral("ABCDE"));
    // The preview is drawn at once, without the picture.
    EXPECT_FALSE(Pages::Channels(*form).imgChannel->pixmap().isNull());
    ASSERT_TRUE(RunUntil([&] { return server.Connections() == 1; }));
    ticks = 0;
    const bool busy = RunUntil([&] { return ticks >= 20; }, 5000);
    EXPECT_TRUE(busy) << "the event loop stood still while the picture was on its way";
    EXPECT_TRUE(Pages::Channels(*form).ChannelPictures()->Busy());
    start = std::chrono::steady_clock::now();
    row.close(*form);
    form.reset();
    // Abandoned within one network wait slice; the bound leaves room for a
    // loaded machine and the sanitizers.
    EXPECT_LT(testing::ElapsedMs(start), testing::ScaledMs(2000));
    EXPECT_EQ(server.Connections(), 1);
  }
}

// A name typed letter by letter costs one request: the logo is fetched once
// for the channel, not again for every key, and a URL typed into the
// graphic is fetched whole, once, when the typing stops.
TEST_F(PreviewForm, OneRequestForANameTypedLetterByLetter) {
  const std::string png = PngBytes(7, 3);
  TLoopbackPeer server([&](testing::TPeerConnection& c) {
    c.ReadRequest();
    c.Send(testing::HttpResponse(200, png));
    c.Fin();
  });
  auto form = Open(server.Url("/a.png"));
  const auto pictureShown = [&] {
    // A 7-pixel logo at the left of the label, in its green.
    const QImage shown = Pages::Channels(*form).imgChannel->pixmap().toImage();
    return !shown.isNull() && shown.pixel(4, shown.height() / 2) == qRgb(10, 200, 30);
  };
  Pages::Channels(*form).lbChannels->setCurrentRow(0);
  Pages::Channels(*form).cbChannelLayout->setCurrentIndex(1);
  ASSERT_TRUE(RunUntil(pictureShown));
  QTest::keyClicks(Pages::Channels(*form).edtChannelName, "ABCDE");
  QTest::keyClicks(Pages::Channels(*form).edtChannelDisplay, "Twelve");
  EXPECT_TRUE(pictureShown());
  Pages::Channels(*form).edtChannelGraphic->clear();
  QTest::keyClicks(Pages::Channels(*form).edtChannelGraphic,
                   QString::fromStdString(server.Url("/b.png")));
  ASSERT_TRUE(RunUntil(pictureShown));
  RunUntil([] { return false; }, 2 * kPreviewFetchDelayMs);
  const std::vector<std::string> requests = server.Journal();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET /a.png ", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("GET /b.png ", 0), 0u) << requests[1];
}

// The message editor loads its picture the same way: the dialog answers
// while the server is silent, and OK ends the fetch at once.
TEST_F(PreviewForm, MessageEditorWaitsForNoServer) {
  TLoopbackPeer server(Silent());
  TfrmZelvixMessage editor;
  TMsgData picture;
  picture.text = server.Url("/logo.png");
  picture.flags = common::kMessageFlagGraphic;
  editor.ShowMessageProperties(picture);
  auto start = std::chrono::steady_clock::now();
  editor.Prepare();
  editor.show();
  EXPECT_LT(testing::ElapsedMs(start), testing::ScaledMs(2000));
  ASSERT_TRUE(RunUntil([&] { return server.Connections() == 1; }));
  QTest::keyClicks(editor.edtFilename, "x");
  EXPECT_TRUE(editor.edtFilename->text().endsWith(QLatin1Char('x')));
  EXPECT_TRUE(editor.Pictures()->Busy());
  start = std::chrono::steady_clock::now();
  editor.accept();
  EXPECT_LT(testing::ElapsedMs(start), testing::ScaledMs(2000));
  EXPECT_FALSE(editor.Pictures()->Busy());
}

}  // namespace
}  // namespace zelvix::applet
