/*
 * Edits the program-name patterns of one program type as the lines of a plain-text edit. SetLines
 * joins the strings with newlines into the edit, and Lines splits the edit back into strings. Sort
 * List round-trips through both with a stable, case-ignoring sort. accept runs CheckValueText over
 * every line and closes only when none reports a problem; otherwise it shows the first problem in
 * lblError.
 */
#include "applet/dialogs/fZelvixAssociations.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "applet/controls/FormText.h"
#include "applet/model/ConfigModel.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

void SortAssociationLines(std::vector<std::string>& lines) {
  // The sort is stable, so lines equal but for case, such as "baseball" and "Baseball", keep the
  // order they were typed in.
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return platform::AnsiCompareText(a, b) < 0;
  });
}

TfrmAssociations::TfrmAssociations(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Program Type Associations"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(
      QStringLiteral("Enter the names of programs that are to be associated with this display "
                     "setting \nhere. One program per line. You may use the wildcard character * "
                     "(asterisk).\nie: *Baseball* would match 'Major League Baseball' or "
                     "'Baseball Highlights'.\nNote that using wildcards could cause matches for "
                     "unintended movies or \nprograms."),
      this);
  layout->addWidget(note);
  memoPrograms = new QPlainTextEdit(this);
  TabMovesFocus(*memoPrograms);
  layout->addWidget(memoPrograms);
  btnSortList = new QPushButton(QStringLiteral("Sort List"), this);
  layout->addWidget(btnSortList);
  lblError = new QLabel(this);
  lblError->hide();
  layout->addWidget(lblError);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmAssociations::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(btnSortList, &QPushButton::clicked, this, [this] { btnSortListClick(); });
}

void TfrmAssociations::SetLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines)
    text << ToQ(line);
  // An empty vector gives an empty edit, and Lines then reads that back as one empty line.
  memoPrograms->setPlainText(text.join(u'\n'));
}

std::vector<std::string> TfrmAssociations::Lines() const {
  std::vector<std::string> lines;
  // Splitting keeps empty parts, so blank lines and a trailing newline come back as empty strings.
  for (const QString& line : memoPrograms->toPlainText().split(u'\n')) {
    lines.push_back(FromQ(line));
  }
  return lines;
}

// Each line becomes one value of the settings file.
void TfrmAssociations::accept() {
  // Checks the same newline-split lines that Lines returns, and stops at the first line that
  // reports a problem.
  for (const QString& line : memoPrograms->toPlainText().split(u'\n')) {
    const std::string problem = CheckValueText(line);
    if (!problem.empty()) {
      lblError->setText(ToQ(problem));
      lblError->show();
      // Returning without QDialog::accept keeps the dialog open so the line can be edited. The
      // label stays shown until a later accept succeeds.
      return;
    }
  }
  QDialog::accept();
}

void TfrmAssociations::btnSortListClick() {
  // Sorts what is in the edit now, including unsaved typing and blank lines, and writes the result
  // back.
  std::vector<std::string> lines = Lines();
  SortAssociationLines(lines);
  SetLines(lines);
}

}  // namespace zelvix::applet
