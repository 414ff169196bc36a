#include "client/controls/WideForms.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QPlatformSurfaceEvent>
#include <algorithm>

#include "client/controls/WideStdCtrls.h"

namespace zelvix::client {

namespace {

// The first shown, enabled button of the form with the wanted role.
TWideButton* FindButton(QWidget& form, bool (TWideButton::*role)() const) {
  for (TWideButton* button : form.findChildren<TWideButton*>()) {
    if ((button->*role)() && button->isVisible() && button->isEnabled()) return button;
  }
  return nullptr;
}

}  // namespace

TWideForm::TWideForm(QWidget* owner)
    : QDialog(owner), TWideWinControl(static_cast<QWidget&>(*this)) {
  InstallWideHintWindow();
}

TWideForm::~TWideForm() {
  caption_.clear();
}

std::function<void(TWideForm&)>& TWideForm::FormLoadedHook() {
  static std::function<void(TWideForm&)> hook;
  return hook;
}

void TWideForm::Loaded() {
  if (loaded_) return;
  loaded_ = true;
  if (FormLoadedHook()) FormLoadedHook()(*this);
}

void TWideForm::SetAlphaBlend(bool value) {
  if (value == alphaBlend_) return;
  alphaBlend_ = value;
  ApplyLayeredAttributes();
}

void TWideForm::SetAlphaBlendValue(int value) {
  value = std::clamp(value, 0, 255);
  if (value == alphaBlendValue_) return;
  alphaBlendValue_ = value;
  ApplyLayeredAttributes();
}

void TWideForm::SetTransparentColor(bool value) {
  if (value == transparentColor_) return;
  transparentColor_ = value;
  ApplyLayeredAttributes();
}

void TWideForm::SetTransparentColorValue(platform::Color value) {
  if (value == transparentColorValue_) return;
  transparentColorValue_ = value;
  ApplyLayeredAttributes();
}

void TWideForm::ApplyLayeredAttributes() {
  if (!HasWindow()) return;
  setWindowOpacity(alphaBlend_ ? alphaBlendValue_ / 255.0 : 1.0);
  if (transparentColor_) {
    UpdateColorKey();
  } else {
    clearMask();
  }
  update();
}

void TWideForm::UpdateColorKey() {
  // The whole form as painted now, also where the current mask cuts it away:
  // what was hidden may have been painted over since.
  QImage picture(size(), QImage::Format_RGB32);
  render(&picture, QPoint(), QRegion(),
         QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
  const QColor key(platform::ToQRgb(transparentColorValue_));
  QRegion shown(QBitmap::fromImage(picture.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
  // An empty mask would mean no mask at all: a form painted in the key colour
  // alone keeps a one-pixel shape outside itself instead, which shows nothing.
  if (shown.isEmpty()) shown = QRegion(-1, -1, 1, 1);
  // An unchanged mask is not set again: setting it repaints, and the repaint
  // would bring us back here.
  if (shown != mask()) setMask(shown);
}

bool TWideForm::event(QEvent* event) {
  if (AnswerQuery(event)) return true;
  // Every repaint of the form and its controls goes through its update
  // request: the colour key then applies to what was painted.
  if (event->type() == QEvent::UpdateRequest && transparentColor_ && HasWindow()) {
    const bool done = QDialog::event(event);
    UpdateColorKey();
    return done;
  }
  if (event->type() == QEvent::Polish) Loaded();
  if (event->type() == QEvent::PlatformSurface) {
    auto* surface = static_cast<QPlatformSurfaceEvent*>(event);
    // The caption outlives the window in the stored window text.
    if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
      DestroyWnd();
  }
  return QDialog::event(event);
}

void TWideForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Every control re-reads its text in the new font, so auto-sized labels
  // resize.
  if (event->type() == QEvent::FontChange) {
    for (QWidget* child : findChildren<QWidget*>()) {
      if (auto* control = dynamic_cast<TWideControl*>(child)) control->TextChanged();
    }
  }
}

int TWideForm::ShowModal() {
  return exec();
}

void TWideForm::done(int result) {
  if (answered_) return;
  answered_ = true;
  QDialog::done(result);
}

void TWideForm::reject() {
  done(mrCancel);
}

void TWideForm::showEvent(QShowEvent* event) {
  // A new run starts unanswered; a window restored from the task bar is the
  // same run.
  if (!event->spontaneous()) {
    answered_ = false;
    setResult(mrNone);
  }
  QDialog::showEvent(event);
  ApplyLayeredAttributes();
}

void TWideForm::keyPressEvent(QKeyEvent* event) {
  // Shift, Ctrl or Alt with Enter or Esc is some other command, never the
  // dialog's answer.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const int key = event->key();
  TWideButton* target = nullptr;
  if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    target = qobject_cast<TWideButton*>(focusWidget());
    if (target == nullptr) target = FindButton(*this, &TWideButton::Default);
  } else if (plain && key == Qt::Key_Escape) {
    target = FindButton(*this, &TWideButton::Cancel);
  }
  if (target != nullptr) {
    target->Click();
    return;
  }
  // Characters typed on the form itself, control characters included, go
  // through its wide key press; those of a wide control went through it there.
  const QString text = event->text();
  auto* wideFocus = dynamic_cast<TWideWinControl*>(focusWidget());
  const bool seen = wideFocus != nullptr && wideFocus != this;
  if (!text.isEmpty() && !seen && FilterKeyText(text).isEmpty()) {
    event->accept();
    return;
  }
  // Not QDialog's handling: that would reject on Esc without a cancel button.
  QWidget::keyPressEvent(event);
}

void TFakeWideForm::SetWideCaption(const QString& caption) {
  if (wideCaption_.isEmpty()) plainTitle_ = windowTitle();
  wideCaption_ = caption;
  setWindowTitle(caption.isEmpty() ? plainTitle_ : caption);
}

}  // namespace zelvix::client
