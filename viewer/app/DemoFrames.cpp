/*
 * Saves pictures of a window as numbered PNG files into a folder, one per timer tick, until
 * kMaxDemoFrames have been saved. FromEnvironment decides whether an instance exists at all, the
 * constructor creates the folder and starts the timer, and each tick runs SaveFrame.
 */
#include "viewer/app/DemoFrames.h"

#include <QDir>
#include <QPixmap>
#include <QSaveFile>
#include <cstdlib>

#include "platform/text/AnsiQt.h"

namespace zelvix::viewer {

namespace {

constexpr const char* kFramesVariable = "ZELVIX_DEMO_FRAMES";
constexpr const char* kIntervalVariable = "ZELVIX_DEMO_FRAME_MS";
constexpr int kDefaultIntervalMs = 500;
constexpr int kMinIntervalMs = 50;

}  // namespace

std::unique_ptr<TDemoFrames> TDemoFrames::FromEnvironment(QWidget& window) {
  const char* folder = std::getenv(kFramesVariable);
  if (folder == nullptr || folder[0] == '\0') return nullptr;
  int interval = kDefaultIntervalMs;
  // Text that is not a number gives 0, and any value below 50 is raised to kMinIntervalMs, so
  // "abc" or "20" both tick every 50 ms.
  if (const char* text = std::getenv(kIntervalVariable)) interval = std::atoi(text);
  return std::make_unique<TDemoFrames>(window, platform::QtFromOsPath(folder),
                                       std::max(interval, kMinIntervalMs));
}

TDemoFrames::TDemoFrames(QWidget& window, QString folder, int intervalMs)
    : window_(window), folder_(std::move(folder)) {
  QDir().mkpath(folder_);
  QObject::connect(&timer_, &QTimer::timeout, [this] { SaveFrame(); });
  timer_.start(intervalMs);
}

void TDemoFrames::SaveFrame() {
  if (saved_ >= kMaxDemoFrames) {
    timer_.stop();
    return;
  }
  const QString name = QStringLiteral("frame-%1.png").arg(saved_, 3, 10, QLatin1Char('0'));
  // Written whole or not at all: the viewer may end in the middle of a save.
  QSaveFile file(QDir(folder_).filePath(name));
  // saved_ grows only when the open, grab and commit all succeed, so a failed save retries the
  // same frame name on the next tick.
  if (file.open(QIODevice::WriteOnly) && window_.grab().save(&file, "PNG") && file.commit())
    ++saved_;
}

}  // namespace zelvix::viewer
