/*
 * Tests for the wide control set built on Qt: how a caption's ampersands turn into an accelerator,
 * how a label sizes and lays out its text, how disabled text is painted, which keys click which
 * button, what result a form keeps, and how the plain message box shows text. Each widget test
 * first gets a QApplication through the Controls fixture. It then builds a TWideForm or a bare
 * control and either drives it with QTest key clicks or grabs it to an image. The result is
 * compared with QFontMetrics sizes or with a reference picture, and each table row is named with
 * SCOPED_TRACE so a failure shows which case broke.
 */
#include "client/controls/WideStdCtrls.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "client/controls/PlainMessageBox.h"
#include "client/controls/WideButtons.h"
#include "client/controls/WideForms.h"
#include "support/GuiApp.h"

namespace zelvix::client {
namespace {

// Each row gives a caption, the text left after ampersands are processed, and the accelerator it
// should mark, where 0 means none. For "&&&x" the first pair gives a literal "&" and the third
// ampersand marks x, so the shown text is "&x" and the key is upper-case X. In "ab&" the trailing
// ampersand has nothing after it, so it is dropped and no key results.
TEST(Accelerator, AmpersandMarksTheNextCharacter) {
  struct Row {
    const char* caption;
    const char* shown;
    char16_t key;
  } const rows[] = {
      {"a&b", "ab", u'B'},  {"a&&b", "a&b", 0},    {"ab&", "ab", 0},
      {"&&&x", "&x", u'X'}, {"plain", "plain", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(StripAccelerator(row.caption), row.shown);
    // QChar(0) is the null character, which is the expected answer for every caption that marks no
    // key.
    EXPECT_EQ(AcceleratorOf(row.caption), QChar(row.key));
  }
}

// The fixture only makes sure a QApplication exists, because no widget can be built before one
// does.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }
};

// The label sizes itself to its caption, so its width must equal the metrics width of the text it
// actually draws. With ShowAccelChar off, the ampersands are measured as plain characters. The
// "<b>x</b>" row shows that markup is measured literally and is not rendered as rich text.
TEST_F(Controls, LabelShowsAmpersandsAsTextOnlyWithoutShowAccelChar) {
  TWideForm form;
  auto* label = new TWideLabel(&form);
  // ShowAccelChar is on for a new label.
  EXPECT_TRUE(label->ShowAccelChar());
  const QFontMetrics metrics(label->font());
  struct Row {
    const char* caption;
    bool showAccelChar;
    const char* measuredAs;
  } const rows[] = {
      {"&Yes", true, "Yes"},   {"&Yes", false, "&Yes"}, {"a&&b", true, "a&b"},
      {"a&&b", false, "a&&b"}, {"ab&", true, "ab"},     {"<b>x</b>", true, "<b>x</b>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    label->SetShowAccelChar(row.showAccelChar);
    label->SetCaption(row.caption);
    // The 1000-pixel-wide reference rectangle is wide enough that none of these short captions
    // wraps.
    EXPECT_EQ(
        label->width(),
        metrics.boundingRect(QRect(0, 0, 1000, 0), Qt::TextExpandTabs, row.measuredAs).width());
  }
}

// Alt plus the marked letter must move focus from whichever control holds it to the label's focus
// control. The first edit is focused beforehand so that the move to the second edit can be seen.
TEST_F(Controls, AltAndTheAcceleratorFocusTheLabelsControl) {
  TWideForm form;
  auto* first = new QLineEdit(&form);
  auto* second = new QLineEdit(&form);
  second->move(0, 40);
  auto* label = new TWideLabel(&form);
  label->SetCaption("&Name");
  label->SetFocusControl(second);
  form.show();
  form.activateWindow();
  // Key clicks reach the focus chain only once the window is active, so the test stops here if the
  // window never becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  first->setFocus();
  QTest::keyClick(first, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(second->hasFocus());

  // Without ShowAccelChar the "&" is text.
  first->setFocus();
  label->SetShowAccelChar(false);
  QTest::keyClick(first, Qt::Key_N, Qt::AltModifier);
  // Focus staying on the first edit shows that no shortcut was registered for the now literal
  // "&N".
  EXPECT_TRUE(first->hasFocus());
  label->SetShowAccelChar(true);

  // "&&" is an ampersand, not an accelerator.
  first->setFocus();
  // This caption has no single ampersand, so Alt+C must match nothing.
  label->SetCaption("Fish && Chips");
  QTest::keyClick(first, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(first->hasFocus());
}

// With auto-size on, setting a caption shrinks the label to the text's advance. Right
// justification keeps the right edge at 299, which is x 100 plus width 200 minus 1, since
// QRect::right is inclusive. Left and centre keep the left edge at 100.
TEST_F(Controls, AutoSizeKeepsTheEdgeOfTheAlignment) {
  struct Row {
    const char* name;
    TAlignment alignment;
    bool keepsRight;
  } const rows[] = {
      {"left", taLeftJustify, false},
      {"right", taRightJustify, true},
      {"centre", taCenter, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TWideLabel label;
    label.SetAlignment(row.alignment);
    label.setGeometry(100, 10, 200, 17);
    label.SetCaption("Time Remaining:");
    EXPECT_EQ(label.width(), label.fontMetrics().horizontalAdvance("Time Remaining:"));
    if (row.keepsRight) {
      EXPECT_EQ(label.geometry().right(), 299);
    } else {
      EXPECT_EQ(label.x(), 100);
    }
  }
  // An empty caption still keeps one line's height, so the label never collapses to zero height.
  TWideLabel empty;
  empty.SetCaption("");
  EXPECT_EQ(empty.height(), empty.fontMetrics().height());
}

// Pixel-exact text: no smoothing, so that a glyph drawn in another colour or
// place covers exactly the same pixels.
QFont SharpFont(const QFont& base) {
  QFont font = base;
  // A fixed pixel size keeps glyph extents the same whatever the screen resolution.
  font.setPixelSize(20);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// The same two-line text is painted with top, centre and bottom layout. room is the height left
// under the text block in the 101-pixel box. Centre must shift the block by room / 2, rounded down
// by integer division, and bottom must shift it by the whole room.
TEST_F(Controls, LabelLayoutMovesTheTextBlockDown) {
  const QString text = QStringLiteral("First line\nSecond");
  const QSize box(140, 101);
  auto paint = [&](TTextLayout layout) {
    TWideLabel label;
    label.setFont(SharpFont(label.font()));
    // Auto-size is off, so the box keeps its 140 by 101 size and the layouts have space to differ.
    label.SetAutoSize(false);
    label.resize(box);
    label.SetLayout(layout);
    label.SetCaption(text);
    return label.grab().toImage();
  };
  TWideLabel probe;
  const int block = QFontMetrics(SharpFont(probe.font()))
                        .boundingRect(QRect(QPoint(), box), Qt::TextExpandTabs, text)
                        .height();
  // This checks that the newline really gives two lines, so the block is taller than a single
  // line.
  ASSERT_GT(block, QFontMetrics(SharpFont(probe.font())).height());  // two lines
  const int room = box.height() - block;
  const QImage top = paint(tlTop);
  struct Row {
    const char* name;
    TTextLayout layout;
    int shift;
  } const rows[] = {{"centre", tlCenter, room / 2}, {"bottom", tlBottom, room}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QImage moved = paint(row.layout);
    const int rest = box.height() - row.shift;
    // The rows from shift downward must match the top picture's first rest rows, which means the
    // whole block moved down by exactly shift pixels.
    EXPECT_EQ(moved.copy(0, row.shift, box.width(), rest), top.copy(0, 0, box.width(), rest));
    // The strip above the moved text must match the bottom strip of the top picture, which is
    // empty background, so nothing else is drawn there.
    EXPECT_EQ(moved.copy(0, 0, box.width(), row.shift),
              top.copy(0, box.height() - row.shift, box.width(), row.shift));  // blank
  }
}

// When disabled, each pixel that held ink while enabled must take the Dark colour, and the pixel
// one right and one down from each ink pixel must take the Light colour. Every other pixel must
// stay as it was. Pure, distinct colours make the source of each pixel clear.
TEST_F(Controls, DisabledTextIsDrawnTwiceOnePixelApart) {
  const QRgb ink = qRgb(0, 0, 0);
  const QRgb highlight = qRgb(0, 255, 0);
  const QRgb shadow = qRgb(255, 0, 0);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Button, Qt::white);
  palette.setColor(QPalette::WindowText, QColor(ink));
  palette.setColor(QPalette::ButtonText, QColor(ink));
  palette.setColor(QPalette::Light, QColor(highlight));
  palette.setColor(QPalette::Dark, QColor(shadow));
  // Shadow is blue, so any pixel drawn in the Shadow role shows up as a mismatch.
  palette.setColor(QPalette::Shadow, Qt::blue);
  struct Row {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
  } const rows[] = {
      {"label",
       [] {
         auto label = std::make_unique<TWideLabel>();
         label->SetCaption(QStringLiteral("Wx"));
         return label;
       }},
      {"bitmap button",
       [] {
         auto button = std::make_unique<TWideBitBtn>();
         button->SetCaption(QStringLiteral("Wx"));
         return button;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<QWidget> widget = row.make();
    widget->setPalette(palette);
    widget->setFont(SharpFont(widget->font()));
    const QImage enabled = widget->grab().toImage();
    widget->setEnabled(false);
    const QImage disabled = widget->grab().toImage();
    ASSERT_EQ(enabled.size(), disabled.size());
    // valid() covers the x - 1, y - 1 lookups on the top row and left column.
    auto inked = [&](int x, int y) { return enabled.valid(x, y) && enabled.pixel(x, y) == ink; };
    int count = 0;
    for (int y = 0; y < enabled.height(); ++y) {
      for (int x = 0; x < enabled.width(); ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // The shadow test comes first, so an ink pixel whose upper-left neighbour is also ink must
        // end up in the shadow colour. In other words, the dark copy lies over the light one.
        const QRgb expected = inked(x, y)           ? shadow
                              : inked(x - 1, y - 1) ? highlight
                                                    : enabled.pixel(x, y);
        count += inked(x, y);
        ASSERT_EQ(disabled.pixel(x, y), expected);
      }
    }
    // Requiring more than 20 ink pixels shows that text was really drawn; a blank grab would pass
    // the pixel loop trivially.
    EXPECT_GT(count, 20);
  }
}

// Enter clicks the default button unless another button has focus, in which case that button is
// clicked. Esc clicks the cancel button. Any Shift, Ctrl or Alt leaves the result at mrNone, while
// the keypad modifier is treated as none.
TEST_F(Controls, EnterAndEscClickTheRightButtonOnlyWithoutModifiers) {
  TWideForm form;
  auto* edit = new QLineEdit(&form);
  auto makeButton = [&](int modalResult, bool isDefault, bool isCancel, int y) {
    auto* button = new TWideButton(&form);
    button->SetModalResult(modalResult);
    button->SetDefault(isDefault);
    button->SetCancel(isCancel);
    button->move(0, y);
    return button;
  };
  TWideButton* ok = makeButton(mrOk, true, false, 30);
  TWideButton* cancel = makeButton(mrCancel, false, true, 60);
  TWideButton* retry = makeButton(mrRetry, false, false, 90);
  struct Row {
    const char* name;
    QWidget* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int result;
  } const rows[] = {
      {"Enter in the edit: default button", edit, Qt::Key_Return, Qt::NoModifier, mrOk},
      {"keypad Enter in the edit", edit, Qt::Key_Enter, Qt::KeypadModifier, mrOk},
      {"Enter on another button: that button", retry, Qt::Key_Return, Qt::NoModifier, mrRetry},
      {"Enter on the cancel button", cancel, Qt::Key_Return, Qt::NoModifier, mrCancel},
      {"Esc in the edit: cancel button", edit, Qt::Key_Escape, Qt::NoModifier, mrCancel},
      {"Esc on the default button", ok, Qt::Key_Escape, Qt::NoModifier, mrCancel},
      {"Shift+Enter in the edit", edit, Qt::Key_Return, Qt::ShiftModifier, mrNone},
      {"Ctrl+Enter in the edit", edit, Qt::Key_Return, Qt::ControlModifier, mrNone},
      {"Alt+Enter in the edit", edit, Qt::Key_Return, Qt::AltModifier, mrNone},
      {"Shift+Enter on a button", retry, Qt::Key_Return, Qt::ShiftModifier, mrNone},
      {"Shift+Esc", edit, Qt::Key_Escape, Qt::ShiftModifier, mrNone},
      {"Ctrl+Esc", ok, Qt::Key_Escape, Qt::ControlModifier, mrNone},
      {"Alt+Esc", edit, Qt::Key_Escape, Qt::AltModifier, mrNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows that expect mrNone follow rows that set a result, so showing the form again must clear
    // the previous answer.
    form.show();
    row.focus->setFocus();
    QTest::keyClick(row.focus, row.key, row.modifiers);
    EXPECT_EQ(form.result(), row.result);
  }
}

// The close box answers mrCancel. After the form is shown again, only the first done() counts and
// later calls are ignored.
TEST_F(Controls, CloseBoxAnswersCancelAndTheFirstAnswerStays) {
  TWideForm form;
  form.show();
  form.close();
  EXPECT_EQ(form.result(), mrCancel);
  form.show();
  form.done(mrNo);
  form.done(mrYes);
  EXPECT_EQ(form.result(), mrNo);
}

TEST_F(Controls, MessageBoxShowsOutsideTextAsPlainText) {
  QString shown;
  Qt::TextFormat format = Qt::RichText;
  // The single-shot fires inside the message box's modal loop. It finds the box, reads its label
  // by Qt's object name, and clicks Ok so that ShowPlainMessage can return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    shown = label->text();
    format = label->textFormat();
    // Without this click the modal loop would never end and the test would hang.
    box->button(QMessageBox::Ok)->click();
  });
  const QString text = QStringLiteral("<b>Fish & Chips</b>");
  EXPECT_EQ(ShowPlainMessage(nullptr, "System Restore Exception", text, QMessageBox::Critical),
            QMessageBox::Ok);
  EXPECT_EQ(shown, text);
  // The markup and the ampersand must reach the label unchanged, in plain-text format.
  EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
}  // namespace zelvix::client
