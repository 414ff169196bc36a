/*
 * Gives wide-text controls their shared behaviour. Captions travel as WM_SETTEXT/WM_GETTEXT
 * messages through Perform, typed keys are first shown to the parent form, and one hint window is
 * shown by an application-wide event filter for tagged tool tips and action-linked controls. A
 * TCustomAction keeps the links of its controls and tells each link of a change before storing the
 * new value; a link passes the value on only while its control's property still equals the
 * action's old one. WideActionChange copies an action into a control, and with checkDefaults it
 * touches only properties still at their default. Hint strings go to tool tips through
 * ToolTipOfHint and back through HintOfToolTip, and a string starting with the tag byte keeps one
 * character per byte both ways.
 */
#include "client/controls/WideControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstring>
#include <utility>

#include "netdata/wide/ControlInstance.h"
#include "netdata/wide/WideDrawText.h"
#include "netdata/wide/WideStrings.h"
#include "platform/canvas/Canvas.h"
#include "platform/text/Ansi.h"

namespace zelvix::client {

namespace {

QString FromWide(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

std::u16string ToWide(const QString& text) {
  return text.toStdU16String();
}

// The parent form of a widget: its window, when that is another widget.
QWidget* ParentForm(QWidget& widget) {
  QWidget* form = widget.window();
  // A top-level widget has no form: its window is itself.
  return form == &widget ? nullptr : form;
}

// How long a hint stays up, as the system's hint pause.
constexpr int kHintHidePauseMs = 2500;
// The colours of hints: info background and info text.
constexpr platform::Color kInfoBk = platform::Rgb(255, 255, 225);
constexpr platform::Color kInfoText = platform::Rgb(0, 0, 0);

std::string TaggedBytes(const QString& toolTip) {
  // Keeps the low byte of each character; IsTaggedToolTip has checked that every character fits,
  // so with ToolTipOfHint's fromLatin1 the bytes come back unchanged.
  std::string bytes;
  bytes.reserve(toolTip.size());
  for (QChar c : toolTip)
    bytes += char(c.unicode() & 0xFF);
  return bytes;
}

bool IsTaggedToolTip(const QString& toolTip) {
  // Tagged means the first character is the tag byte and no character is above 0xFF.
  if (toolTip.isEmpty() || toolTip[0].unicode() != uint8_t(netdata::kWideTextTag)) return false;
  for (QChar c : toolTip)
    if (c.unicode() > 0xFF) return false;
  return true;
}

class THintInstaller : public QObject {
 public:
  THintInstaller() {
    // Single-shot: each shown hint restarts the countdown, and it hides the window once the pause
    // runs out.
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(kHintHidePauseMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
      if (window_) window_->hide();
    });
  }
  ~THintInstaller() override;
  TWideHintWindow* Window() {
    // The window is created on first use with no parent; the QPointer becomes null if the window
    // is deleted elsewhere.
    if (!window_) window_ = new TWideHintWindow();
    return window_;
  }

 protected:
  // Installed on the application, so this sees the events of every object.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ToolTip: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) break;
        std::string hint = HintOfToolTip(widget->toolTip());
        // A control linked to an action shows the hint as the action has it
        // shown; other plain hints are left to the toolkit.
        auto* control = dynamic_cast<TWideControl*>(widget);
        TWideControlActionLink* link = control ? control->ActionLink() : nullptr;
        if (link != nullptr && link->Action() != nullptr && !hint.empty()) {
          link->DoShowHint(hint);
        } else if (!IsTaggedToolTip(widget->toolTip())) {
          break;
        }
        // An action may empty the hint: then none shows.
        if (hint.empty()) return true;
        auto* help = static_cast<QHelpEvent*>(event);
        // 300 is used only when the widget has no screen; otherwise words wrap at the screen's
        // width.
        int maxWidth = 300;
        if (QScreen* screen = widget->screen()) maxWidth = screen->geometry().width();
        QRect rect = Window()->CalcHintRect(maxWidth, hint);
        // The hint goes 20 pixels below the cursor.
        rect.moveTopLeft(help->globalPos() + QPoint(0, 20));
        // Qt's own tool tip is hidden so only one hint shows.
        QToolTip::hideText();
        Window()->ActivateHint(rect, hint);
        hideTimer_.start();
        // Consuming the event keeps Qt from showing the raw tool tip.
        return true;
      }
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
        // Any leave, press, key or wheel anywhere hides the hint, except events aimed at the hint
        // window itself.
        if (window_ && window_->isVisible() && watched != window_) window_->hide();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<TWideHintWindow> window_;
  QTimer hideTimer_;
};

// The single filter instance, cleared by its destructor; hint shortcuts are on until
// SetHintShortCuts turns them off.
THintInstaller* g_hints = nullptr;
bool g_hintShortCuts = true;

THintInstaller::~THintInstaller() {
  // The window has no parent, so nothing else would delete it.
  delete window_.data();
  if (g_hints == this) g_hints = nullptr;
}

}  // namespace

QString ToolTipOfHint(const std::string& hint) {
  // A tagged hint maps byte by byte into Latin-1 characters; any other hint is decoded from ANSI.
  if (!hint.empty() && hint.front() == netdata::kWideTextTag)
    return QString::fromLatin1(hint.data(), qsizetype(hint.size()));
  return FromWide(platform::AnsiToWide(hint));
}

std::string HintOfToolTip(const QString& toolTip) {
  // Tagged tool tips return their bytes unchanged; others are encoded to ANSI.
  if (IsTaggedToolTip(toolTip)) return TaggedBytes(toolTip);
  return platform::WideToAnsi(ToWide(toolTip));
}

// ---- TWideControl ------------------------------------------------------------

TWideControl::TWideControl(QWidget& self) : self_(self) {}

TWideControl::~TWideControl() = default;

bool TWideControl::ReadingForm() const {
  // Loading counts for the control itself or any ancestor control, so children of a form being
  // read also keep the values they were read with.
  if (loading_) return true;
  for (QObject* owner = self_.parent(); owner != nullptr; owner = owner->parent()) {
    if (auto* control = dynamic_cast<TWideControl*>(owner); control && control->Loading())
      return true;
  }
  return false;
}

TCustomAction* TWideControl::Action() const {
  return actionLink_ ? actionLink_->Action() : nullptr;
}

void TWideControl::SetAction(TCustomAction* action) {
  if (action == Action()) return;
  // The old link goes first; its destructor removes it from the old action's list.
  actionLink_.reset();
  if (action == nullptr) return;
  actionLink_ = CreateActionLink(action);
  actionLink_->SetOwner(this);
  // While reading a form, checkDefaults is true and values loaded with the form are kept.
  ActionChange(action, ReadingForm());
}

void TWideControl::ActionFreed() {
  // Destroys the link that called this, so that link must touch nothing of itself afterwards.
  actionLink_.reset();
}

void TWideControl::ActionChange(TCustomAction* action, bool checkDefaults) {
  WideActionChange(this, LinkClient(), action, checkDefaults);
}

TLinkClient TWideControl::LinkClient() {
  return {&self_};
}

std::unique_ptr<TWideControlActionLink> TWideControl::CreateActionLink(TCustomAction* action) {
  return std::make_unique<TWideControlActionLink>(LinkClient(), action);
}

intptr_t TWideControl::Perform(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return DefaultHandler(message, wParam, lParam);
}

intptr_t TWideControl::CopyText(const QString& text, uintptr_t size, intptr_t buffer) {
  // size is the buffer's capacity in char16_t including the terminator: with size 4 and "Hello",
  // "Hel" and a zero are written and 3 is returned. A zero size or null buffer writes nothing and
  // returns 0.
  if (size == 0 || buffer == 0) return 0;
  const size_t count = std::min<size_t>(size - 1, size_t(text.size()));
  auto* out = reinterpret_cast<char16_t*>(buffer);
  std::memcpy(out, text.utf16(), count * sizeof(char16_t));
  out[count] = 0;
  return intptr_t(count);
}

bool TWideControl::AnswerQuery(QEvent* event) {
  return netdata::AnswerControlInstance(event, &self_);
}

void TWideControl::SetName(const QString& name) {
  const QString old = self_.objectName();
  // The caption follows the name only when the control opts in, no form is being read, and the
  // caption still equals the old name: "Button1" renamed to "OK" gives caption "OK".
  const bool carry = setsCaption_ && !ReadingForm() && Caption() == old;
  self_.setObjectName(name);
  if (carry) SetCaption(name);
}

// ---- TWideGraphicControl ----------------------------------------------------

void TWideGraphicControl::SetCaption(const QString& caption) {
  // A graphic control has no window text, so the caption is only stored and announced.
  if (caption == caption_) return;
  caption_ = caption;
  TextChanged();
}

intptr_t TWideGraphicControl::DefaultHandler(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_SETTEXT:
      // lParam is taken as a zero-terminated UTF-16 string; 1 reports success, and other messages
      // return 0.
      caption_ = QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam));
      DockNotification();
      return 1;
    case WM_GETTEXT:
      return CopyText(caption_, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return caption_.size();
    default:
      return 0;
  }
}

// ---- TWideWinControl ---------------------------------------------------------

TWideWinControl::TWideWinControl(QWidget& self, uint8_t options)
    : TWideControl(self), options_(options) {}

bool TWideWinControl::HasWindow() const {
  // True only once the widget's native window has been created.
  return self_.testAttribute(Qt::WA_WState_Created);
}

QString TWideWinControl::Caption() const {
  auto* self = const_cast<TWideWinControl*>(this);
  const intptr_t length = self->Perform(WM_GETTEXTLENGTH, 0, 0);
  // One extra slot leaves room for the terminator CopyText writes; the copied count then trims the
  // buffer.
  std::u16string buffer(size_t(length) + 1, u'\0');
  const intptr_t copied =
      self->Perform(WM_GETTEXT, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
  buffer.resize(size_t(std::max<intptr_t>(0, copied)));
  return FromWide(buffer);
}

void TWideWinControl::SetCaption(const QString& caption) {
  // Compared with the text read through messages, so a change made in the widget itself counts as
  // the current caption.
  if (caption == Caption()) return;
  const std::u16string text = ToWide(caption);
  Perform(WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
  caption_ = caption;
  TextChanged();
}

void TWideWinControl::DestroyWnd() {
  // Saved before the window goes, so WM_GETTEXT and WM_GETTEXTLENGTH answer from it while no
  // window exists.
  storedWindowText_ = Caption();
}

intptr_t TWideWinControl::DefaultHandler(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Read once, so WM_GETTEXT and WM_GETTEXTLENGTH answer from the same source within one call.
  const bool window = HasWindow();
  switch (message) {
    case WM_SETTEXT: {
      const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam));
      // The widget shows the text from now on, or as soon as it is made. The
      // stored window text follows too: a control that loses its window
      // (reparented, window destroyed) answers from it until the next one.
      SetWindowText(text);
      storedWindowText_ = text;
      caption_ = text;
      DockNotification();
      return 1;
    }
    case WM_GETTEXT:
      return CopyText(window ? WindowText() : storedWindowText_, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return (window ? WindowText() : storedWindowText_).size();
    default:
      return 0;
  }
}

void TWideWinControl::KeyPress(char16_t& key) {
  // The handler may change key or set it to 0 to swallow it.
  if (OnKeyPress) OnKeyPress(&self_, key);
}

bool TWideWinControl::WideKeyPress(char16_t& key) {
  // The form sees the key first. A wide form previews it as is; a plain ANSI form only sees keys
  // below 256, converted to an ANSI byte, and its changed byte is converted back.
  if (QWidget* form = ParentForm(self_)) {
    if (auto* wide = dynamic_cast<TWideWinControl*>(form); wide && wide->IsForm()) {
      if (wide->KeyPreview()) {
        wide->KeyPress(key);
        if (key == 0) return true;
      }
    } else if (auto* plain = dynamic_cast<TAnsiKeyPreview*>(form);
               plain && plain->KeyPreview() && key < 256) {
      char ansi = char(platform::WideCharToAnsi(key));
      plain->KeyPress(ansi);
      if (ansi == 0) return true;
      key = platform::AnsiCharToWide(static_cast<unsigned char>(ansi));
    }
  }
  // With standard events off, the control's own handler is skipped and the key always passes.
  if (noStdEvents_) return false;
  KeyPress(key);
  return key == 0;
}

QString TWideWinControl::FilterKeyText(const QString& text) {
  QString out;
  for (QChar c : text) {
    char16_t key = c.unicode();
    // Swallowed keys are dropped and replaced ones are taken: with a handler that zeroes 'x',
    // "axb" becomes "ab".
    if (!WideKeyPress(key)) out += QChar(key);
  }
  return out;
}

// ---- Captions of any control ------------------------------------------------

QString GetWideCaption(QWidget* control) {
  if (auto* wide = dynamic_cast<TWideControl*>(control)) return wide->Caption();
  QString text;
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    text = button->text();
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    text = label->text();
  } else if (control != nullptr) {
    text = control->windowTitle();
  }
  // Passed through ANSI and back, so the result holds only what the ANSI conversion keeps, as for
  // a wide control's tagged path.
  return FromWide(platform::AnsiToWide(platform::WideToAnsi(ToWide(text))));
}

void SetWideCaption(QWidget* control, const QString& caption) {
  if (auto* wide = dynamic_cast<TWideControl*>(control)) {
    wide->SetCaption(caption);
    return;
  }
  // The same ANSI round trip as GetWideCaption; a null control is left alone.
  const QString text = FromWide(platform::AnsiToWide(platform::WideToAnsi(ToWide(caption))));
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (control != nullptr) {
    control->setWindowTitle(text);
  }
}

// ---- TWideHintWindow ---------------------------------------------------------

TWideHintWindow::TWideHintWindow(const platform::TextMetrics* metrics)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint),
      metrics_(metrics ? *metrics : platform::FontTextMetrics()) {
  // Showing the hint does not take focus from the control under the mouse.
  setAttribute(Qt::WA_ShowWithoutActivating);
  font_.color = kInfoText;
}

void TWideHintWindow::ActivateHint(const QRect& rect, const std::string& hint) {
  // While activating, the text change leaves the size to rect.
  activating_ = true;
  // The wide text is also cleared here for an untagged hint, so a previous tagged hint is not
  // shown again.
  if (!hint.empty() && hint.front() == netdata::kWideTextTag) {
    wideHint_ = FromWide(netdata::TaggedAnsiToWide(hint));
  } else {
    wideHint_.clear();
  }
  SetText(hint);
  setGeometry(rect);
  show();
  raise();
  update();
  activating_ = false;
}

QRect TWideHintWindow::CalcHintRect(int maxWidth, const std::string& hint) const {
  platform::Canvas canvas(nullptr, metrics_);
  canvas.font() = font_;
  platform::Rect rect{0, 0, maxWidth, 0};
  // DT_CALCRECT measures instead of drawing, wrapping at maxWidth; DT_NOPREFIX shows & as itself.
  const uint32_t flags = platform::DT_CALCRECT | platform::DT_WORDBREAK | platform::DT_NOPREFIX;
  const std::u16string text = !hint.empty() && hint.front() == netdata::kWideTextTag
                                  ? netdata::TaggedAnsiToWide(hint)
                                  : platform::AnsiToWide(hint);
  netdata::WideDrawText(canvas, text, -1, rect, flags);
  // Room for the border and the 2-pixel text inset used when painting.
  rect.right += 6;
  rect.bottom += 2;
  return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

QString TWideHintWindow::ShownText() const {
  // The decoded wide text wins; otherwise the bytes are decoded from ANSI.
  return wideHint_.isEmpty() ? FromWide(platform::AnsiToWide(hint_)) : wideHint_;
}

void TWideHintWindow::SetText(const std::string& hint) {
  hint_ = hint;
  if (!hint.empty() && hint.front() == netdata::kWideTextTag)
    wideHint_ = FromWide(netdata::TaggedAnsiToWide(hint));
  // Outside ActivateHint the window resizes to the text's single-line extent plus a 6×4 border.
  if (!wideHint_.isEmpty() && !activating_) {
    platform::Canvas canvas(nullptr, metrics_);
    canvas.font() = font_;
    netdata::TWideSize size;
    netdata::WideGetTextExtentPoint32(canvas, ToWide(wideHint_), -1, size);
    resize(size.cx + 6, size.cy + 4);
  }
  update();
}

void TWideHintWindow::paintEvent(QPaintEvent*) {
  // Drawn off-screen through the platform canvas and then copied to the widget in one drawImage.
  QImage image(size(), QImage::Format_RGB32);
  platform::Canvas canvas(&image, metrics_);
  canvas.font() = font_;
  canvas.brush().SetColor(kInfoBk);
  canvas.pen().color = kInfoText;
  canvas.FillRect({0, 0, width(), height()});
  canvas.Rectangle({0, 0, width(), height()});
  // The brush is cleared so the text is drawn without filling its background over the box.
  canvas.brush().SetStyle(platform::BrushStyle::Clear);
  platform::Rect rect{2, 2, width(), height()};
  netdata::WideDrawText(canvas, ToWide(ShownText()), -1, rect,
                        platform::DT_WORDBREAK | platform::DT_NOPREFIX);
  QPainter painter(this);
  painter.drawImage(0, 0, image);
}

namespace {

void RemoveWideHintWindow() {
  // The destructor also deletes the hint window and resets g_hints.
  delete g_hints;
}

}  // namespace

void InstallWideHintWindow() {
  // Installs at most once, and only after the application object exists.
  if (g_hints != nullptr || QCoreApplication::instance() == nullptr) return;
  g_hints = new THintInstaller();
  QCoreApplication::instance()->installEventFilter(g_hints);
  // The hint window is a widget: it must go while the application still
  // stands, not with the application's children after it is torn down.
  qAddPostRoutine(RemoveWideHintWindow);
}

TWideHintWindow* HintWindow() {
  // Creates the window on first call once the filter is installed; before that it returns nullptr.
  return g_hints ? g_hints->Window() : nullptr;
}

// ---- Actions -----------------------------------------------------------------

TCustomAction::TCustomAction(QObject* parent) : QAction(parent) {
  connect(this, &QAction::triggered, this, [this] {
    // Runs the shared handler only when one is set and holds a callable.
    if (onExecute_ && *onExecute_) (*onExecute_)(this);
  });
}

TCustomAction::~TCustomAction() {
  // A link may be freed by its control while being told; work on a copy.
  const std::vector<TWideControlActionLink*> links = links_;
  links_.clear();
  // Each link drops its action pointer and then has its owner destroy it.
  for (TWideControlActionLink* link : links)
    link->ActionFreed();
}

void TCustomAction::AddLink(TWideControlActionLink* link) {
  // Links register in their constructor and leave in their destructor.
  links_.push_back(link);
}

void TCustomAction::RemoveLink(TWideControlActionLink* link) {
  std::erase(links_, link);
}

// The links see the old value of the action, so that each can tell whether
// its control still follows it. A link may be freed while it is told, so
// the links are told from a copy.
void TCustomAction::TellLinks(const std::function<void(TWideControlActionLink&)>& tell) {
  for (TWideControlActionLink* link : std::vector(links_))
    tell(*link);
}

void TCustomAction::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetCaption(caption); });
  caption_ = caption;
  // The QAction's own text is decoded from the tagged form, so menus show the wide caption.
  setText(FromWide(netdata::TaggedAnsiToWide(caption)));
}

void TCustomAction::SetHint(const std::string& hint) {
  if (hint == hint_) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetHint(hint); });
  hint_ = hint;
}

void TCustomAction::SetEnabled(bool value) {
  // Compared with QAction's own state, which is also where the value is stored.
  if (value == isEnabled()) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetEnabled(value); });
  setEnabled(value);
}

void TCustomAction::SetVisible(bool value) {
  if (value == isVisible()) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetVisible(value); });
  setVisible(value);
}

void TCustomAction::SetChecked(bool value) {
  if (value == checked_) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetChecked(value); });
  // Kept both here and in the QAction's checked state.
  checked_ = value;
  setChecked(value);
}

void TCustomAction::SetHelpContext(int value) {
  if (value == helpContext_) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetHelpContext(value); });
  helpContext_ = value;
}

void TCustomAction::SetHelpKeyword(const QString& value) {
  if (value == helpKeyword_) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetHelpKeyword(value); });
  helpKeyword_ = value;
}

void TCustomAction::SetHelpType(int value) {
  if (value == helpType_) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetHelpType(value); });
  helpType_ = value;
}

void TCustomAction::SetOnExecute(std::shared_ptr<TNotifyEvent> value) {
  // Handlers compare by pointer: an equal but separate handler still counts as a change.
  if (value == onExecute_) return;
  TellLinks([&](TWideControlActionLink& link) { link.SetOnExecute(value); });
  onExecute_ = std::move(value);
}

bool HintShortCuts() {
  return g_hintShortCuts;
}

void SetHintShortCuts(bool on) {
  g_hintShortCuts = on;
}

TWideControlActionLink::TWideControlActionLink(TLinkClient client, TCustomAction* action)
    : client_(client), action_(action) {
  // A null action is never registered, and the destructor then has nothing to remove.
  if (action_ != nullptr) action_->AddLink(this);
}

TWideControlActionLink::~TWideControlActionLink() {
  if (action_ != nullptr) action_->RemoveLink(this);
}

void TWideControlActionLink::ActionFreed() {
  action_ = nullptr;
  // Frees this link: nothing of it is touched after.
  if (owner_ != nullptr) owner_->ActionFreed();
}

bool TWideControlActionLink::IsCaptionLinked() const {
  // The control's caption is encoded back to tagged ANSI and compared byte for byte with the
  // action's stored caption.
  return action_ != nullptr &&
         netdata::WideToTaggedAnsi(ToWide(GetWideCaption(client_.widget))) == action_->Caption();
}

namespace {

// A control's own Enabled: a control inside a disabled panel is still
// enabled itself, and comes back with the panel.
bool OwnEnabled(const QWidget& widget) {
  // The attribute is set only by disabling the widget itself, not by a disabled parent.
  return !widget.testAttribute(Qt::WA_ForceDisabled);
}

}  // namespace

bool TWideControlActionLink::IsEnabledLinked() const {
  return action_ != nullptr && OwnEnabled(*client_.widget) == action_->isEnabled();
}

bool TWideControlActionLink::IsHintLinked() const {
  return action_ != nullptr && HintOfToolTip(client_.widget->toolTip()) == action_->Hint();
}

bool TWideControlActionLink::IsVisibleLinked() const {
  // isHidden, not isVisible: a control on a form that is not yet shown still counts as visible.
  return action_ != nullptr && !client_.widget->isHidden() == action_->isVisible();
}

bool TWideControlActionLink::IsOnExecuteLinked() const {
  // Linked only when the control exposes its click handler and holds the very same handler object.
  return action_ != nullptr && client_.onClick != nullptr &&
         *client_.onClick == action_->OnExecute();
}

bool TWideControlActionLink::IsHelpLinked() const {
  // All three help fields must be exposed and all three equal; one differing field unlinks every
  // help setter.
  return action_ != nullptr && client_.helpContext && client_.helpKeyword && client_.helpType &&
         *client_.helpContext == action_->HelpContext() &&
         *client_.helpKeyword == action_->HelpKeyword() && *client_.helpType == action_->HelpType();
}

void TWideControlActionLink::SetCaption(const std::string& value) {
  if (IsCaptionLinked()) SetWideCaption(client_.widget, FromWide(netdata::TaggedAnsiToWide(value)));
}

void TWideControlActionLink::SetEnabled(bool value) {
  if (IsEnabledLinked()) client_.widget->setEnabled(value);
}

void TWideControlActionLink::SetHint(const std::string& value) {
  if (IsHintLinked()) client_.widget->setToolTip(ToolTipOfHint(value));
}

void TWideControlActionLink::SetVisible(bool value) {
  if (IsVisibleLinked()) client_.widget->setVisible(value);
}

void TWideControlActionLink::SetOnExecute(const std::shared_ptr<TNotifyEvent>& value) {
  if (IsOnExecuteLinked()) *client_.onClick = value;
}

void TWideControlActionLink::SetHelpContext(int value) {
  if (IsHelpLinked()) *client_.helpContext = value;
}

void TWideControlActionLink::SetHelpKeyword(const QString& value) {
  if (IsHelpLinked()) *client_.helpKeyword = value;
}

void TWideControlActionLink::SetHelpType(int value) {
  if (IsHelpLinked()) *client_.helpType = value;
}

bool TWideControlActionLink::DoShowHint(std::string& hint) {
  if (action_ == nullptr) return true;
  // The shortcut is added only when DoHint accepts, hint shortcuts are on, the action has a
  // shortcut and the hint is not empty: "Save" with Ctrl+S becomes "Save (Ctrl+S)". The result is
  // always true.
  if (action_->DoHint(hint) && HintShortCuts() && !action_->shortcut().isEmpty() && !hint.empty()) {
    hint += " (" +
            platform::WideToAnsi(ToWide(action_->shortcut().toString(QKeySequence::NativeText))) +
            ")";
  }
  return true;
}

void WideActionChange(TWideControl* control, TLinkClient client, TCustomAction* action,
                      bool checkDefaults) {
  if (action == nullptr || client.widget == nullptr) return;
  if (control != nullptr) {
    const QString caption = control->Caption();
    // With checkDefaults, a caption counts as default when empty or equal to the object name.
    if (!checkDefaults || caption.isEmpty() || caption == client.widget->objectName())
      control->SetCaption(FromWide(platform::AnsiToWide(action->Caption())));
  }
  // With checkDefaults, a control disabled by itself stays disabled, a hidden one stays hidden, a
  // tool tip is set only where none exists, and a click handler only where none is set.
  if (!checkDefaults || OwnEnabled(*client.widget)) client.widget->setEnabled(action->isEnabled());
  if (!checkDefaults || client.widget->toolTip().isEmpty())
    client.widget->setToolTip(ToolTipOfHint(action->Hint()));
  if (!checkDefaults || !client.widget->isHidden()) client.widget->setVisible(action->isVisible());
  if (client.onClick != nullptr && (!checkDefaults || !*client.onClick))
    *client.onClick = action->OnExecute();
}

}  // namespace zelvix::client
