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
struct TClrData;

// A private member of TfrmZelvixConfig, as each page is: no code outside
// the form reaches the page's controls but the tests, through
// TConfigFormProbe, and the page reaches the form only through TPageHost.
class TColorsPage {
 public:
  explicit TColorsPage(TPageHost& host) : host_(host) {}
  void Build(QWidget* page);
  // The values being edited into the controls.
  void ShowValues();
  void FillColors();
  // Enables the buttons that act on the selected entry.
  void EnableFromSelection();
  // The selected colour entry, or null.
  TClrData* SelectedEntry();
  // Draws the lines again after an entry's colours or font changed.
  void ShowEntryLooks();

  // Controls, named as the operator knows them.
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

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
