// The client's label and push button. Captions are Unicode throughout; what
// the label adds over a plain one is that it always shows its text as plain
// text (never rich text), with "&" marking an accelerator while ShowAccelChar
// is on (a label showing server data turns it off), and that it sizes itself
// to its text. The button carries a modal result and the default and cancel
// roles that the form's Enter and Esc handling looks for.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "client/controls/WideControls.h"

namespace zelvix::client {

// The modal results the buttons carry; 0 leaves the dialog open.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// The caption as drawn with accelerator processing: each "&" before a
// character underlines that character and disappears, "&&" shows one "&", a
// final lone "&" disappears.
QString StripAccelerator(const QString& caption);
// The accelerator letter of a caption (upper-cased), or a null character when
// it has none.
QChar AcceleratorOf(const QString& caption);

class TWideLabel : public QWidget, public TWideGraphicControl {
  Q_OBJECT
 public:
  explicit TWideLabel(QWidget* parent = nullptr);

  // The caption change notice: re-measure and repaint.
  void TextChanged() override;
  // A transparent label leaves its background unpainted.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  QWidget* FocusControl() const { return focusControl_; }
  // With a focus control "&" marks the accelerator that focuses it.
  void SetFocusControl(QWidget* control);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wordWrap);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout layout);
  // "&" marks the accelerator (underlined, and with a focus control the key
  // that focuses it); off, the caption shows as it is.
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);
  // Sizes the label to its text when AutoSize is on; a right-aligned label
  // keeps its right edge, the others their left edge.
  void AdjustBounds();

  // The flags the label draws and measures its text with.
  int TextFlags() const;
  // The text as drawn: the caption, one blank for an empty one so that it
  // still measures one line.
  QString MeasuredText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void UpdateShortcut();

  QPointer<QWidget> focusControl_;
  bool transparent_ = false;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
  int shortcutId_ = 0;
};

// A push button that keeps its own caption, with the checked state that an
// action link sets and the mouse enter and leave events.
class TWideButtonControl : public QPushButton, public TWideWinControl {
  Q_OBJECT
 public:
  explicit TWideButtonControl(QWidget* parent = nullptr);

  virtual bool GetChecked() const { return false; }
  virtual void SetChecked(bool) {}
  // While set, clicks do nothing (an action link setting the checked state).
  bool ClicksDisabled() const { return clicksDisabled_; }
  void SetClicksDisabled(bool value) { clicksDisabled_ = value; }
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  std::shared_ptr<TNotifyEvent> OnClick;
  int HelpContext = 0;
  QString HelpKeyword;
  int HelpType = 0;
  TLinkClient LinkClient() override;
  // The inherited change, then the action's checked state unless the
  // defaults are kept and the button is checked already.
  void ActionChange(TCustomAction* action, bool checkDefaults) override;

 protected:
  std::unique_ptr<TWideControlActionLink> CreateActionLink(TCustomAction* action) override;
  // Runs on every press: OnClick, unless clicks are disabled.
  virtual void Clicked();
  bool event(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QString WindowText() const override { return text(); }
  void SetWindowText(const QString& text) override { setText(text); }

 private:
  bool clicksDisabled_ = false;
};

class TWideButtonActionLink : public TWideControlActionLink {
 public:
  TWideButtonActionLink(TWideButtonControl* client, TCustomAction* action)
      : TWideControlActionLink(client->LinkClient(), action), button_(client) {}
  bool IsCheckedLinked() const;
  // Sets the client's checked state with its clicks disabled meanwhile.
  void SetChecked(bool value) override;

 private:
  TWideButtonControl* button_;
};

class TWideButton : public TWideButtonControl {
  Q_OBJECT
 public:
  explicit TWideButton(QWidget* parent = nullptr);
  ~TWideButton() override;
  // Enter clicks the focused button, else the default one.
  bool Default() const { return default_; }
  virtual void SetDefault(bool value);
  // Esc clicks the cancel button.
  bool Cancel() const { return cancel_; }
  virtual void SetCancel(bool value);
  int ModalResult() const { return modalResult_; }
  virtual void SetModalResult(int value);

  // The press: the dialog ends with the modal result (when not 0), then
  // OnClick runs.
  void Click() { click(); }
  // The button that answers Enter: the focused push button of the form, or,
  // while the focus is on no push button, the Default one. Only the active
  // button shows the default frame.
  bool Active() const { return active_; }

 protected:
  void Clicked() override;
  // The look of the active button (or not).
  virtual void SetButtonStyle(bool active);
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The focus moved to now within this button's form.
  void FocusChanged(QWidget* now);

  bool active_ = false;
  bool default_ = false;
  bool cancel_ = false;
  int modalResult_ = 0;
  QMetaObject::Connection focusWatch_;
};

}  // namespace zelvix::client
