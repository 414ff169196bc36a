/*
 * A frameless dialog covering the tile, on which the operator edits the display rectangle over a
 * picture of the screen. Execute grabs the primary screen, runs the dialog modally and writes the
 * rectangle back only when it is accepted. Mouse presses, moves and releases are passed to
 * TRectGeometry, and each move refreshes the dimension label and repaints. Painting draws the
 * grabbed picture, or the window colour when there is none, then XORs the dotted frame and handle
 * boxes over it.
 */
#include "applet/rect/fRect.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "applet/controls/FormText.h"
#include "netdata/ui/VideoWall.h"

namespace zelvix::applet {
namespace {

constexpr int kInstructionWidth = 420;
constexpr int kInstructionMargin = 10;
constexpr int kInstructionPadding = 4;

QRect ToQRect(const common::RectValue& rect) {
  // The sides are ordered first; QRect's corner points are inclusive, so 1 comes off right and
  // bottom: {0,0,100,50} covers pixels 0..99 by 0..49.
  return QRect(QPoint(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom)),
               QPoint(std::max(rect.left, rect.right) - 1, std::max(rect.top, rect.bottom) - 1));
}

}  // namespace

QImage GrabScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QImage image = screen->grabWindow(0).toImage();
  // A refused grab comes back null or all black.
  if (image.isNull()) return {};
  return image;
}

TfrmRectangle::TfrmRectangle(const common::RectValue& rect, QImage background, QWidget* parent)
    : QDialog(parent), geometry_(rect), background_(std::move(background)) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);
  // At the origin and the tile's size, widget coordinates match the rectangle's, and the grabbed
  // picture is drawn at (0, 0).
  setGeometry(0, 0, netdata::TileWidth(), netdata::TileHeight());
  // Without tracking, move events arrive only while a button is held.
  setMouseTracking(false);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  lblInstructions = new QLabel(
      QStringLiteral("Drag the handles to resize the rectangle. When finished, press <ENTER> To "
                     "cancel, hit <ESC> To reset to full size, hit <HOME> Hold down the <SHIFT> "
                     "key to maintain the correct aspect ratio."),
      this);
  lblInstructions->setWordWrap(true);
  lblInstructions->setAlignment(Qt::AlignCenter);
  lblInstructions->setStyleSheet(QStringLiteral("color: black; background: white;"));
  // A fixed width, and the height that its wrapped text needs there.
  const int width = std::min(kInstructionWidth, netdata::TileWidth() - 2 * kInstructionMargin);
  lblInstructions->setMargin(kInstructionPadding);
  // The padding is set before heightForWidth so that the height includes it; the width is capped
  // so the label fits a narrow tile.
  lblInstructions->setFixedSize(width, lblInstructions->heightForWidth(width));
  lblDimensions = new QLabel(QStringLiteral("0,0,0,0"), this);
  lblDimensions->setAlignment(Qt::AlignCenter);
  lblDimensions->setStyleSheet(QStringLiteral("color: black; background: white;"));
  lblDimensions->setMargin(kInstructionPadding);
  layout->addWidget(lblInstructions, 0, Qt::AlignHCenter);
  layout->addWidget(lblDimensions, 0, Qt::AlignHCenter);
  layout->addStretch();
  // Presses on the texts belong to the rectangle underneath.
  lblInstructions->setAttribute(Qt::WA_TransparentForMouseEvents);
  lblDimensions->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Replaces the placeholder text with the starting rectangle.
  ShowDimensions();
}

bool TfrmRectangle::Execute(common::RectValue& rect, QWidget* parent) {
  TfrmRectangle form(rect, GrabScreen(), parent);
  // On cancel, rect is left as it was passed in.
  if (form.exec() != QDialog::Accepted) return false;
  rect = form.Geometry().Rect();
  return true;
}

void TfrmRectangle::ShowDimensions() {
  const QString text = ToQ(DimensionText(geometry_.Rect()));
  // The label is updated only when the numbers change.
  if (lblDimensions->text() != text) lblDimensions->setText(text);
}

void TfrmRectangle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (background_.isNull()) {
    painter.fillRect(rect(), palette().color(QPalette::Window));
  } else {
    painter.drawImage(0, 0, background_);
  }
  // Inverted drawing keeps frame and handles visible on any desktop.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  QPen pen(Qt::white, 1, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(ToQRect(geometry_.Rect()));
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  for (int handle = 1; handle <= kHandleCount; ++handle) {
    const common::RectValue box = geometry_.HandleBox(handle);
    // The box's exclusive right and bottom become an 8 x 8 width and height.
    painter.drawRect(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
  }
}

void TfrmRectangle::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      accept();
      return;
    case Qt::Key_Escape:
      reject();
      return;
    case Qt::Key_Home:
      geometry_.Reset(netdata::TileWidth(), netdata::TileHeight());
      ShowDimensions();
      update();
      return;
    default:
      // Other keys keep the dialog's default handling.
      QDialog::keyPressEvent(event);
  }
}

void TfrmRectangle::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // A press outside every handle leaves no handle dragged, so later moves are ignored.
  geometry_.Press(at.x(), at.y());
}

void TfrmRectangle::mouseMoveEvent(QMouseEvent* event) {
  if (geometry_.DraggedHandle() == 0) return;
  const QPoint at = event->position().toPoint();
  // Shift is read on every move, so pressing or releasing it mid-drag switches the mode.
  geometry_.Move(at.x(), at.y(), event->modifiers() & Qt::ShiftModifier);
  ShowDimensions();
  update();
}

void TfrmRectangle::mouseReleaseEvent(QMouseEvent*) {
  geometry_.Release();
}

}  // namespace zelvix::applet
