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

// A base of TfrmZelvixConfig, as each page is: its controls and handlers
// are the form's, under the names the operator knows them by; the page
// reaches the rest of the form only through TPageHost.
class TMessagesPage {
 public:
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

 protected:
  explicit TMessagesPage(TPageHost& host) : host_(host) {}
  void BuildMessagesPage(QWidget* page);
  void FillMessages();

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
