// A demo aid: with $ZELVIX_DEMO_FRAMES naming a folder, the window's picture
// is saved there as "frame-NNN.png" every $ZELVIX_DEMO_FRAME_MS milliseconds
// (default 500), up to kMaxDemoFrames files. Without the variable nothing
// happens; the guide itself never depends on it.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace zelvix::viewer {

inline constexpr int kMaxDemoFrames = 50;

class TDemoFrames {
 public:
  // Null when the variable is not set.
  static std::unique_ptr<TDemoFrames> FromEnvironment(QWidget& window);
  TDemoFrames(QWidget& window, QString folder, int intervalMs);

 private:
  void SaveFrame();

  QWidget& window_;
  QString folder_;
  QTimer timer_;
  int saved_ = 0;
};

}  // namespace zelvix::viewer
