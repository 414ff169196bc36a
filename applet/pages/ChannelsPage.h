// The Channels page of the configuration form: the channel list with its
// buttons and label preview, the selected channel's values and the grid of
// its additional fields.
#pragma once

#include <QPoint>
#include <functional>
#include <string>
#include <vector>

#include "applet/stations/StationList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QWidget;

namespace zelvix::applet {

class TPageHost;
class TMaskedSpinEdit;
class TPreviewLoader;
struct TClrData;

// A private member of TfrmZelvixConfig, as each page is: no code outside
// the form reaches the page's controls but the tests, through
// TConfigFormProbe, and the page reaches the form only through TPageHost.
class TChannelsPage {
 public:
  explicit TChannelsPage(TPageHost& host) : host_(host) {}
  void Build(QWidget* page);
  // The values being edited into the controls, and back.
  void ShowValues();
  void CollectValues();
  void FillChannels();
  // Before a file is shown: the stations of its client's channel file are
  // offered as identifiers, and no channel is selected, since the row
  // selected in the file shown before is another channel here.
  void StartFile();
  // Enables the buttons that act on the selected channel.
  void EnableFromSelection();
  // The selected channel, or null.
  TClrData* SelectedEntry();

  // Controls, named as the operator knows them.
  QListWidget* lbChannels = nullptr;
  QCheckBox* chkAutoSortChannels = nullptr;
  QWidget* pnlChannelData = nullptr;
  QLineEdit* edtChannel = nullptr;
  QComboBox* edtChannelID = nullptr;
  QPushButton* btnFindStation = nullptr;
  QLineEdit* edtChannelName = nullptr;
  QLineEdit* edtChannelDisplay = nullptr;
  QLineEdit* edtChannelGraphic = nullptr;
  QCheckBox* chkChannelBox = nullptr;
  QCheckBox* chkApplyChannelFontToPrograms = nullptr;
  QCheckBox* chkAdjustToFit = nullptr;
  TMaskedSpinEdit* spnChannelTimeShift = nullptr;
  QComboBox* cbChannelLayout = nullptr;
  QLabel* imgChannel = nullptr;
  QTableWidget* dgAddFields = nullptr;
  QPushButton* btnApplyDisplayFields = nullptr;
  QPushButton* btnBrowseChannelGraphic = nullptr;
  QPushButton* btnAddChannel = nullptr;
  QPushButton* btnRemoveChnl = nullptr;
  QPushButton* btnMoveUp = nullptr;
  QPushButton* btnMoveDown = nullptr;
  QPushButton* btnSetChnlBG = nullptr;
  QPushButton* btnSetChnlFG = nullptr;
  QPushButton* btnSetChnlOutline = nullptr;
  QPushButton* btnSetChnlFont = nullptr;

  // The station search; tests replace it. Gives the chosen id, or empty.
  std::function<std::string(const std::vector<TXmlChannel>&, const std::string&)> FindStation;
  const std::vector<TXmlChannel>& Stations() const { return stations_; }
  // Fetches the pictures named by URLs; the preview is drawn again when one
  // arrives.
  TPreviewLoader* ChannelPictures() const { return channelPictures_; }

  // Handlers
  void lbChannelsClick();
  void UpdateChannelPreview();
  // row and column of the whole grid, the fixed ones 0.
  void dgAddFieldsMouseDown(int row, int column);
  // A press on the preview offers its colour to the colour dialog's custom
  // colours.
  void imgChannelMouseDown(const QPoint& at);
  void btnApplyDisplayFieldsClick();
  void btnBrowseChannelGraphicClick();
  void ShowAddFields();
  void spnChannelChange();
  void chkChannelBoxClick();
  void btnAddChannelClick();
  void btnRemoveChnlClick();
  void btnMoveUpClick();
  void btnMoveDownClick();
  void edtChannelIDChange(int index);
  void btnFindStationClick();

 private:
  // The stations of the client's channel file, offered as identifiers.
  void LoadStationList();
  void BuildAddFieldsGrid(QWidget* page);

  TPageHost& host_;
  // While the selected channel's values are put into the controls, their
  // change signals must not write them back.
  bool showing_ = false;
  // While the Identifier's edit ends its editing (focus out, Return).
  bool idEditEnding_ = false;
  std::vector<TXmlChannel> stations_;
  TPreviewLoader* channelPictures_ = nullptr;
};

}  // namespace zelvix::applet
