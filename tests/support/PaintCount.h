// Counts the paints of a widget, and those that cover only a band of a few
// rows below its top: what a scroll leaves to paint.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QWidget>

namespace zelvix::testing {

class PaintCount : public QObject {
 public:
  PaintCount(QWidget& widget, int bandRows) : bandRows_(bandRows) {
    widget.installEventFilter(this);
  }
  int paints = 0;
  int bands = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      const QRect area = static_cast<QPaintEvent*>(event)->region().boundingRect();
      if (area.top() > 0 && area.height() <= bandRows_) ++bands;
    }
    return false;
  }

 private:
  int bandRows_;
};

}  // namespace zelvix::testing
