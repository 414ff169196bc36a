#include "client/ui/ClientIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zelvix::client {
namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128};

QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);
  // The screen: a dark frame around a blue guide.
  painter.setPen(QPen(QColor(40, 40, 48), 3));
  painter.setBrush(QColor(24, 64, 140));
  painter.drawRoundedRect(QRectF(3, 6, 58, 42), 5, 5);
  // Its stand.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 40, 48));
  painter.drawRect(QRectF(26, 48, 12, 6));
  painter.drawRoundedRect(QRectF(16, 53, 32, 5), 2, 2);
  // Two rows of programs: a channel cell and program cells.
  const QColor cells[] = {QColor(255, 214, 64), QColor(230, 230, 240), QColor(180, 200, 255)};
  for (int row = 0; row < 2; ++row) {
    const double y = 12 + row * 16;
    painter.setBrush(cells[0]);
    painter.drawRect(QRectF(8, y, 12, 11));
    painter.setBrush(cells[1 + row]);
    painter.drawRect(QRectF(23, y, 14, 11));
    painter.drawRect(QRectF(40, y, 16, 11));
  }
  // The green arrow of an update, over the bottom right corner.
  QPainterPath arrow;
  arrow.moveTo(44, 30);
  arrow.lineTo(56, 30);
  arrow.lineTo(56, 44);
  arrow.lineTo(63, 44);
  arrow.lineTo(50, 60);
  arrow.lineTo(37, 44);
  arrow.lineTo(44, 44);
  arrow.closeSubpath();
  painter.setPen(QPen(QColor(255, 255, 255), 2));
  painter.setBrush(QColor(0, 150, 0));
  painter.drawPath(arrow);
  return pixmap;
}

}  // namespace

QIcon ClientIcon() {
  QIcon icon;
  for (int size : kSizes)
    icon.addPixmap(Draw(size));
  return icon;
}

}  // namespace zelvix::client
