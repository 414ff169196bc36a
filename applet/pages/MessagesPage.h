// The Messages page of the configuration form: the messages the guide shows
// between its pages, each with its colours and font, and how many it shows.
#pragma once

class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;

namespace zelvix::applet {

class TPageHost;
struct TClrData;

// A private member of TfrmZelvixConfig, as each page is: no code outside
// the form reaches the page's controls but the tests, through
// TConfigFormProbe, and the page reaches the form only through TPageHost.
class TMessagesPage {
 public:
  explicit TMessagesPage(TPageHost& host) : host_(host) {}
  void Build(QWidget* page);
  // The values being edited into the controls, and back.
  void ShowValues();
  void CollectValues();
  void FillMessages();
  // Enables the buttons that act on the selected message.
  void EnableFromSelection();
  // The selected message, or null.
  TClrData* SelectedEntry();
  // Draws the lines again after an entry's colours or font changed.
  void ShowEntryLooks();

  // Controls, named as the operator knows them.
  QListWidget* lbMessages = nullptr;
  QSpinBox* spnMsgCount = nullptr;
  QCheckBox* chkMsgRandom = nullptr;
  QPushButton* btnAddNewMsg = nullptr;
  QPushButton* btnRemoveMsg = nullptr;
  QPushButton* btnSetMsgColor = nullptr;
  QPushButton* btnSetMsgFG = nullptr;
  QPushButton* btnSetMsgOutline = nullptr;
  QPushButton* btnSetMsgFont = nullptr;

  // Handlers
  void btnAddNewMsgClick();
  void btnRemoveMsgClick();
  void lbMessagesDblClick();

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
