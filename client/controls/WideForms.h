// The dialog base of the client's forms: a wide caption (the window title),
// typed characters through the wide key press (with KeyPreview the form sees
// its controls' keys first), a button's modal result ends the dialog, the
// close box answers cancel, Enter and Esc reach the default and the cancel
// button, and the first answer given is the one kept. Alpha blending and a
// transparent colour apply when the window is made and on every change; the
// colour key cuts away what is painted at every paint.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/canvas/Color.h"

#include "client/controls/WideStdCtrls.h"

class QKeyEvent;

namespace zelvix::client {

class TWideForm : public QDialog, public TWideWinControl {
  Q_OBJECT
 public:
  explicit TWideForm(QWidget* owner = nullptr);
  ~TWideForm() override;

  bool IsForm() const override { return true; }
  bool KeyPreview() const override { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }
  // Kept for whoever translates forms; true from creation.
  bool Translate = true;
  // Called with every wide form once it is built (first polish), when set.
  static std::function<void(TWideForm&)>& FormLoadedHook();
  void Loaded();

  bool AlphaBlend() const { return alphaBlend_; }
  void SetAlphaBlend(bool value);
  int AlphaBlendValue() const { return alphaBlendValue_; }
  void SetAlphaBlendValue(int value);
  bool TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(bool value);
  platform::Color TransparentColorValue() const { return transparentColorValue_; }
  void SetTransparentColorValue(platform::Color value);
  // Applies both settings to the window: opacity, and a mask that cuts the
  // pixels of the transparent colour away, kept up to date at every paint.
  // Nothing without a window.
  void ApplyLayeredAttributes();

  // Runs the dialog modally and gives the modal result that ended it.
  int ShowModal();
  // Ends the dialog with result; later results of the same run are ignored, so
  // a button and a timer firing in one turn cannot overwrite each other.
  void done(int result) override;
  // The close box and every other rejection answer cancel.
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  QString WindowText() const override { return windowTitle(); }
  void SetWindowText(const QString& text) override { setWindowTitle(text); }

 private:
  // Cuts away the pixels of the transparent colour from the form as painted.
  void UpdateColorKey();

  bool answered_ = false;
  bool keyPreview_ = false;
  bool loaded_ = false;
  bool alphaBlend_ = false;
  int alphaBlendValue_ = 255;
  bool transparentColor_ = false;
  platform::Color transparentColorValue_ = 0;
};

// A plain form whose title shows a wide caption once one is set; while the
// wide caption is empty the form keeps its own title.
class TFakeWideForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFakeWideForm(QWidget* owner = nullptr) : QDialog(owner) {}
  const QString& WideCaption() const { return wideCaption_; }
  void SetWideCaption(const QString& caption);

 private:
  QString wideCaption_;
  QString plainTitle_;
};

}  // namespace zelvix::client
