// The station search: the station list filtered by search terms, one row
// chosen.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "applet/stations/StationList.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace zelvix::applet {

class TfrmFindStation : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmFindStation(QWidget* parent = nullptr);

  // Shows the stations with currentId selected; the chosen id, or empty.
  std::string Execute(const std::vector<TXmlChannel>& stations, const std::string& currentId);
  // Everything Execute does before it shows the dialog.
  void Prepare(const std::vector<TXmlChannel>& stations, const std::string& currentId);
  std::string SelectedId() const;

  void ApplyFilter();

  QTreeWidget* lv = nullptr;
  QLineEdit* edtSearchTerms = nullptr;
  QPushButton* btnSelect = nullptr;

 private:
  void FitColumns();
  std::vector<TXmlChannel> stations_;
  // The stations in the order the list shows them: by Station ID as the list
  // sorts its rows, and in file order where two IDs sort alike. A filtered
  // list then needs no sorting of its own.
  std::vector<size_t> listOrder_;
};

}  // namespace zelvix::applet
