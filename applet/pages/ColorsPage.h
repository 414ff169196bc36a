// The Colors page of the configuration form: the colour entries of the
// guide's parts and program types, with the names, notes switch and title
// associations of the program types.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;
class QWidget;

namespace zelvix::applet {

class TPageHost;

// A base of TfrmZelvixConfig, as each page is: its controls and handlers
// are the form's, under the names the operator knows them by; the page
// reaches the rest of the form only through TPageHost.
class TColorsPage {
 public:
  QListWidget* lbColors = nullptr;
  QCheckBox* chkShowNotes = nullptr;
  QPushButton* btnAddNewColor = nullptr;
  QPushButton* btnAssociatePrograms = nullptr;
  QPushButton* btnSetColorBG = nullptr;
  QPushButton* btnSetColorFG = nullptr;
  QPushButton* btnSetColorOutline = nullptr;
  QPushButton* btnSetColorFont = nullptr;

  // The association dialog; tests replace it. Empty optional: the dialog
  // was cancelled.
  std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)>
      EditAssociations;

  // Handlers
  void lbColorsClick();
  void chkShowNotesClick();
  void btnAddNewColorClick();
  void btnAssociateProgramsClick();

 protected:
  explicit TColorsPage(TPageHost& host) : host_(host) {}
  void BuildColorsPage(QWidget* page);
  void FillColors();

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
