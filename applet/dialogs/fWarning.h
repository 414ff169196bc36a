// The save-or-discard question and the warning store that asks it. The store
// could remember answers under the question's title, but the applet opens no
// store for them, so every question is asked and the "do not show" box stays
// hidden.
#pragma once

#include <QDialog>
#include <QMessageBox>

class QCheckBox;
class QFont;
class QPlainTextEdit;
class QPushButton;

namespace zelvix::applet {

class TfrmWarning : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmWarning(QWidget* parent = nullptr);
  // Yes, No or Cancel, as pressed; Cancel for the close box.
  QMessageBox::StandardButton Execute(const QString& title, const QString& text);

  QPlainTextEdit* memo = nullptr;
  QPushButton* btnYes = nullptr;
  QPushButton* btnNo = nullptr;
  QPushButton* btnCancel = nullptr;
  QCheckBox* chkDoNotShow = nullptr;
};

class TWarning {
 public:
  QMessageBox::StandardButton Ask(QWidget* owner, const QString& title, const QString& text);
};

// The lines text takes in font when wrapped at width pixels, as an edit wraps
// it; every line break starts a line.
int WrappedLineCount(const QString& text, const QFont& font, int width);

// The process-wide store, made on first use.
TWarning& Warnings();

}  // namespace zelvix::applet
