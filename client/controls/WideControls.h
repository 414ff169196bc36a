// The base of the client's wide-caption controls. A control keeps its caption
// as Unicode text in three places: the widget's own text once its window
// exists, the caption field (the exact value last set or seen), and the stored
// window text that carries the caption while there is no window. Text goes in
// and out through a small message protocol (set text, get text, get text
// length) that is answered from the caption field while there is no window.
// Windowed controls deliver typed characters through a wide key press that the
// parent form may see first; a form that previews keys without being a wide
// form sees only characters below 256. Every wide control answers the
// control-instance query with itself.
//
// Also here: the hint window that shows hints carried as tagged 8-bit text
// (first byte 0x15) as their wide text, and the action links that carry an
// action's caption, state and hint to a control.
#pragma once

#include <QAction>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas/Font.h"
#include "platform/canvas/Geometry.h"
#include "platform/canvas/TextLayout.h"

namespace zelvix::client {

// The text messages, with their Windows numbers. The text of WM_SETTEXT and
// the buffer of WM_GETTEXT are char16_t pointers in lParam; wParam of
// WM_GETTEXT is the buffer size in characters, the zero included.
inline constexpr uint32_t WM_SETTEXT = 0x0C;
inline constexpr uint32_t WM_GETTEXT = 0x0D;
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x0E;

// A key handler may change the character; 0 swallows it.
using TWideKeyPressEvent = std::function<void(QObject* sender, char16_t& key)>;
using TNotifyEvent = std::function<void(QObject* sender)>;

// A form that is not a wide form but previews keys: it sees characters below
// 256 only, as 8-bit characters (0 swallows).
class TAnsiKeyPreview {
 public:
  virtual ~TAnsiKeyPreview() = default;
  virtual bool KeyPreview() const = 0;
  virtual void KeyPress(char& key) = 0;
};

class TCustomAction;
class TWideControlActionLink;
struct TLinkClient;

class TWideControl {
 public:
  explicit TWideControl(QWidget& self);
  virtual ~TWideControl();
  TWideControl(const TWideControl&) = delete;
  TWideControl& operator=(const TWideControl&) = delete;

  QWidget& Widget() const { return self_; }

  // Sends a text message to the control.
  virtual intptr_t Perform(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The change notice that follows a caption change; controls that show their
  // caption re-measure and repaint here.
  virtual void TextChanged() {}

  // The component's name. A control whose caption equals its old name takes
  // the new name as caption too, unless it or its owner is loading.
  QString Name() const { return self_.objectName(); }
  void SetName(const QString& name);
  // While set the control is being built from its stored description: names
  // change alone.
  bool Loading() const { return loading_; }
  void SetLoading(bool loading) { loading_ = loading; }
  // The control or a control that owns it is loading.
  bool ReadingForm() const;
  // Renaming carries the caption along (set for labels, buttons and forms).
  bool SetsCaption() const { return setsCaption_; }

  virtual QString Caption() const = 0;
  virtual void SetCaption(const QString& caption) = 0;

  // The action the control is linked to, or nullptr. Linking takes the
  // action's properties (only those still at their defaults while loading);
  // from then on every change of the action reaches the control while the
  // control's value still matches the action's. Freeing either side unlinks.
  TCustomAction* Action() const;
  void SetAction(TCustomAction* action);
  // The link to the action, or nullptr.
  TWideControlActionLink* ActionLink() const { return actionLink_.get(); }
  // Takes the action's properties into the control: all of them, or with
  // checkDefaults only where the control still has its defaults.
  virtual void ActionChange(TCustomAction* action, bool checkDefaults);
  // The properties an action link sets.
  virtual TLinkClient LinkClient();
  // Called by an action that is being freed.
  void ActionFreed();

 protected:
  // The link the control makes to an action.
  virtual std::unique_ptr<TWideControlActionLink> CreateActionLink(TCustomAction* action);
  // What the protocol answers by default; ControlInstanceMsg names the control.
  virtual intptr_t DefaultHandler(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // Copies text into a WM_GETTEXT buffer; the number copied.
  static intptr_t CopyText(const QString& text, uintptr_t size, intptr_t buffer);
  // Answers the control-instance query; call from event().
  bool AnswerQuery(QEvent* event);
  // Called after WM_SETTEXT, for a dock site that shows the caption.
  virtual void DockNotification() {}

  QWidget& self_;
  bool loading_ = false;
  bool setsCaption_ = true;
  std::unique_ptr<TWideControlActionLink> actionLink_;
};

// A control without a window of its own (labels): the caption field is the
// whole truth.
class TWideGraphicControl : public TWideControl {
 public:
  using TWideControl::TWideControl;
  QString Caption() const override { return caption_; }
  // Stores a different value and sends the change notice; an equal one does
  // nothing.
  void SetCaption(const QString& caption) override;

 protected:
  intptr_t DefaultHandler(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  QString caption_;
};

// A windowed control (buttons, forms): the widget's text is its window text.
class TWideWinControl : public TWideControl {
 public:
  // options bit 0: the control keeps its own caption (buttons).
  TWideWinControl(QWidget& self, uint8_t options = 0);

  QString Caption() const override;
  // Nothing for the current value; else the text goes to the window (or the
  // stored window text while there is none), the caption field keeps the exact
  // value and the change notice follows.
  void SetCaption(const QString& caption) override;
  uint8_t Options() const { return options_; }
  // The window exists once the widget is created.
  bool HasWindow() const;
  // Keeps the caption in the stored window text before the window goes.
  void DestroyWnd();
  // The caption field: the exact value last set or seen.
  const QString& CaptionField() const { return caption_; }

  TWideKeyPressEvent OnKeyPress;
  // Fires OnKeyPress.
  virtual void KeyPress(char16_t& key);
  // The wide key press: the parent form's preview first, then this control's
  // KeyPress; true when the key was swallowed.
  bool WideKeyPress(char16_t& key);
  // Controls that take no standard events never swallow keys.
  bool NoStdEvents() const { return noStdEvents_; }
  void SetNoStdEvents(bool value) { noStdEvents_ = value; }
  // The text of a typed key after the wide key press; empty when every
  // character was swallowed.
  QString FilterKeyText(const QString& text);

  // Forms preview keys of their controls when this is on.
  virtual bool IsForm() const { return false; }
  virtual bool KeyPreview() const { return false; }

 protected:
  intptr_t DefaultHandler(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  virtual QString WindowText() const = 0;
  virtual void SetWindowText(const QString& text) = 0;

  QString caption_;
  QString storedWindowText_;
  uint8_t options_ = 0;
  bool noStdEvents_ = false;
};

// The caption of any widget: a wide control's own, else the widget's 8-bit
// text read through the system code page. Setting a plain widget's caption
// passes it through the code page.
// A control's hint is its tool tip. A tagged hint keeps its bytes there, one
// character each, so that the hint window finds the tag and decodes the wide
// text; a plain hint is its ANSI text. The one conversion for hints set on a
// control and hints an action pushes, and its inverse.
QString ToolTipOfHint(const std::string& hint);
std::string HintOfToolTip(const QString& toolTip);

QString GetWideCaption(QWidget* control);
void SetWideCaption(QWidget* control, const QString& caption);

// ---- Hint window ------------------------------------------------------------
class TWideHintWindow : public QWidget {
  Q_OBJECT
 public:
  // metrics measures the hint texts; the installed fonts unless a test gives
  // its own.
  explicit TWideHintWindow(const platform::TextMetrics* metrics = nullptr);

  // Shows hint (8-bit text, possibly tagged) in rect.
  void ActivateHint(const QRect& rect, const std::string& hint);
  // The size a hint needs within maxWidth: the text measured with word breaks
  // and no prefixes, plus 6 in width and 2 in height.
  QRect CalcHintRect(int maxWidth, const std::string& hint) const;
  // The wide text of a tagged hint, empty for a plain one.
  const QString& WideHint() const { return wideHint_; }
  // The text shown: the wide text, else the plain hint through the code page.
  QString ShownText() const;
  // A text change outside an activation sizes a wide hint to its one-line
  // extent plus 6 and 4.
  void SetText(const std::string& hint);
  const platform::Font& HintFont() const { return font_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const platform::TextMetrics& metrics_;
  platform::Font font_;
  std::string hint_;
  QString wideHint_;
  bool activating_ = false;
};

// Makes the wide hint window show every tagged hint of the program; plain
// hints keep Qt's tool tip. Done once; later calls do nothing.
void InstallWideHintWindow();
// The process's hint window (made by InstallWideHintWindow), or nullptr.
TWideHintWindow* HintWindow();

// ---- Actions ----------------------------------------------------------------
// An action with the fields the links compare. Its caption is 8-bit text, so
// a tagged caption carries a wide one. The setters below tell every linked
// control before the action takes the value.
class TCustomAction : public QAction {
  Q_OBJECT
 public:
  explicit TCustomAction(QObject* parent = nullptr);
  // Unlinks every control.
  ~TCustomAction() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  void SetEnabled(bool value);
  void SetVisible(bool value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  // The links that follow the action.
  const std::vector<TWideControlActionLink*>& Links() const { return links_; }
  void AddLink(TWideControlActionLink* link);
  void RemoveLink(TWideControlActionLink* link);
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int value);
  const QString& HelpKeyword() const { return helpKeyword_; }
  void SetHelpKeyword(const QString& value);
  int HelpType() const { return helpType_; }
  void SetHelpType(int value);
  const std::shared_ptr<TNotifyEvent>& OnExecute() const { return onExecute_; }
  void SetOnExecute(std::shared_ptr<TNotifyEvent> value);
  int ImageIndex = -1;
  // The images the action's list holds, all of one size.
  std::shared_ptr<std::vector<QImage>> Images;
  // Asked before a hint shows; false keeps the hint away.
  std::function<bool(std::string& hint)> OnHint;
  bool DoHint(std::string& hint) { return OnHint ? OnHint(hint) : true; }

 private:
  std::string caption_;
  std::string hint_;
  bool checked_ = false;
  int helpContext_ = 0;
  QString helpKeyword_;
  int helpType_ = 0;
  std::shared_ptr<TNotifyEvent> onExecute_;
  std::vector<TWideControlActionLink*> links_;

  void TellLinks(const std::function<void(TWideControlActionLink&)>& tell);
};

// Whether hints show shortcuts, for the whole program.
bool HintShortCuts();
void SetHintShortCuts(bool on);

// The client side of a link: the properties an action sets.
struct TLinkClient {
  QWidget* widget = nullptr;
  std::shared_ptr<TNotifyEvent>* onClick = nullptr;  // the client's OnClick
  int* helpContext = nullptr;
  QString* helpKeyword = nullptr;
  int* helpType = nullptr;
};

// A link registers with its action and leaves it when freed.
class TWideControlActionLink {
 public:
  TWideControlActionLink(TLinkClient client, TCustomAction* action);
  virtual ~TWideControlActionLink();
  TWideControlActionLink(const TWideControlActionLink&) = delete;
  TWideControlActionLink& operator=(const TWideControlActionLink&) = delete;

  TCustomAction* Action() const { return action_; }
  // The control that made the link, told when the action goes.
  void SetOwner(TWideControl* owner) { owner_ = owner; }
  // The action is being freed: the link no longer follows it.
  void ActionFreed();

  bool IsCaptionLinked() const;
  bool IsEnabledLinked() const;
  bool IsHintLinked() const;
  bool IsVisibleLinked() const;
  bool IsOnExecuteLinked() const;
  bool IsHelpLinked() const;

  void SetCaption(const std::string& value);
  void SetEnabled(bool value);
  void SetHint(const std::string& value);
  void SetVisible(bool value);
  void SetOnExecute(const std::shared_ptr<TNotifyEvent>& value);
  void SetHelpContext(int value);
  void SetHelpKeyword(const QString& value);
  void SetHelpType(int value);
  // Buttons carry the checked state; other controls have none.
  virtual void SetChecked(bool) {}
  // The hint as shown: with the shortcut in parentheses when hints show
  // shortcuts and the action has one. Always true.
  bool DoShowHint(std::string& hint);

 protected:
  TLinkClient client_;
  TCustomAction* action_;
  TWideControl* owner_ = nullptr;
};

// What ActionChange does for every control.
void WideActionChange(TWideControl* control, TLinkClient client, TCustomAction* action,
                      bool checkDefaults);

}  // namespace zelvix::client
