/*
 * Tests for the wide-text control layer: captions on buttons, labels and forms, text messages
 * answered with or without a native window, key preview on forms, tagged hints shown through the
 * hint window, action links that copy an action's properties onto controls, and a form's alpha
 * blend and colour key. Most tests build a form with child controls, drive them through setters,
 * Qt events or Perform messages, and compare captions, counters or grabbed pixels. Helper
 * subclasses count messages, record resizes or preview keys so a test can see what reached a
 * control. The on-screen test runs this binary again as a child against an X server, where the
 * child-only test does the checks.
 */
#include "client/controls/WideControls.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>

#include <functional>

#include "client/controls/AddCtrls.h"
#include "client/controls/WideButtons.h"
#include "client/controls/WideForms.h"
#include "client/controls/WideStdCtrls.h"
#include "netdata/wide/ControlInstance.h"
#include "netdata/wide/WideStrings.h"
#include "platform/canvas/Canvas.h"
#include "platform/text/Ansi.h"
#include "support/ChildProcess.h"
#include "support/GuiApp.h"
#include "support/XServer.h"

namespace zelvix::client {
namespace {

class WideControls : public ::testing::Test {
 protected:
  // Every widget built by a test needs a Qt application, so each test in the fixture first calls
  // EnsureQtApplication.
  void SetUp() override { testing::EnsureQtApplication(); }
};

// Counts the text messages and change notices a control gets.
template <typename Base>
class Counting : public Base {
 public:
  using Base::Base;
  // Counts WM_SETTEXT before forwarding, so the base still handles the message and the count shows
  // whether a caption change took the message path.
  intptr_t Perform(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WM_SETTEXT) ++setTexts;
    return Base::Perform(message, wParam, lParam);
  }
  // Counts first, then calls the base so its own change handling still runs.
  void TextChanged() override {
    ++changes;
    Base::TextChanged();
  }
  int setTexts = 0;
  int changes = 0;
};

// Setting a caption once sends one WM_SETTEXT and one change notice; setting an equal caption
// again must send neither.
TEST_F(WideControls, EqualCaptionSendsNothingAndADifferentOneIsKeptExactly) {
  Counting<TWideButton> button;
  Counting<TWideLabel> label;
  Counting<TWideForm> form;
  // Mixes characters below and above 255 with one that takes a surrogate pair in UTF-16, so an
  // exact round trip shows nothing was narrowed or split.
  const QString wide = QString::fromUtf16(u"\u4E2D\u6587 \u0100 \U0001F600");
  for (TWideControl* control : std::initializer_list<TWideControl*>{&button, &label, &form}) {
    control->SetCaption(wide);
  }
  // The label's message count is not asserted; only its change notice is.
  EXPECT_EQ(button.setTexts, 1);
  EXPECT_EQ(form.setTexts, 1);
  EXPECT_EQ(button.changes, 1);
  EXPECT_EQ(label.changes, 1);
  EXPECT_EQ(form.changes, 1);
  // Second pass with the same text: every counter must stay at 1, so equality is checked before
  // any message or notice goes out.
  for (TWideControl* control : std::initializer_list<TWideControl*>{&button, &label, &form}) {
    control->SetCaption(wide);
    EXPECT_EQ(control->Caption(), wide);
  }
  EXPECT_EQ(button.setTexts, 1);
  EXPECT_EQ(form.setTexts, 1);
  EXPECT_EQ(button.changes, 1);
  EXPECT_EQ(label.changes, 1);
  EXPECT_EQ(form.changes, 1);
  // The Qt-side text and window title carry the same caption as Caption().
  EXPECT_EQ(button.text(), wide);
  EXPECT_EQ(form.windowTitle(), wide);
}

TEST_F(WideControls, TextMessagesAreAnsweredWithoutAWindowAndTheCaptionOutlivesIt) {
  TWideForm form;
  ASSERT_FALSE(form.HasWindow());
  const std::u16string text = u"Caption \u00E9\u4E2D";
  // For WM_SETTEXT the lParam is a pointer to null-terminated UTF-16 text; the form has no window
  // yet.
  form.Perform(WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
  // Length counts UTF-16 units: "Caption " is 8 and the two wide characters make 10.
  EXPECT_EQ(form.Perform(WM_GETTEXTLENGTH, 0, 0), intptr_t(text.size()));
  char16_t buffer[5] = {};
  // A 5-unit buffer holds 4 characters plus the terminator, so the call returns 4 and the buffer
  // reads "Capt".
  EXPECT_EQ(form.Perform(WM_GETTEXT, 5, reinterpret_cast<intptr_t>(buffer)), 4);
  EXPECT_EQ(std::u16string(buffer), u"Capt");
  // A buffer size of 0 copies nothing and returns 0.
  EXPECT_EQ(form.Perform(WM_GETTEXT, 0, reinterpret_cast<intptr_t>(buffer)), 0);

  form.show();
  ASSERT_TRUE(form.HasWindow());
  // Showing makes the native window, and it gets the caption that was set before it existed.
  EXPECT_EQ(form.windowTitle().toStdU16String(), text);
  // A new native window keeps the caption.
  form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Changing a window flag on a shown widget makes Qt hide it and build a new native window, so
  // show() is needed again.
  form.show();
  EXPECT_EQ(form.Caption().toStdU16String(), text);
  form.hide();
}

// Each case takes the native window away after a caption was set with a window present; the
// caption must still be the last text set.
TEST_F(WideControls, CaptionFollowsEveryChangeWhenTheWindowGoes) {
  struct Case {
    const char* name;
    // A function pointer is enough because both case lambdas capture nothing.
    void (*loseWindow)(QWidget& form, TWideButton& button, QWidget& elsewhere);
  };
  const Case cases[] = {
      {"reparented",
       [](QWidget&, TWideButton& button, QWidget& elsewhere) { button.setParent(&elsewhere); }},
      {"form window made anew",
       [](QWidget& form, TWideButton&, QWidget&) {
         form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
         form.show();
       }},
  };
  // The loop gives each case a fresh form and button.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // elsewhere is declared before form so it outlives it; a button moved under it is deleted with
    // it, not with the form.
    QWidget elsewhere;
    TWideForm form;
    auto* button = new TWideButton(&form);
    // "Before" is set while the button has no window yet.
    button->SetCaption(QStringLiteral("Before"));
    form.show();
    ASSERT_TRUE(button->HasWindow());
    const QString wide = QString::fromUtf16(u"\u4E2D After");
    button->SetCaption(wide);
    form.SetCaption(wide);
    // The button or the form loses its native window here.
    c.loseWindow(form, *button, elsewhere);
    EXPECT_EQ(button->Caption(), wide);
    EXPECT_EQ(form.Caption(), wide);
    // The earlier text is a change again.
    button->SetCaption(QStringLiteral("Before"));
    EXPECT_EQ(button->Caption(), QStringLiteral("Before"));
    EXPECT_EQ(button->text(), QStringLiteral("Before"));
    form.hide();
  }
}

// The wide caption overrides the title only while it is not empty; an empty QString brings back
// the plain title.
TEST_F(WideControls, FakeWideFormShowsItsWideCaptionOnlyWhileOneIsSet) {
  TFakeWideForm form;
  form.setWindowTitle(QStringLiteral("Plain"));
  form.SetWideCaption(QString::fromUtf16(u"\u4E2D\u6587"));
  EXPECT_EQ(form.windowTitle(), QString::fromUtf16(u"\u4E2D\u6587"));
  form.SetWideCaption(QString());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Plain"));
}

// FindControl maps each wide control and the log window to itself, and a plain QWidget or null to
// nullptr.
TEST_F(WideControls, ControlsAnswerTheInstanceQueryWithThemselves) {
  TWideForm form;
  auto* button = new TWideBitBtn(&form);
  auto* label = new TWideLabel(&form);
  TLogWindow log;
  QWidget plain;
  EXPECT_EQ(netdata::FindControl(&log), &log);
  EXPECT_EQ(netdata::FindControl(&form), &form);
  EXPECT_EQ(netdata::FindControl(button), button);
  EXPECT_EQ(netdata::FindControl(label), label);
  EXPECT_EQ(netdata::FindControl(&plain), nullptr);
  EXPECT_EQ(netdata::FindControl(nullptr), nullptr);
}

// A form that previews keys without being a wide form.
class AnsiForm : public QWidget, public TAnsiKeyPreview {
 public:
  // The test sets this flag to turn preview on or off.
  bool KeyPreview() const override { return preview; }
  // Records every 8-bit key it is offered and zeroes the one equal to swallow; a zeroed key is one
  // the button must not see.
  void KeyPress(char& key) override {
    seen += key;
    if (key == swallow) key = 0;
  }
  // preview defaults on and swallow to 0.
  bool preview = true;
  char swallow = 0;
  // Keys seen, as 8-bit text that the test turns back into UTF-16.
  std::string seen;
};

// Sends a press and a release whose key code is 0, so only the event text carries the characters;
// sendEvent delivers them at once, whatever has focus.
void Type(QWidget* widget, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &release);
}

// Each case types on a button inside a form and compares what the form's preview and the button's
// own handler received.
TEST_F(WideControls, KeyPreviewAndSwallowedKeys) {
  struct Case {
    const char* name;
    bool wideForm;
    bool preview;
    char16_t formSwallows;
    QString typed;
    // formSees is the form's record in UTF-16; buttonSees is what the button's OnKeyPress gets
    // after the form had its turn.
    std::u16string formSees;
    std::u16string buttonSees;
  };
  // Trace of the first case: "a", a character below 256 and one above 255 are typed; the plain
  // form's 8-bit preview gets only the first two, while the button gets all three.
  const Case cases[] = {
      {"a plain form sees only keys below 256", false, true, 0,
       QString::fromUtf16(u"a\u00E9\u4E2D"), u"a\u00E9", u"a\u00E9\u4E2D"},
      {"a plain form swallows", false, true, u'a', QStringLiteral("ab"), u"ab", u"b"},
      {"no preview", false, false, 0, QStringLiteral("ab"), u"", u"ab"},
      {"a wide form sees every key", true, true, 0, QString::fromUtf16(u"\u4E2Dx"), u"\u4E2Dx",
       u"\u4E2Dx"},
      {"a wide form swallows", true, true, u'\u4E2D', QString::fromUtf16(u"\u4E2Dx"), u"\u4E2Dx",
       u"x"},
      // Backspace and Ctrl+A.
      {"control characters reach every key press", true, true, 0, QStringLiteral("\b\x01"),
       u"\b\x01", u"\b\x01"},
      {"a plain form sees control characters", false, true, 0, QStringLiteral("\b\x01"), u"\b\x01",
       u"\b\x01"},
  };
  // Each case builds its own form, so handlers and swallow settings do not carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> form;
    std::u16string formSees;
    if (c.wideForm) {
      auto wide = std::make_unique<TWideForm>();
      wide->SetKeyPreview(c.preview);
      // Captures formSees and c by reference; both outlive the form, which is destroyed at the end
      // of the iteration.
      wide->OnKeyPress = [&](QObject*, char16_t& key) {
        formSees += key;
        if (key == c.formSwallows) key = 0;
      };
      form = std::move(wide);
    } else {
      auto plain = std::make_unique<AnsiForm>();
      plain->preview = c.preview;
      // Narrowed to char; every plain-form case swallows a value below 256 or none.
      plain->swallow = char(c.formSwallows);
      form = std::move(plain);
    }
    // The button is a Qt child of the form, so the unique_ptr holding the form frees it too.
    auto* button = new TWideButton(form.get());
    std::u16string buttonSees;
    button->OnKeyPress = [&](QObject* sender, char16_t& key) {
      // The sender handed to the handler must be the button itself.
      EXPECT_EQ(sender, button);
      buttonSees += key;
    };
    // Keys go to the button, so the form sees them only through its preview.
    Type(button, c.typed);
    if (!c.wideForm) {
      const std::string& seen = static_cast<AnsiForm*>(form.get())->seen;
      // The plain form records 8-bit text, turned into UTF-16 here to compare with the expected
      // row.
      formSees = platform::AnsiToWide(seen);
    }
    EXPECT_EQ(formSees, c.formSees);
    EXPECT_EQ(buttonSees, c.buttonSees);
  }
  // Typed on the form itself.
  TWideForm form;
  std::u16string seen;
  form.OnKeyPress = [&](QObject*, char16_t& key) { seen += key; };
  Type(&form, QStringLiteral("\b\x01a"));
  EXPECT_EQ(seen, u"\b\x01a");
}

// A handler that zeroes a key stops the button's own handling of it, so a swallowed space no
// longer clicks.
TEST_F(WideControls, SwallowedKeyNeverReachesTheButton) {
  TWideForm form;
  auto* button = new TWideButton(&form);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  form.show();
  button->setFocus();
  // The button has focus, so QTest's press and release of space click it once.
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);  // space clicks a button that gets it
  button->OnKeyPress = [](QObject*, char16_t& key) {
    if (key == u' ') key = 0;
  };
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  // Controls without standard events never swallow.
  button->SetNoStdEvents(true);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
}

// Renaming a control also renames a caption equal to its old name, except while the control or its
// owner is loading.
TEST_F(WideControls, RenamingCarriesACaptionEqualToTheName) {
  struct Case {
    const char* name;
    QString caption;
    bool loading;
    bool ownerLoading;
    QString after;
  };
  const Case cases[] = {
      {"caption equal to the name", QStringLiteral("Label1"), false, false,
       QStringLiteral("lblTime")},
      {"caption of its own", QStringLiteral("0:00"), false, false, QStringLiteral("0:00")},
      {"while loading", QStringLiteral("Label1"), true, false, QStringLiteral("Label1")},
      {"while the owner loads", QStringLiteral("Label1"), false, true, QStringLiteral("Label1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWideForm form;
    // The owner's loading state is set before its children are made.
    form.SetLoading(c.ownerLoading);
    auto* label = new TWideLabel(&form);
    auto* button = new TWideButton(&form);
    for (TWideControl* control : std::initializer_list<TWideControl*>{label, button}) {
      // The old name goes straight onto the widget, then the caption, so the rename below compares
      // that caption with "Label1".
      control->Widget().setObjectName(QStringLiteral("Label1"));
      control->SetCaption(c.caption);
      control->SetLoading(c.loading);
      control->SetName(QStringLiteral("lblTime"));
      // The name always changes; only the caption depends on the case.
      EXPECT_EQ(control->Name(), QStringLiteral("lblTime"));
      EXPECT_EQ(control->Caption(), c.after);
    }
  }
}

TEST_F(WideControls, TaggedHintShowsDecodedTextAndMeasuresWithTheWideRules) {
  // The stub metrics make text sizes predictable, and the canvas built on the same metrics and
  // hint font yields the numbers the hint must match.
  testing::StubTextMetrics metrics;
  TWideHintWindow hint(&metrics);
  platform::Canvas canvas(nullptr, metrics);
  canvas.font() = hint.HintFont();
  const int lh = canvas.TextHeight(u"x");

  const std::u16string wide = u"\u4E2D\u6587 hint\r\nsecond line";
  // Tagged text starts with kWideTextTag, which tells the hint to decode the rest as wide text.
  const std::string tagged = netdata::WideToTaggedAnsi(wide);
  ASSERT_EQ(tagged.front(), netdata::kWideTextTag);
  // Two lines give a height of 2 * lh + 2; the width is the second line's width plus 6, so under
  // the stub metrics that line is the wider one.
  const QRect rect = hint.CalcHintRect(1000, tagged);
  EXPECT_EQ(rect, QRect(0, 0, canvas.TextWidth(u"second line") + 6, 2 * lh + 2));
  hint.ActivateHint(rect, tagged);
  // After activation the hint keeps the decoded text and shows it.
  EXPECT_EQ(hint.WideHint().toStdU16String(), wide);
  EXPECT_EQ(hint.ShownText().toStdU16String(), wide);
  EXPECT_EQ(hint.geometry().size(), rect.size());

  // A plain hint shows through the code page and measures the same way.
  hint.ActivateHint(QRect(0, 0, 50, 20), "plain \xE9");
  EXPECT_TRUE(hint.WideHint().isEmpty());
  EXPECT_EQ(hint.ShownText(), QString::fromUtf16(u"plain \u00E9"));
  // One line measures as its width + 6 by lh + 2, the same rule as for tagged text.
  EXPECT_EQ(hint.CalcHintRect(1000, "ab"), QRect(0, 0, canvas.TextWidth(u"ab") + 6, lh + 2));
  hint.hide();
}

// Records the sizes a widget is given.
class ResizeLog : public QObject {
 public:
  // Records every resize and returns false, so the widget still gets the event.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) sizes.push_back(static_cast<QResizeEvent*>(event)->size());
    return false;
  }
  std::vector<QSize> sizes;
};

TEST_F(WideControls, HintTextChangeSizesTheHintOnlyOutsideAnActivation) {
  testing::StubTextMetrics metrics;
  TWideHintWindow hint(&metrics);
  platform::Canvas canvas(nullptr, metrics);
  canvas.font() = hint.HintFont();
  const std::u16string wide = u"\u4E2D\u6587 hint";
  const std::string tagged = netdata::WideToTaggedAnsi(wide);
  // Outside an activation: the one-line extent plus 6 and 4.
  hint.SetText(tagged);
  EXPECT_EQ(hint.size(), QSize(canvas.TextWidth(wide) + 6, canvas.TextHeight(wide) + 4));
  // Activating takes the given rectangle and nothing else on the way (seen on
  // a hint that shows already).
  hint.ActivateHint(QRect(0, 0, 20, 20), tagged);
  ResizeLog log;
  // The filter records every resize during the second activation; each must equal the target size,
  // so the text change does not resize the hint on its own first.
  hint.installEventFilter(&log);
  const QRect rect(5, 5, 300, 50);
  hint.ActivateHint(rect, netdata::WideToTaggedAnsi(u"\u6587 other"));
  hint.removeEventFilter(&log);
  EXPECT_EQ(hint.geometry(), rect);
  for (const QSize& size : log.sizes)
    EXPECT_EQ(size, rect.size());
  hint.hide();
}

TEST_F(WideControls, HintWindowPaintsOnTheInfoColour) {
  TWideHintWindow hint;
  const std::string tagged = netdata::WideToTaggedAnsi(u"\u4E2D\u6587 hint\r\nsecond line");
  const QRect rect = hint.CalcHintRect(400, tagged);
  hint.ActivateHint(rect, tagged);
  const QImage image = hint.grab().toImage();
  // The corner pixel is the black frame, and a pixel just inside the bottom-right is the info
  // colour.
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), qRgb(255, 255, 225));
  int ink = 0;
  // Starts at 2 and stops before the last row and column to skip the frame; more than 20
  // non-background pixels inside show the text was drawn.
  for (int y = 2; y < image.height() - 1; ++y)
    for (int x = 2; x < image.width() - 1; ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 225)) ++ink;
  EXPECT_GT(ink, 20);
  hint.hide();
}

TEST_F(WideControls, InstalledHintWindowShowsTaggedToolTips) {
  // Installs the wide hint window, so tool tip events show it and HintWindow() returns it.
  InstallWideHintWindow();
  QWidget widget;
  const std::string tagged = netdata::WideToTaggedAnsi(u"\u4E2D\u6587");
  // fromLatin1 turns each byte into one QChar, so the tag byte and the encoded text reach the tool
  // tip unchanged.
  widget.setToolTip(QString::fromLatin1(tagged.data(), qsizetype(tagged.size())));
  widget.show();
  // The tool tip event is sent straight to the widget, so no mouse hover is needed.
  QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), widget.mapToGlobal(QPoint(1, 1)));
  QCoreApplication::sendEvent(&widget, &help);
  ASSERT_NE(HintWindow(), nullptr);
  EXPECT_TRUE(HintWindow()->isVisible());
  EXPECT_EQ(HintWindow()->ShownText(), QString::fromUtf16(u"\u4E2D\u6587"));
  // A mouse click on the widget hides the hint.
  QTest::mouseClick(&widget, Qt::LeftButton);
  EXPECT_FALSE(HintWindow()->isVisible());
}

// A program that showed a tagged hint must exit with code 0 within 30000 ms.
TEST(WideHintExit, ProgramThatShowedATaggedHintEndsCleanly) {
  testing::ChildProcess::Options options;
  // The child runs on the offscreen platform, with the leak sanitizer reading the suppressions
  // file named by the build.
  options.environment = {"QT_QPA_PLATFORM=offscreen",
                         "LSAN_OPTIONS=suppressions=" ZELVIX_LSAN_SUPPRESSIONS
                         ":print_suppressions=0"};
  testing::ChildProcess child(ZELVIX_HINT_EXIT, {}, options);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.WaitExitCode(30000), 0);
}

TEST_F(WideControls, ActionLinksFollowTheAction) {
  TWideForm form;
  auto* button = new TWideButton(&form);
  TCustomAction action;
  const std::string tagged = netdata::WideToTaggedAnsi(u"\u4E2D Save");
  action.SetCaption(tagged);
  action.SetHint("Save the file");
  action.setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  int executed = 0;
  action.SetOnExecute(std::make_shared<TNotifyEvent>([&](QObject*) { ++executed; }));

  // ActionChange copies the caption without tag decoding, so the caption is the tagged bytes
  // passed through AnsiToWide.
  button->ActionChange(&action, false);
  // No tag decoding when the action changes: the caption is the 8-bit text.
  EXPECT_EQ(button->Caption(), QString::fromStdU16String(platform::AnsiToWide(tagged)));
  TWideButtonActionLink link(button, &action);
  button->SetCaption(QStringLiteral("Other"));
  // The caption link holds only while the control's caption matches the action's; "Other" breaks
  // it.
  EXPECT_FALSE(link.IsCaptionLinked());
  button->SetCaption(QString::fromUtf16(u"\u4E2D Save"));
  EXPECT_TRUE(link.IsCaptionLinked());  // a tagged caption links to its decoded text
  // A tagged caption pushed through the link is decoded before it reaches the button.
  link.SetCaption(netdata::WideToTaggedAnsi(u"\u6587 Open"));
  EXPECT_EQ(button->Caption(), QString::fromUtf16(u"\u6587 Open"));

  EXPECT_TRUE(link.IsEnabledLinked());
  // Pushing false disables the button; since the action itself is still enabled, the two now
  // differ and the link drops.
  link.SetEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(link.IsEnabledLinked());  // the action is still enabled
  link.SetEnabled(true);
  // Once unlinked, pushing true leaves the button disabled.
  EXPECT_FALSE(button->isEnabled());

  EXPECT_TRUE(link.IsOnExecuteLinked());
  // The button is enabled again by hand so the click goes through to the action's OnExecute.
  button->setEnabled(true);
  button->click();
  EXPECT_EQ(executed, 1);
  EXPECT_TRUE(link.IsHelpLinked());
  // A help context that differs from the action's breaks the help link.
  button->HelpContext = 7;
  EXPECT_FALSE(link.IsHelpLinked());

  std::string hint = "Save the file";
  // DoShowHint appends the shortcut in parentheses and returns true.
  EXPECT_TRUE(link.DoShowHint(hint));
  EXPECT_EQ(hint, "Save the file (Ctrl+S)");
  // With shortcuts in hints turned off the hint is left alone; the setting is turned back on for
  // later tests.
  SetHintShortCuts(false);
  hint = "Save the file";
  link.DoShowHint(hint);
  EXPECT_EQ(hint, "Save the file");
  SetHintShortCuts(true);
  // An empty hint stays empty: no shortcut is appended to nothing.
  std::string empty;
  link.DoShowHint(empty);
  EXPECT_EQ(empty, "");
}

// The three rules of an action link that a control shows: a tagged hint the
// action pushes reaches the control as the same hint set on it would; the
// Enabled link compares the control's own Enabled, so a button disabled only
// through its panel still follows the action; a hint shown asks the action
// (OnHint) and carries its shortcut.
TEST_F(WideControls, ActionLinksPushHintsAndEnabledAndShowHintsAsTheActionSays) {
  // The rows rely on HintWindow() being set once a tool tip event arrives.
  InstallWideHintWindow();
  struct Row {
    const char* name;
    std::function<void(QWidget& panel, TWideButton& button, TCustomAction& action)> check;
  };
  const Row rows[] = {
      {"a tagged hint pushed by the action",
       [](QWidget&, TWideButton& button, TCustomAction& action) {
         // Three texts with characters above 255 from different ranges, each tagged before the
         // action pushes it.
         for (const std::u16string& wide :
              {std::u16string(u"\u041F\u0440\u0438\u0432\u0435\u0442"),
               std::u16string(u"\u4E2D\u6587"), std::u16string(u"\u0100")}) {
           const std::string tagged = netdata::WideToTaggedAnsi(wide);
           action.SetHint(tagged);
           QWidget setOnTheControl;
           // A plain widget given ToolTipOfHint of the same tagged text is the reference;
           // HintOfToolTip must give back the exact tagged bytes.
           setOnTheControl.setToolTip(ToolTipOfHint(tagged));
           EXPECT_EQ(button.toolTip(), setOnTheControl.toolTip());
           EXPECT_EQ(HintOfToolTip(button.toolTip()), tagged);
           QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), button.mapToGlobal(QPoint(1, 1)));
           QCoreApplication::sendEvent(&button, &help);
           ASSERT_NE(HintWindow(), nullptr);
           EXPECT_EQ(HintWindow()->ShownText().toStdU16String(), wide);
         }
       }},
      {"Enabled while the panel is disabled",
       [](QWidget& panel, TWideButton& button, TCustomAction& action) {
         // Trace: the panel is disabled, the action disables the button, and the panel is enabled
         // again; the button stays off, and only enabling the action turns it on.
         panel.setEnabled(false);
         action.SetEnabled(false);
         panel.setEnabled(true);
         EXPECT_FALSE(button.isEnabled());
         action.SetEnabled(true);
         EXPECT_TRUE(button.isEnabled());
       }},
      {"a hint shown asks the action and adds its shortcut",
       [](QWidget&, TWideButton& button, TCustomAction& action) {
         action.setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
         int asked = 0;
         // OnHint runs once per hint shown and appends " now" before the shortcut, giving "Save
         // now (Ctrl+S)".
         action.OnHint = [&](std::string& hint) {
           ++asked;
           hint += " now";
           return true;
         };
         action.SetHint("Save");
         QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), button.mapToGlobal(QPoint(1, 1)));
         QCoreApplication::sendEvent(&button, &help);
         EXPECT_EQ(asked, 1);
         ASSERT_NE(HintWindow(), nullptr);
         EXPECT_EQ(HintWindow()->ShownText(), QStringLiteral("Save now (Ctrl+S)"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh form, panel, button and action; the action is declared after the form,
    // so it is destroyed first.
    TWideForm form;
    auto* panel = new QWidget(&form);
    auto* button = new TWideButton(panel);
    TCustomAction action;
    button->SetAction(&action);
    form.show();
    row.check(*panel, *button, action);
    // The hint is hidden so the next row starts without a visible hint.
    if (HintWindow()) HintWindow()->hide();
  }
}

// A button whose checked state clicks it, as a check box would.
class CheckingButton : public TWideButton {
 public:
  using TWideButton::TWideButton;
  // Checked state is a plain field the test reads back.
  bool GetChecked() const override { return checked; }
  // Setting the state clicks the button, so OnClick fires unless the caller turns clicks off while
  // setting.
  void SetChecked(bool value) override {
    checked = value;
    click();
  }
  bool checked = false;
};

TEST_F(WideControls, CheckedLinkDisablesClicksWhileSetting) {
  CheckingButton button;
  int clicks = 0;
  button.OnClick = std::make_shared<TNotifyEvent>([&](QObject*) { ++clicks; });
  TCustomAction action;
  action.setCheckable(true);
  TWideButtonActionLink link(&button, &action);
  EXPECT_TRUE(link.IsCheckedLinked());
  // The link sets checked without a click reaching OnClick.
  link.SetChecked(true);
  EXPECT_TRUE(button.checked);
  EXPECT_EQ(clicks, 0);
  // The action is still unchecked, so the link no longer counts as linked.
  EXPECT_FALSE(link.IsCheckedLinked());
  link.SetChecked(false);
  // Once unlinked, pushing false leaves the button checked.
  EXPECT_TRUE(button.checked);
}

TEST_F(WideControls, ChangingTheActionChangesEveryLinkedControl) {
  // Static so the lambda below, which captures nothing, can reach it.
  static int executed = 0;
  const auto execute = std::make_shared<TNotifyEvent>([](QObject*) { ++executed; });
  // Which controls carry the property: every control, those with a click
  // and help fields (buttons), or only a button with a checked state.
  enum class Carriers { All, Buttons, Checking };
  struct Row {
    const char* name;
    std::function<void(TCustomAction&)> change;
    std::function<bool(TWideControl&)> follows;
    Carriers carriers;
  };
  // Null for a control that is not a button control, such as the label.
  auto button = [](TWideControl& c) { return dynamic_cast<TWideButtonControl*>(&c); };
  const Row rows[] = {
      {"caption", [](TCustomAction& a) { a.SetCaption(netdata::WideToTaggedAnsi(u"\u4E2D New")); },
       [](TWideControl& c) { return c.Caption() == QString::fromUtf16(u"\u4E2D New"); },
       Carriers::All},
      {"enabled", [](TCustomAction& a) { a.SetEnabled(false); },
       [](TWideControl& c) { return !c.Widget().isEnabled(); }, Carriers::All},
      {"hint", [](TCustomAction& a) { a.SetHint("New hint"); },
       [](TWideControl& c) { return c.Widget().toolTip() == QStringLiteral("New hint"); },
       Carriers::All},
      {"visible", [](TCustomAction& a) { a.SetVisible(false); },
       [](TWideControl& c) { return c.Widget().isHidden(); }, Carriers::All},
      {"checked", [](TCustomAction& a) { a.SetChecked(true); },
       [](TWideControl& c) { return static_cast<CheckingButton&>(c.Widget()).checked; },
       Carriers::Checking},
      {"on execute", [&](TCustomAction& a) { a.SetOnExecute(execute); },
       [&](TWideControl& c) {
         // Reset first, so the count shows this one click ran the action's handler.
         executed = 0;
         button(c)->click();
         return button(c)->OnClick == execute && executed == 1;
       },
       Carriers::Buttons},
      {"help",
       [](TCustomAction& a) {
         a.SetHelpKeyword("topic");
         a.SetHelpContext(12);
         a.SetHelpType(1);
       },
       [&](TWideControl& c) {
         return button(c)->HelpContext == 12 && button(c)->HelpKeyword == "topic" &&
                button(c)->HelpType == 1;
       },
       Carriers::Buttons},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TWideForm form;
    auto* checking = new CheckingButton(&form);
    auto* bitBtn = new TWideBitBtn(&form);
    auto* label = new TWideLabel(&form);
    TCustomAction action;
    action.SetCaption("Open");
    action.SetHint("Old hint");
    // Three kinds of control share one action: the checking button, a bit button and a label.
    const std::initializer_list<TWideControl*> controls{checking, bitBtn, label};
    for (TWideControl* control : controls) {
      control->SetAction(&action);
      EXPECT_EQ(control->Action(), &action);
      EXPECT_EQ(control->Caption(), QStringLiteral("Open"));
      EXPECT_EQ(control->Widget().toolTip(), QStringLiteral("Old hint"));
    }
    // Each SetAction adds one link, so the action holds three.
    EXPECT_EQ(action.Links().size(), controls.size());
    row.change(action);
    for (TWideControl* control : controls) {
      // Checked applies only to the checking button and the click and help fields only to button
      // controls.
      if (row.carriers == Carriers::Checking && control != checking) continue;
      if (row.carriers == Carriers::Buttons && button(*control) == nullptr) continue;
      // On failure the class name tells which control did not follow.
      EXPECT_TRUE(row.follows(*control)) << control->Widget().metaObject()->className();
    }
  }
}

TEST_F(WideControls, FreeingEitherSideOfAnActionLinkUnlinks) {
  {
    SCOPED_TRACE("the action goes first");
    TWideForm form;
    auto* button = new TWideButton(&form);
    auto action = std::make_unique<TCustomAction>();
    button->SetAction(action.get());
    // Destroying the action clears the button's Action, and the caption can still be set.
    action.reset();
    EXPECT_EQ(button->Action(), nullptr);
    button->SetCaption(QStringLiteral("Still here"));
    EXPECT_EQ(button->Caption(), QStringLiteral("Still here"));
  }
  {
    SCOPED_TRACE("the control goes first");
    TCustomAction action;
    auto button = std::make_unique<TWideBitBtn>();
    TWideLabel label;
    button->SetAction(&action);
    label.SetAction(&action);
    // The bit button is freed first; the action keeps only the label's link and still drives it.
    button.reset();
    ASSERT_EQ(action.Links().size(), 1u);
    action.SetCaption("Next");
    EXPECT_EQ(label.Caption(), QStringLiteral("Next"));
    // Clearing the label's action removes the last link, so later caption changes no longer reach
    // it.
    label.SetAction(nullptr);
    EXPECT_TRUE(action.Links().empty());
    action.SetCaption("Last");
    EXPECT_EQ(label.Caption(), QStringLiteral("Next"));
  }
}

TEST_F(WideControls, FormAppliesLayeredSettingsWhenItsWindowIsMade) {
  TWideForm form;
  form.resize(100, 60);
  form.SetAlphaBlend(true);
  form.SetAlphaBlendValue(128);
  // Opacity stays 1 while there is no native window; showing applies 128 / 255, about 0.502.
  EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);  // no window yet
  form.show();
  EXPECT_NEAR(form.windowOpacity(), 128 / 255.0, 0.01);
  // Turning alpha blend off sets opacity back to 1.
  form.SetAlphaBlend(false);
  EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);

  QPalette palette = form.palette();
  // The background is painted in the key colour, and the label gives the form something not in it.
  palette.setColor(QPalette::Window, QColor(255, 0, 255));
  form.setPalette(palette);
  auto* label = new TWideLabel(&form);
  label->SetCaption(QStringLiteral("Shown"));
  label->show();
  form.SetTransparentColorValue(platform::Rgb(255, 0, 255));
  form.SetTransparentColor(true);
  EXPECT_FALSE(form.mask().isEmpty());
  // (99, 59) is the bottom-right pixel of the 100 by 60 form, pure background, so the mask leaves
  // it out.
  EXPECT_FALSE(form.mask().contains(QPoint(99, 59)));  // background cut away
  form.SetTransparentColor(false);
  // Turning the colour key off clears the mask.
  EXPECT_TRUE(form.mask().isEmpty());
  form.hide();
}

// Set in the child's environment, so each of the two tests below knows which side it runs on.
constexpr const char* kOnScreenChild = "ZELVIX_WIDE_ONSCREEN";

TEST(WideOnScreen, TransparentColourCutsAwayOnlyWhatIsPaintedInIt) {
  // The parent starts a 640 by 400 X server and runs the child tests there with the variable set,
  // waiting up to 60000 ms.
  if (std::getenv(kOnScreenChild)) GTEST_SKIP() << "runs the child only";
  const std::unique_ptr<testing::XServer> server = testing::XServer::Start(640, 400);
  if (!server) GTEST_SKIP() << "no X server";
  testing::RunTestsOnXServer(*server, kOnScreenChild, "1", "WideOnScreenChild.*", 60000);
}

// Text painted on a colour-keyed form after it was shown is on the screen,
// and the keyed background is not.
TEST(WideOnScreenChild, TransparentColourCutsAwayOnlyWhatIsPaintedInIt) {
  // Outside the child there is no X server to check against, so the test skips.
  if (!std::getenv(kOnScreenChild)) GTEST_SKIP() << "runs in the child only";
  testing::EnsureQtApplication();
  const QRgb magenta = qRgb(255, 0, 255);
  const QRgb blue = qRgb(0, 0, 255);
  TWideForm form;
  // A frameless dialog puts client coordinates straight onto the screen without a frame in the
  // way.
  form.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  form.setGeometry(40, 40, 240, 100);
  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, QColor(magenta));
  palette.setColor(QPalette::WindowText, QColor(blue));
  form.setPalette(palette);
  auto* label = new TWideLabel(&form);
  QFont font = label->font();
  font.setPixelSize(28);
  // Without antialiasing, every text pixel is exactly blue and can be matched exactly.
  font.setStyleStrategy(QFont::NoAntialias);
  label->setFont(font);
  label->move(10, 10);
  // Something is there when the form shows, so that it starts with a mask.
  auto* before = new TWideLabel(&form);
  before->SetCaption(QStringLiteral("Shown"));
  before->move(10, 70);
  form.SetTransparentColorValue(platform::Rgb(255, 0, 255));
  form.SetTransparentColor(true);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  // The caption is set after the form shows, so the mask must be rebuilt for text painted later.
  label->SetCaption(QStringLiteral("Later text"));
  // The label's own rendering is the reference: its blue pixels are where text must appear on
  // screen.
  const QImage ink = label->grab().toImage();
  QScreen* screen = QGuiApplication::primaryScreen();
  int inked = 0;
  int shown = 0;
  auto look = [&] {
    const QPoint at = label->mapToGlobal(QPoint(0, 0));
    // Grabs the screen over the label at the same size as the reference.
    const QImage seen = screen->grabWindow(0, at.x(), at.y(), ink.width(), ink.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    inked = shown = 0;
    for (int y = 0; y < ink.height(); ++y) {
      for (int x = 0; x < ink.width(); ++x) {
        if (ink.pixel(x, y) != blue) continue;
        ++inked;
        if (seen.pixel(x, y) == blue) ++shown;
      }
    }
    // True once at least one reference pixel is blue and all of them show blue on screen.
    return inked > 0 && shown == inked;
  };
  (void)QTest::qWaitFor(look, 5000);  // what it saw is checked below
  EXPECT_GT(inked, 100);
  EXPECT_EQ(shown, inked) << "pixels of the later text cut away";
  // A pixel near the form's bottom-right corner is keyed background and must not show magenta.
  const QPoint corner = form.mapToGlobal(QPoint(form.width() - 2, form.height() - 2));
  EXPECT_NE(screen->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage().pixel(0, 0), magenta)
      << "the keyed background is on the screen";

  // A form painted in the key colour alone is cut away whole.
  TWideForm keyed;
  keyed.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  keyed.setGeometry(300, 40, 100, 100);
  keyed.setPalette(palette);
  keyed.SetTransparentColorValue(platform::Rgb(255, 0, 255));
  keyed.SetTransparentColor(true);
  keyed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&keyed));
  const QPoint middle = keyed.mapToGlobal(QPoint(50, 50));
  auto middleSeen = [&] {
    return screen->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage().pixel(0, 0);
  };
  (void)QTest::qWaitFor([&] { return middleSeen() != magenta; }, 2000);
  EXPECT_NE(middleSeen(), magenta);
}

TEST_F(WideControls, FormHookFontChangeAndLabelLook) {
  int hooked = 0;
  // The hook runs once per form on its first show; a second show must not call it again.
  TWideForm::FormLoadedHook() = [&](TWideForm& form) {
    ++hooked;
    EXPECT_TRUE(form.Translate);
  };
  {
    TWideForm form;
    auto* label = new Counting<TWideLabel>(&form);
    form.show();
    form.show();
    EXPECT_EQ(hooked, 1);
    const int before = label->changes;
    QFont font = form.font();
    // A font change on the form reaches the label as a change notice.
    font.setPointSize(font.pointSize() + 6);
    form.setFont(font);
    EXPECT_GT(label->changes, before);
    form.hide();
  }
  // The hook is cleared so other tests' forms do not call it.
  TWideForm::FormLoadedHook() = nullptr;

  QWidget parent;
  parent.resize(80, 40);
  QPalette red;
  red.setColor(QPalette::Window, Qt::red);
  parent.setPalette(red);
  parent.setAutoFillBackground(true);
  auto* label = new TWideLabel(&parent);
  QPalette blue;
  blue.setColor(QPalette::Window, Qt::blue);
  label->setPalette(blue);
  // A caption of spaces leaves (1, 1) free of ink, so the pixel shows only background.
  label->SetCaption(QStringLiteral("    "));
  EXPECT_EQ(parent.grab().toImage().pixelColor(1, 1), QColor(Qt::blue));
  // Once transparent, the label lets the parent's red show through.
  label->SetTransparent(true);
  EXPECT_EQ(parent.grab().toImage().pixelColor(1, 1), QColor(Qt::red));

  int entered = 0;
  int left = 0;
  label->OnMouseEnter = [&](QObject*) { ++entered; };
  label->OnMouseLeave = [&](QObject*) { ++left; };
  // Enter and leave events sent straight to the label call OnMouseEnter and OnMouseLeave once
  // each.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(label, &enter);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(label, &leave);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace zelvix::client
