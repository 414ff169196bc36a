// The program-name patterns of one program type, one per line.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zelvix::applet {

// Case ignored as the locale compares; equal lines keep their order.
void SortAssociationLines(std::vector<std::string>& lines);

class TfrmAssociations : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAssociations(QWidget* parent = nullptr);

  void SetLines(const std::vector<std::string>& lines);
  std::vector<std::string> Lines() const;
  void btnSortListClick();
  // Refuses a line that the settings file cannot hold.
  void accept() override;

  QPlainTextEdit* memoPrograms = nullptr;
  QPushButton* btnSortList = nullptr;
  QLabel* lblError = nullptr;
};

}  // namespace zelvix::applet
