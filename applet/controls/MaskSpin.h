// The masked spin edit: an edit box with an up/down button pair whose text
// need not be the plain number. Two conversion handlers turn the integer
// Value into the text shown and back, so that a time shift in minutes can be
// shown and typed as "-1:30" while the buttons step it by 30. The rules live
// in SpinRules.h; these widgets only wire them to keys, buttons and focus.
#pragma once

#include <QtGui/QIcon>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>

#include "applet/controls/SpinRules.h"

class QTimer;

namespace zelvix::applet {

// A button that clicks again and again while it is held, on the clock of
// TAutoRepeat (the platform's millisecond tick, which tests replace).
class TTimerSpeedButton : public QToolButton {
 public:
  explicit TTimerSpeedButton(QWidget* parent = nullptr);
  ~TTimerSpeedButton() override;

  // Called for the click of a release and for every repeat.
  std::function<void()> OnClick;
  // Draws a focus rectangle inset by 3 pixels (1 more while pressed).
  void SetFocusRect(bool on) { focusRect_ = on; }
  void SetAllowTimer(bool on) { allowTimer_ = on; }

  // The repeat timer's expiry; public for tests that drive the clock.
  void TimerExpired();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool allowTimer_ = true;
  bool focusRect_ = false;
  TAutoRepeat repeat_;
  QTimer* timer_ = nullptr;  // made on first press, owned as a child
};

// The up and down buttons, one above the other; a click moves the focus to
// FocusControl first.
class TSpinButton : public QWidget {
 public:
  explicit TSpinButton(QWidget* parent = nullptr);

  std::function<void()> OnUpClick;
  std::function<void()> OnDownClick;
  void SetFocusControl(QWidget* control) { focusControl_ = control; }
  // A glyph of one's own in place of the arrow.
  void SetUpGlyph(const QIcon& glyph);
  void SetDownGlyph(const QIcon& glyph);

  TTimerSpeedButton* UpButton() const { return up_; }
  TTimerSpeedButton* DownButton() const { return down_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Clicked(const std::function<void()>& handler);

  TTimerSpeedButton* up_;    // child
  TTimerSpeedButton* down_;  // child
  QWidget* focusControl_ = nullptr;
};

class TMaskedSpinEdit;
// Sender, the value and the text; the handler may change either.
using TMaskProcedure =
    std::function<void(TMaskedSpinEdit& sender, int& intValue, std::string& strValue)>;

class TMaskedSpinEdit : public QLineEdit {
 public:
  explicit TMaskedSpinEdit(QWidget* parent = nullptr);

  // Reading may rewrite the text: the handler's text replaces the one shown.
  int Value();
  void SetValue(int value);

  int Increment() const { return increment_; }
  void SetIncrement(int increment) { increment_ = increment; }
  int MinValue() const { return minValue_; }
  void SetMinValue(int value) { minValue_ = value; }
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int value) { maxValue_ = value; }
  bool EditorEnabled() const { return editorEnabled_; }
  void SetEditorEnabled(bool on) { editorEnabled_ = on; }
  // Characters typed in the edit besides digits, signs and the decimal point.
  const std::string& ExtraValid() const { return extraValid_; }
  void SetExtraValid(std::string characters) { extraValid_ = std::move(characters); }
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool on) { autoSelect_ = on; }

  TMaskProcedure OnGetInt;
  TMaskProcedure OnGetText;

  // The text shown, as Windows-1252 bytes.
  std::string Text() const;
  void SetText(const std::string& text);

  TSpinButton* Button() const { return button_; }

  void UpClick();
  void DownClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tells the user that a key or a step was refused.
  virtual void MessageBeep();

 private:
  void Step(int delta);
  TSpinConversion Bound(const TMaskProcedure& handler);
  bool DialogTakesEnter() const;

  int increment_ = 1;
  int minValue_ = 0;
  int maxValue_ = 0;
  bool editorEnabled_ = true;
  bool autoSelect_ = true;
  std::string extraValid_;
  TSpinButton* button_;  // child
};

// Whether a key (a Qt key code) types a character that the key filter judges;
// keys that edit or move the cursor do not, whatever text they carry.
bool IsCharacterKey(int key);

}  // namespace zelvix::applet
