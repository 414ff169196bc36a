#include <gtest/gtest.h>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <string>

#include "support/TempDir.h"

namespace {

constexpr int kRunLimitMs = 60000;

// A picture with a single colour, or none at all, shows nothing.
int DistinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 3; ++y) {
    for (int x = 0; x < image.width() && colours.size() < 3; ++x)
      colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

TEST(UiGallery, WritesAPictureOfEveryDialogAndButtonKind) {
  zelvix::testing::TempDir out;
  QProcess gallery;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The X server's client libraries keep caches to the end of the process.
  environment.insert("LSAN_OPTIONS",
                     "suppressions=" ZELVIX_LSAN_SUPPRESSIONS ":print_suppressions=0");
  // The X keyboard library hands strndup buffers without a terminator, which
  // strict string checking takes for an overflow.
  const QString asanOptions = environment.value("ASAN_OPTIONS");
  environment.insert("ASAN_OPTIONS",
                     asanOptions + (asanOptions.isEmpty() ? "" : ":") + "strict_string_checks=0");
  // No session bus: without an address the bus library would fork a helper
  // from its own thread, which a sanitized allocator cannot survive.
  environment.insert("DBUS_SESSION_BUS_ADDRESS",
                     QString::fromStdString("unix:path=" + out.path() + "no-bus"));
  const QStringList arguments = {"--out", QString::fromStdString(out.path())};
  // Under a virtual X server where there is one, else on Qt's offscreen
  // platform.
  const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
  if (!xvfbRun.isEmpty()) {
    environment.remove("QT_QPA_PLATFORM");
    gallery.setProcessEnvironment(environment);
    gallery.start(xvfbRun, QStringList{"-a", ZELVIX_UI_GALLERY} + arguments);
  } else {
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gallery.setProcessEnvironment(environment);
    gallery.start(ZELVIX_UI_GALLERY, arguments);
  }
  if (!gallery.waitForFinished(kRunLimitMs)) {
    gallery.kill();
    gallery.waitForFinished();
    FAIL() << "ui-gallery did not finish";
  }
  ASSERT_EQ(gallery.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();

  std::vector<std::string> names = {"timed-question-1m00", "timed-question-0m05", "query-string",
                                    "query-integer"};
  for (const char* kind :
       {"ok", "cancel", "help", "yes", "no", "close", "abort", "retry", "ignore", "all"}) {
    for (const char* state : {"up", "down", "disabled"})
      names.push_back(std::string("bitbtn-") + kind + "-" + state);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const QImage image(QString::fromStdString(out.path() + name + ".png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(DistinctColours(image), 3);
  }
  // The two countdown pictures differ: the time shown moved on.
  EXPECT_NE(QImage(QString::fromStdString(out.path() + "timed-question-1m00.png")),
            QImage(QString::fromStdString(out.path() + "timed-question-0m05.png")));
}

}  // namespace
