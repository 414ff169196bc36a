#include "netdata/ui/InputDialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <stdexcept>

#include "netdata/ui/VideoWall.h"
#include "netdata/wide/ControlInstance.h"
#include "netdata/wide/WideStrings.h"
#include "platform/text/Ansi.h"
#include "platform/text/AnsiQt.h"

namespace zelvix::netdata {

namespace {

constexpr char kAverageCharSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAverageCharCount = 52;

// Callers end their lines in CR LF; Qt's controls end them in LF alone.
QString WithLfLineEnds(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

// An ANSI value as the edit shows it.
QString AnsiToQtWithLfLineEnds(const std::string& ansi) {
  return WithLfLineEnds(platform::ToQt(ansi));
}

// Captions and prompts may carry a wide text in tagged form.
QString ShownText(const std::string& text) {
  return WithLfLineEnds(QString::fromStdU16String(TaggedAnsiToWide(text)));
}

// The question's form answers the control query with itself.
class TInputForm : public QDialog {
 protected:
  bool event(QEvent* event) override {
    if (AnswerControlInstance(event, this)) return true;
    return QDialog::event(event);
  }
};

using platform::FromQt;

// Refuses characters that have no Windows-1252 byte: turned into "?" they
// would change the text, a password into a wrong one.
class AnsiValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    for (const QChar c : input) {
      if (c != u'?' && platform::WideCharToAnsi(c.unicode()) == '?') return Invalid;
    }
    return Acceptable;
  }
};

// Dialog units of the dialog's font.
struct DialogUnits {
  QSize average;
  int X(int units) const { return MulDiv(units, average.width(), 4); }
  int Y(int units) const { return MulDiv(units, average.height(), 8); }
};

struct Frame {
  std::unique_ptr<QDialog> dialog;
  DialogUnits units;
  QFontMetrics metrics;
  QLabel* label;
};

// The parts both dialogs share: the form, its units and the prompt label.
Frame MakeFrame(const std::string& caption, const std::string& prompt) {
  std::unique_ptr<QDialog> dialog = std::make_unique<TInputForm>();
  dialog->setWindowTitle(ShownText(caption));
  const DialogUnits units{AverageCharSize(dialog->font())};
  auto* label = new QLabel(dialog.get());
  label->setTextFormat(Qt::PlainText);
  label->setText(ShownText(prompt));
  label->move(units.X(8), units.Y(8));
  const QFontMetrics metrics(dialog->font());
  return Frame{std::move(dialog), units, metrics, label};
}

QRect MeasurePrompt(const Frame& frame) {
  if (frame.label->text().isEmpty()) return QRect();
  return frame.metrics.boundingRect(QRect(0, 0, 0x7FFFFF, 0), Qt::AlignLeft | Qt::TextExpandTabs,
                                    frame.label->text());
}

// The width from the caption and the prompt, never wider than a tile.
int DialogWidth(const Frame& frame, int promptWidth) {
  int width =
      std::max(frame.units.X(150), frame.metrics.horizontalAdvance(frame.dialog->windowTitle()));
  width = std::max(width, promptWidth) + frame.units.X(30);
  const int tile = TileWidth();
  return tile > 0 ? std::min(width, tile) : width;
}

void AddButtons(const Frame& frame, int width, int top) {
  QDialog* dialog = frame.dialog.get();
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setGeometry(frame.units.X(38), top, frame.units.X(50), frame.units.Y(14));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setGeometry(width - frame.units.X(88), top, frame.units.X(50), frame.units.Y(14));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

QSize AverageCharSize(const QFont& font) {
  const QFontMetrics metrics(font);
  return QSize(
      metrics.horizontalAdvance(QString::fromLatin1(kAverageCharSample)) / kAverageCharCount,
      metrics.height());
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t divisor = c;
  const int64_t absProduct = product < 0 ? -product : product;
  const int64_t absDivisor = divisor < 0 ? -divisor : divisor;
  const int64_t magnitude = (2 * absProduct + absDivisor) / (2 * absDivisor);
  return static_cast<int>((product < 0) != (divisor < 0) ? -magnitude : magnitude);
}

std::unique_ptr<QDialog> MakeQueryStringDialog(const std::string& caption,
                                               const std::string& prompt, const std::string& value,
                                               bool password) {
  Frame frame = MakeFrame(caption, prompt);
  const QRect promptRect = MeasurePrompt(frame);
  frame.label->resize(promptRect.size());
  const int width = DialogWidth(frame, promptRect.width());
  const int height = frame.units.Y(63) + (promptRect.height() >= 1 ? promptRect.height() : 0);
  frame.dialog->setFixedSize(width, height);

  auto* edit = new QLineEdit(frame.dialog.get());
  edit->setObjectName(QStringLiteral("edit"));
  edit->setGeometry(frame.units.X(8), height - frame.units.Y(44), width - frame.units.X(16),
                    edit->sizeHint().height());
  edit->setValidator(new AnsiValidator(edit));
  // A refused character is told beside the edit, not dropped without a word.
  QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit] {
    if (edit->text().size() >= edit->maxLength()) return;  // the length limit refused it
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())),
                       QString::fromLatin1(kRefusedCharacterText), edit);
  });
  if (password) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  }
  // The limit refuses typing only: a longer value given by the program is
  // shown and returned whole, and nothing can be typed until the text is
  // below the limit again.
  const auto limitTo = [edit](qsizetype length) {
    edit->setMaxLength(int(std::max<qsizetype>(kMaxQueryLength, length)));
  };
  const QString shownValue = AnsiToQtWithLfLineEnds(value);
  limitTo(shownValue.size());
  edit->setText(shownValue);
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   [limitTo](const QString& text) { limitTo(text.size()); });
  edit->selectAll();
  edit->setFocus();
  AddButtons(frame, width, height - frame.units.Y(22));
  CenterOnTile(*frame.dialog);
  return std::move(frame.dialog);
}

std::unique_ptr<QDialog> MakeQueryIntegerDialog(const std::string& caption,
                                                const std::string& prompt, int value, int min,
                                                int max) {
  if (min > max) throw std::invalid_argument("QueryInteger: the minimum is above the maximum");
  Frame frame = MakeFrame(caption, prompt);
  const QRect promptRect = MeasurePrompt(frame);
  frame.label->resize(promptRect.size());
  // A prompt of several lines pushes the spin edit and the buttons down
  // instead of running under them.
  const int extra = std::max(0, promptRect.height() - frame.metrics.height());
  const int width = DialogWidth(frame, promptRect.width());
  const int height = frame.units.Y(63) + extra;
  frame.dialog->setFixedSize(width, height);

  auto* spin = new QSpinBox(frame.dialog.get());
  spin->setObjectName(QStringLiteral("spin"));
  spin->setRange(min, max);
  spin->setValue(std::clamp(value, min, max));
  spin->setGeometry(frame.units.X(8), frame.units.Y(19) + extra, width - frame.units.X(16),
                    spin->sizeHint().height());
  spin->selectAll();
  spin->setFocus();
  AddButtons(frame, width, frame.units.Y(41) + extra);
  CenterOnTile(*frame.dialog);
  return std::move(frame.dialog);
}

bool QueryString(const std::string& caption, const std::string& prompt, std::string& value,
                 bool password) {
  const std::unique_ptr<QDialog> dialog = MakeQueryStringDialog(caption, prompt, value, password);
  if (dialog->exec() != QDialog::Accepted) return false;
  value = FromQt(dialog->findChild<QLineEdit*>(QStringLiteral("edit"))->text());
  return true;
}

bool QueryInteger(const std::string& caption, const std::string& prompt, int& value, int min,
                  int max) {
  const std::unique_ptr<QDialog> dialog = MakeQueryIntegerDialog(caption, prompt, value, min, max);
  if (dialog->exec() != QDialog::Accepted) return false;
  auto* spin = dialog->findChild<QSpinBox*>(QStringLiteral("spin"));
  spin->interpretText();
  value = std::clamp(spin->value(), min, max);
  return true;
}

}  // namespace zelvix::netdata
