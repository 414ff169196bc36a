// The display-area rectangle editor: a borderless top-most window over one
// video-wall tile showing the desktop as it was when the editor opened, with
// the rectangle as a dotted frame and nine handles to drag.
//
// X11 offers no drawing on the desktop itself, so the editor paints a grab
// of the screen and draws frame and handles on its own image. A compositor
// may refuse the grab; the editor then shows a plain background.
#pragma once

#include <QDialog>
#include <QImage>

#include "applet/rect/RectGeometry.h"

class QLabel;

namespace zelvix::applet {

class TfrmRectangle : public QDialog {
  Q_OBJECT

 public:
  // background: the screen as grabbed, or a null image for a plain one.
  TfrmRectangle(const common::RectValue& rect, QImage background, QWidget* parent = nullptr);

  // True on Enter with the edited rectangle in rect; false leaves it as it was.
  static bool Execute(common::RectValue& rect, QWidget* parent = nullptr);

  const TRectGeometry& Geometry() const { return geometry_; }
  QLabel* lblInstructions = nullptr;
  QLabel* lblDimensions = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ShowDimensions();

  TRectGeometry geometry_;
  QImage background_;
};

// The primary screen as an image, or a null image when the grab is refused.
QImage GrabScreen();

}  // namespace zelvix::applet
