#include "applet/dialogs/fWarning.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace zelvix::applet {
namespace {

// Wider texts wrap; a few pixels spare keep the longest line from wrapping
// where the edit measures a fraction wider.
constexpr int kMaxTextWidth = 480;
constexpr int kWrapSlack = 4;

}  // namespace

int WrappedLineCount(const QString& text, const QFont& font, int width) {
  int count = 0;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++count;
    }
    layout.endLayout();
  }
  return std::max(count, 1);
}

TfrmWarning::TfrmWarning(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  memo = new QPlainTextEdit(this);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  // Sized to its text below: a scroll bar would only narrow it and wrap more.
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(memo);
  chkDoNotShow = new QCheckBox(QStringLiteral("Do Not Show This Warning Again"), this);
  chkDoNotShow->hide();
  layout->addWidget(chkDoNotShow);
  auto* row = new QHBoxLayout;
  btnYes = new QPushButton(QStringLiteral("Yes"), this);
  btnNo = new QPushButton(QStringLiteral("No"), this);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  for (QPushButton* button : {btnYes, btnNo, btnCancel}) {
    button->hide();
    row->addWidget(button);
  }
  layout->addLayout(row);
  connect(btnYes, &QPushButton::clicked, this, [this] { done(QMessageBox::Yes); });
  connect(btnNo, &QPushButton::clicked, this, [this] { done(QMessageBox::No); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(QMessageBox::Cancel); });
}

QMessageBox::StandardButton TfrmWarning::Execute(const QString& title, const QString& text) {
  for (QPushButton* button : {btnYes, btnNo, btnCancel})
    button->show();
  setWindowTitle(title);
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  memo->setPlainText(shown);
  // The memo is as wide as its longest line, within kMaxTextWidth, and as
  // high as its lines once wrapped at that width.
  const QFontMetrics metrics(memo->font());
  int longest = 0;
  for (const QString& line : shown.split(u'\n'))
    longest = std::max(longest, metrics.horizontalAdvance(line));
  const int margin = static_cast<int>(memo->document()->documentMargin());
  const int textWidth = std::min(longest + kWrapSlack, kMaxTextWidth);
  const int chrome = 2 * memo->frameWidth() + 2 * margin;
  memo->setFixedWidth(textWidth + chrome);
  const int lines = WrappedLineCount(shown, memo->font(), textWidth);
  // A line of the edit is a line spacing high, a little more than "Mj".
  memo->setFixedHeight(lines * (std::max(metrics.height(), metrics.lineSpacing()) + 1) + chrome);
  adjustSize();
  const int result = exec();
  return result == QMessageBox::Yes || result == QMessageBox::No
             ? static_cast<QMessageBox::StandardButton>(result)
             : QMessageBox::Cancel;
}

QMessageBox::StandardButton TWarning::Ask(QWidget* owner, const QString& title,
                                          const QString& text) {
  TfrmWarning form(owner);
  return form.Execute(title, text);
}

TWarning& Warnings() {
  static TWarning store;
  return store;
}

}  // namespace zelvix::applet
