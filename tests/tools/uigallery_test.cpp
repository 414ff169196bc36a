#include <gtest/gtest.h>
#include <QImage>
#include <QSet>
#include <QStandardPaths>

#include <sys/wait.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace zelvix {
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
  testing::TempDir out;
  testing::ChildProcess::Options options;
  // The X server's client libraries keep caches to the end of the process.
  // The X keyboard library hands strndup buffers without a terminator, which
  // strict string checking takes for an overflow. No session bus: without an
  // address the bus library would fork a helper from its own thread, which a
  // sanitized allocator cannot survive.
  options.environment = {"LSAN_OPTIONS=suppressions=" ZELVIX_LSAN_SUPPRESSIONS
                         ":print_suppressions=0",
                         testing::WithOption("ASAN_OPTIONS", "strict_string_checks=0"),
                         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + out.path() + "no-bus"};
  options.outputPath = out.path() + "gallery.out";
  const std::vector<std::string> arguments = {"--out", out.path()};
  // Under a virtual X server where there is one, else on Qt's offscreen
  // platform.
  const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
  std::unique_ptr<testing::ChildProcess> gallery;
  if (!xvfbRun.isEmpty()) {
    options.unset = {"QT_QPA_PLATFORM"};
    std::vector<std::string> underX = {"-a", ZELVIX_UI_GALLERY};
    underX.insert(underX.end(), arguments.begin(), arguments.end());
    gallery = std::make_unique<testing::ChildProcess>(xvfbRun.toStdString(), underX, options);
  } else {
    options.environment.push_back("QT_QPA_PLATFORM=offscreen");
    gallery = std::make_unique<testing::ChildProcess>(ZELVIX_UI_GALLERY, arguments, options);
  }
  ASSERT_TRUE(gallery->Started());
  const std::optional<int> status = gallery->WaitExit(kRunLimitMs);
  ASSERT_TRUE(status) << "ui-gallery did not finish";
  ASSERT_TRUE(WIFEXITED(*status));
  ASSERT_EQ(WEXITSTATUS(*status), 0) << out.Read("gallery.out");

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
}  // namespace zelvix
