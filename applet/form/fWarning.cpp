/*
 * Shows a read-only text with Yes, No and Cancel buttons and returns the one the operator chose.
 * The constructor builds every control hidden. Execute shows the buttons, sets the text, sizes the
 * text box to fit and runs the dialog modally. TWarning::Ask makes a fresh form for each question,
 * and Warnings returns one shared TWarning.
 */
#include "applet/form/fWarning.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvix::applet {

TfrmWarning::TfrmWarning(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  memo = new QPlainTextEdit(this);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  layout->addWidget(memo);
  chkDoNotShow = new QCheckBox(QStringLiteral("Do Not Show This Warning Again"), this);
  // The check box is never shown by any code shown here.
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
  // Windows line ends become "\n", so that the line count below sees one break per line.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  memo->setPlainText(shown);
  const int lines = static_cast<int>(shown.count(QLatin1Char('\n'))) + 1;
  // The height is the line count times the font's line height plus one pixel, plus the frame and 8
  // pixels. For example, 3 lines at 15 pixels with a 1-pixel frame give 3*16 + 2 + 8 = 58.
  memo->setFixedHeight(lines * (QFontMetrics(memo->font()).height() + 1) + 2 * memo->frameWidth() +
                       8);
  const int result = exec();
  // Any other result, such as the 0 from closing with Escape, is reported as Cancel.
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
  // A function-local static is created on first use and shared by every caller.
  static TWarning store;
  return store;
}

}  // namespace zelvix::applet
