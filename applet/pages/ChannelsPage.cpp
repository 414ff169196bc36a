/*
 * Builds and runs the Channels page of the configuration form, which edits the channel list held
 * in the host's values. Build creates the controls and connects each signal to a handler on the
 * page. Selecting a row in the list runs lbChannelsClick, which copies that channel into the
 * controls while showing_ is set. Edits then flow back through spnChannelChange for the texts and
 * chkChannelBoxClick for the flags and time shift, and both redraw the label preview and the
 * additional-fields grid. The list rows and the channels vector share one index, so every handler
 * that adds, removes or swaps channels changes both in step.
 */
#include "applet/pages/ChannelsPage.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "applet/controls/FormText.h"
#include "applet/controls/MaskSpin.h"
#include "applet/controls/TimeShiftText.h"
#include "applet/pages/ChannelPreview.h"
#include "applet/pages/PageControls.h"
#include "applet/pages/PageHost.h"
#include "applet/preview/PreviewLoader.h"
#include "applet/stations/fFindStation.h"
#include "netdata/ui/InputDialogs.h"

namespace zelvix::applet {

using namespace common;  // the channel entries' flags and fields

namespace {

// The index of each item is the layout number that chkChannelBoxClick shifts into the channel's
// flags. Index 0 adds no layout bits, so it is the layout of a channel whose layout bits are all
// clear.
const char* const kLayoutItems[] = {"Graphic OR Text, Channel #",   "Graphic, Channel #",
                                    "Channel #, Graphic",           "Graphic, Text, Channel #",
                                    "Channel #, Text, Graphic",     "Graphic over Channel #",
                                    "Graphic over Text, Channel #", "Graphic over Channel #, Text"};

constexpr int kAddFieldsRows = 8;
constexpr int kAddFieldsColumns = 4;
constexpr int kGridCellPadding = 4;
constexpr int kPreviewMinHeight = 40;
// A custom data role that marks the heading row and column of the grid, so the delegate paints
// them in the button colours.
constexpr int kFixedCellRole = Qt::UserRole + 1;

// Draws a cell of the additional-fields grid: its text centred without the
// style's margins (the columns are only 4 pixels wider than their texts),
// the fixed cells in the button face.
class TGridCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Paints only a fill and the text, with no selection or focus drawing. This matches a grid built
  // with no selection and no focus.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool fixed = index.data(kFixedCellRole).toBool();
    painter->fillRect(option.rect, option.palette.color(fixed ? QPalette::Button : QPalette::Base));
    painter->setPen(option.palette.color(fixed ? QPalette::ButtonText : QPalette::Text));
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
  }
};

// Hands a press of the left or right button on a control to a handler
// instead of the control.
class TPressFilter : public QObject {
 public:
  TPressFilter(QObject* parent, std::function<void(const QPoint&)> pressed)
      : QObject(parent), pressed_(std::move(pressed)) {}

 protected:
  // Every mouse press, whatever its button, goes to the handler at its position in the control's
  // coordinates and is consumed, so the label never receives it. All other events pass through
  // unchanged.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    pressed_(static_cast<QMouseEvent*>(event)->position().toPoint());
    return true;
  }

 private:
  std::function<void(const QPoint&)> pressed_;
};

}  // namespace

void TChannelsPage::Build(QWidget* page) {
  // The list with its buttons and the preview on the left, the selected
  // channel's values and its additional fields on the right.
  auto* columns = new QHBoxLayout(page);
  // Both columns have stretch 1, so they share the page's width evenly.
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  lbChannels = new QListWidget(page);
  FirstArrowSelects(*lbChannels);
  left->addWidget(lbChannels, 1);
  btnAddChannel = new QPushButton(QStringLiteral("Add New"), page);
  btnRemoveChnl = new QPushButton(QStringLiteral("Remove"), page);
  btnMoveUp = new QPushButton(QStringLiteral("Move Up"), page);
  btnMoveDown = new QPushButton(QStringLiteral("Move Down"), page);
  auto* listButtons = new QGridLayout;
  listButtons->addWidget(btnAddChannel, 0, 0);
  listButtons->addWidget(btnRemoveChnl, 0, 1);
  listButtons->addWidget(btnMoveUp, 1, 0);
  listButtons->addWidget(btnMoveDown, 1, 1);
  chkAutoSortChannels = new QCheckBox(QStringLiteral("Auto Sort"), page);
  listButtons->addWidget(chkAutoSortChannels, 0, 2);
  left->addLayout(listButtons);
  // The numbers passed to ColorButton are handed on to the host as they stand.
  btnSetChnlBG = host_.ColorButton(page, "Set BG Color", 16);
  btnSetChnlFG = host_.ColorButton(page, "Set FG Color", 17);
  btnSetChnlOutline = host_.ColorButton(page, "Set Outline Color", 18);
  btnSetChnlFont = new QPushButton(QStringLiteral("Set Font"), page);
  auto* colorButtons = new QGridLayout;
  colorButtons->addWidget(btnSetChnlBG, 0, 0);
  colorButtons->addWidget(btnSetChnlFG, 0, 1);
  colorButtons->addWidget(btnSetChnlOutline, 1, 0);
  colorButtons->addWidget(btnSetChnlFont, 1, 1);
  left->addLayout(colorButtons);
  QObject::connect(btnSetChnlFont, &QPushButton::clicked, &host_.Window(),
                   [this] { host_.DoSetFont(1); });
  // The preview starts at the minimum height. UpdateChannelPreview resets its height each time it
  // draws.
  imgChannel = new QLabel(page);
  imgChannel->setFixedHeight(kPreviewMinHeight);
  imgChannel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The loader is parented to the window and fetches pictures in the background. Each arrival
  // redraws the preview, because the first draw of a channel whose picture is still on its way had
  // only a null image.
  channelPictures_ = new TPreviewLoader(&host_.Window());
  QObject::connect(channelPictures_, &TPreviewLoader::Arrived, &host_.Window(),
                   [this] { UpdateChannelPreview(); });
  imgChannel->installEventFilter(
      new TPressFilter(imgChannel, [this](const QPoint& at) { imgChannelMouseDown(at); }));
  left->addWidget(imgChannel);

  pnlChannelData = new QWidget(page);
  auto* form = new QFormLayout(pnlChannelData);
  form->setContentsMargins(0, 0, 0, 0);
  edtChannel = MakeEdit(pnlChannelData);
  form->addRow(QStringLiteral("Channel"), edtChannel);
  edtChannelID = new QComboBox(pnlChannelData);
  // A drop-down whose edit loses the focus or takes Return "activates" the
  // line its text names, as if the operator had chosen it. Only a chosen
  // line gives the channel the station's name: the edit's end is marked by
  // slots connected before the drop-down's own and cleared by slots after.
  auto* idEdit = new QLineEdit(edtChannelID);
  for (auto ends : {&QLineEdit::returnPressed, &QLineEdit::editingFinished}) {
    QObject::connect(idEdit, ends, &host_.Window(), [this] { idEditEnding_ = true; });
  }
  edtChannelID->setLineEdit(idEdit);
  // The lines are the station list; a typed identifier is only the channel's.
  edtChannelID->setInsertPolicy(QComboBox::NoInsert);
  // These are connected after setLineEdit, so they run after the drop-down's own slots. That is
  // why the activated signal raised from the edit's end still sees idEditEnding_ true.
  for (auto ends : {&QLineEdit::returnPressed, &QLineEdit::editingFinished}) {
    QObject::connect(idEdit, ends, &host_.Window(), [this] { idEditEnding_ = false; });
  }
  // The identifier is limited to the same length as the other values of the entries.
  idEdit->setMaxLength(kMaxValueLength);
  ExplainRefusals(*idEdit);
  btnFindStation = new QPushButton(QStringLiteral("&Find"), pnlChannelData);
  auto* idRow = new QHBoxLayout;
  idRow->addWidget(edtChannelID, 1);
  idRow->addWidget(btnFindStation);
  form->addRow(QStringLiteral("Identifier"), idRow);
  QObject::connect(btnFindStation, &QPushButton::clicked, &host_.Window(),
                   [this] { btnFindStationClick(); });
  // A line picked from the list arrives here with idEditEnding_ false, so the station's name is
  // copied in. Typing an identifier and leaving the edit only stores the id, through
  // currentTextChanged.
  QObject::connect(edtChannelID, &QComboBox::activated, &host_.Window(), [this](int index) {
    if (!idEditEnding_) edtChannelIDChange(index);
  });
  edtChannelName = MakeEdit(pnlChannelData);
  form->addRow(QStringLiteral("Name"), edtChannelName);
  edtChannelDisplay = MakeEdit(pnlChannelData);
  form->addRow(QStringLiteral("Display"), edtChannelDisplay);
  edtChannelGraphic = MakeEdit(pnlChannelData);
  btnBrowseChannelGraphic = new QPushButton(QStringLiteral("Browse..."), pnlChannelData);
  auto* graphicRow = new QHBoxLayout;
  graphicRow->addWidget(edtChannelGraphic, 1);
  graphicRow->addWidget(btnBrowseChannelGraphic);
  form->addRow(QStringLiteral("Graphic"), graphicRow);
  cbChannelLayout = MakeCombo(pnlChannelData, kLayoutItems);
  form->addRow(QStringLiteral("Layout"), cbChannelLayout);
  spnChannelTimeShift = host_.MakeTimeShiftEdit(pnlChannelData);
  form->addRow(QStringLiteral("Time Shift (hh:mm)"), spnChannelTimeShift);
  chkChannelBox = new QCheckBox(QStringLiteral("Display in 3D Box"), pnlChannelData);
  form->addRow(chkChannelBox);
  chkApplyChannelFontToPrograms =
      new QCheckBox(QStringLiteral("Apply Channel Font to Programs"), pnlChannelData);
  form->addRow(chkApplyChannelFontToPrograms);
  chkAdjustToFit = new QCheckBox(QStringLiteral("Adjust to Fit"), pnlChannelData);
  form->addRow(chkAdjustToFit);
  right->addWidget(pnlChannelData);
  QObject::connect(btnBrowseChannelGraphic, &QPushButton::clicked, &host_.Window(),
                   [this] { btnBrowseChannelGraphicClick(); });

  // The grid must be built before it is added to the right column and before its cellPressed
  // signal is connected.
  BuildAddFieldsGrid(page);
  right->addWidget(dgAddFields, 0, Qt::AlignLeft);
  btnApplyDisplayFields = new QPushButton(QStringLiteral("Apply to all Channels"), page);
  right->addWidget(btnApplyDisplayFields, 0, Qt::AlignLeft);
  right->addStretch();
  QObject::connect(dgAddFields, &QTableWidget::cellPressed, &host_.Window(),
                   [this](int row, int column) { dgAddFieldsMouseDown(row, column); });
  QObject::connect(btnApplyDisplayFields, &QPushButton::clicked, &host_.Window(),
                   [this] { btnApplyDisplayFieldsClick(); });

  QObject::connect(lbChannels, &QListWidget::itemSelectionChanged, &host_.Window(),
                   [this] { lbChannelsClick(); });
  // Each keystroke in these edits stores all of the selected channel's texts and redraws the
  // preview.
  for (QLineEdit* edit : {edtChannel, edtChannelName, edtChannelDisplay, edtChannelGraphic}) {
    QObject::connect(edit, &QLineEdit::textChanged, &host_.Window(),
                     [this] { spnChannelChange(); });
  }
  // Fires both for typing and for choosing a line, so the id is stored whichever way it changes.
  QObject::connect(edtChannelID, &QComboBox::currentTextChanged, &host_.Window(),
                   [this] { spnChannelChange(); });
  // The checkboxes, the layout and the time shift all go through chkChannelBoxClick, which
  // rebuilds the flags from every control at once.
  for (QCheckBox* box : {chkChannelBox, chkApplyChannelFontToPrograms, chkAdjustToFit}) {
    QObject::connect(box, &QCheckBox::toggled, &host_.Window(), [this] { chkChannelBoxClick(); });
  }
  QObject::connect(cbChannelLayout, &QComboBox::currentIndexChanged, &host_.Window(),
                   [this] { chkChannelBoxClick(); });
  QObject::connect(spnChannelTimeShift, &QLineEdit::textChanged, &host_.Window(),
                   [this] { chkChannelBoxClick(); });
  QObject::connect(btnAddChannel, &QPushButton::clicked, &host_.Window(),
                   [this] { btnAddChannelClick(); });
  QObject::connect(btnRemoveChnl, &QPushButton::clicked, &host_.Window(),
                   [this] { btnRemoveChnlClick(); });
  QObject::connect(btnMoveUp, &QPushButton::clicked, &host_.Window(), [this] { btnMoveUpClick(); });
  QObject::connect(btnMoveDown, &QPushButton::clicked, &host_.Window(),
                   [this] { btnMoveDownClick(); });
}

// The grid of additional fields: four columns and eight rows, the first row
// and column fixed, each cell's text centred. Columns are as wide as their
// longest heading plus 4 pixels, rows as high as "Mj".
void TChannelsPage::BuildAddFieldsGrid(QWidget* page) {
  dgAddFields = new QTableWidget(kAddFieldsRows, kAddFieldsColumns, page);
  dgAddFields->horizontalHeader()->hide();
  dgAddFields->verticalHeader()->hide();
  dgAddFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgAddFields->setSelectionMode(QAbstractItemView::NoSelection);
  dgAddFields->setFocusPolicy(Qt::NoFocus);
  dgAddFields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgAddFields->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgAddFields->setItemDelegate(new TGridCellDelegate(dgAddFields));
  // The sizes come from the grid's own font, so the cells fit the texts the delegate draws in that
  // font.
  const QFontMetrics metrics(dgAddFields->font());
  const char* const columnTexts[] = {"Sporting Event Teams", "Title", "Notes", "Graphic"};
  const char* const rowTexts[] = {"Movie Year",   "Star Rating",    "Movie Rating",
                                  "Actors/Stars", "Closed Caption", "Sporting Event Teams",
                                  "Genre(s)"};
  // One pixel of each cell is the grid line between the cells.
  const int gridLine = dgAddFields->showGrid() ? 1 : 0;
  // Column 0 is sized by "Sporting Event Teams", which is also its longest row heading, even
  // though that text is shown only in row 6.
  int width = 2 * dgAddFields->frameWidth();
  for (int c = 0; c < kAddFieldsColumns; ++c) {
    const int column = metrics.horizontalAdvance(ToQ(columnTexts[c])) + kGridCellPadding + gridLine;
    dgAddFields->setColumnWidth(c, column);
    width += column;
  }
  const int rowHeight =
      metrics.size(Qt::TextSingleLine, QStringLiteral("Mj")).height() + kGridCellPadding + gridLine;
  for (int r = 0; r < kAddFieldsRows; ++r)
    dgAddFields->setRowHeight(r, rowHeight);
  // With scroll bars off and a fixed size, the widget is exactly the sum of its cells plus both
  // frames. For example, rows of 20 pixels and a 1-pixel frame give 8 * 20 + 2 = 162.
  dgAddFields->setFixedSize(width, kAddFieldsRows * rowHeight + 2 * dgAddFields->frameWidth());
  for (int r = 0; r < kAddFieldsRows; ++r) {
    for (int c = 0; c < kAddFieldsColumns; ++c) {
      auto* cell = new QTableWidgetItem;
      cell->setTextAlignment(Qt::AlignCenter);
      // The corner cell and the whole first row and column are fixed. Only rows 1 to 7 of columns
      // 1 to 3 carry marks.
      if (r == 0 || c == 0) cell->setData(kFixedCellRole, true);
      if (r == 0 && c > 0) cell->setText(ToQ(columnTexts[c]));
      // Row r shows rowTexts[r - 1], because row 0 holds the column headings.
      if (c == 0 && r > 0) cell->setText(ToQ(rowTexts[r - 1]));
      dgAddFields->setItem(r, c, cell);
    }
  }
}

void TChannelsPage::ShowValues() {
  // sortChannels is stored as 0 or 1.
  chkAutoSortChannels->setChecked(host_.Values().sortChannels != 0);
  FillChannels();
}

void TChannelsPage::CollectValues() {
  host_.Values().sortChannels = chkAutoSortChannels->isChecked() ? 1 : 0;
}

// The station list is loaded before the selection is cleared. The blocker keeps the clearing from
// running lbChannelsClick while the previous file's controls are still filled.
void TChannelsPage::StartFile() {
  LoadStationList();
  const QSignalBlocker blocker(lbChannels);
  lbChannels->clearSelection();
}

void TChannelsPage::EnableFromSelection() {
  // Remove, the colour and font buttons and Apply need a selected row. Move Up needs a row above
  // it, and Move Down needs a row below it.
  const int channel = SelectedRow(lbChannels);
  for (QWidget* control :
       std::initializer_list<QWidget*>{btnRemoveChnl, btnSetChnlBG, btnSetChnlFG, btnSetChnlOutline,
                                       btnSetChnlFont, btnApplyDisplayFields}) {
    control->setEnabled(channel >= 0);
  }
  btnMoveUp->setEnabled(channel > 0);
  btnMoveDown->setEnabled(channel >= 0 && channel + 1 < lbChannels->count());
}

TClrData* TChannelsPage::SelectedEntry() {
  auto& channels = host_.Values().channels;
  const int row = SelectedRow(lbChannels);
  // Returns null when no row is selected or the row lies past the end of the channels.
  return row >= 0 && row < static_cast<int>(channels.size()) ? &channels[row] : nullptr;
}

void TChannelsPage::FillChannels() {
  // The selected row is remembered by position. After a swap it therefore points at the other
  // channel, which is why the move handlers select the moved row again afterwards.
  const int row = SelectedRow(lbChannels);
  {
    // Signals are blocked while the list is rebuilt, so clear and setCurrentRow raise no selection
    // changes. The single lbChannelsClick after the block shows the final state.
    const QSignalBlocker blocker(lbChannels);
    lbChannels->clear();
    for (const TChnlData& channel : host_.Values().channels) {
      lbChannels->addItem(ToQ(channel.Caption()));
    }
    if (row >= 0 && row < lbChannels->count()) lbChannels->setCurrentRow(row);
  }
  lbChannelsClick();
}

void TChannelsPage::lbChannelsClick() {
  const int row = SelectedRow(lbChannels);
  auto& channels = host_.Values().channels;
  // While showing_ is set, the textChanged, toggled and index signals raised by these setters
  // reach the handlers, but the handlers write nothing back to the channel.
  showing_ = true;
  if (row >= 0 && row < static_cast<int>(channels.size())) {
    const TChnlData& c = channels[row];
    edtChannel->setText(ToQ(c.channel));
    edtChannelID->setEditText(ToQ(c.id));
    edtChannelName->setText(ToQ(c.name));
    edtChannelDisplay->setText(ToQ(c.display));
    edtChannelGraphic->setText(ToQ(c.graphic));
    // The checkboxes show inverted flags. The 3D box is on when kChannelFlagNo3DBox is clear, and
    // Adjust to Fit is on when kChannelFlagClipPicture is clear.
    chkChannelBox->setChecked(!(c.flags & kChannelFlagNo3DBox));
    chkApplyChannelFontToPrograms->setChecked(c.flags & kChannelFlagFontToPrograms);
    chkAdjustToFit->setChecked(!(c.flags & kChannelFlagClipPicture));
    spnChannelTimeShift->SetValue(c.shift);
    cbChannelLayout->setCurrentIndex(IndexOrNone(ChannelLayout(c.flags), cbChannelLayout->count()));
    pnlChannelData->setEnabled(true);
  } else {
    // With no channel selected, the controls show a blank entry with channel "1" and the panel is
    // disabled, so none of it can be edited.
    edtChannel->setText(QStringLiteral("1"));
    edtChannelID->setEditText(QString());
    edtChannelName->clear();
    edtChannelDisplay->clear();
    edtChannelGraphic->clear();
    chkChannelBox->setChecked(false);
    chkApplyChannelFontToPrograms->setChecked(false);
    chkAdjustToFit->setChecked(false);
    spnChannelTimeShift->SetValue(0);
    cbChannelLayout->setCurrentIndex(-1);
    pnlChannelData->setEnabled(false);
  }
  showing_ = false;
  host_.EnableFromSelection();
  UpdateChannelPreview();
}

void TChannelsPage::UpdateChannelPreview() {
  imgChannel->clear();
  TPreviewSettings settings = host_.PreviewSettings();
  for (const TColorData& entry : host_.Values().colors) {
    // There is no break, so if several entries have the key "Channel", the last one is used.
    if (entry.key == "Channel") settings.channelEntry = entry;
  }
  // The preview keeps the height of a label in the display's font whether
  // a channel is chosen or not, so that the buttons above it stay where the
  // operator aims at them; only a channel with a taller font of its own
  // makes it higher.
  const int labelHeight = DrawChannelPreview(TChnlData{}, settings, QImage()).height();
  const int row = SelectedRow(lbChannels);
  const auto& channels = host_.Values().channels;
  if (row < 0 || row >= static_cast<int>(channels.size())) {
    // Without a selection the label keeps its height but shows nothing, because the pixmap was
    // cleared at the start of this method.
    imgChannel->setFixedHeight(std::max(kPreviewMinHeight, labelHeight));
    return;
  }
  const TChnlData& channel = channels[row];
  // The picture is looked up by the graphic text. Until it arrives, the label is drawn with a null
  // image.
  const QImage picture = channelPictures_->Picture(ToQ(channel.graphic));
  const QImage preview = DrawChannelPreview(channel, settings, picture);
  // For example, with a label height of 30 and a preview 52 high, the control becomes 52. With a
  // preview 25 high, it stays at 40.
  imgChannel->setFixedHeight(std::max({kPreviewMinHeight, labelHeight, preview.height()}));
  imgChannel->setPixmap(QPixmap::fromImage(preview));
  ShowAddFields();
}

void TChannelsPage::ShowAddFields() {
  const int row = SelectedRow(lbChannels);
  const auto& channels = host_.Values().channels;
  const bool selected = row >= 0 && row < static_cast<int>(channels.size());
  // Row r of the fields is grid row r + 1, and bit c is grid column c + 1. For example,
  // addFields[2] = 5 sets bits 0 and 2, which marks Title and Graphic in the Movie Rating row. The
  // grid holds seven field rows under its heading row.
  for (int r = 0; r < kAddFieldCount; ++r) {
    for (int c = 0; c < 3; ++c) {
      const bool set = selected && (channels[row].addFields[r] & (1 << c));
      dgAddFields->item(r + 1, c + 1)->setText(set ? QStringLiteral("X") : QString());
    }
  }
}

void TChannelsPage::dgAddFieldsMouseDown(int row, int column) {
  const int selected = SelectedRow(lbChannels);
  auto& channels = host_.Values().channels;
  if (selected < 0 || selected >= static_cast<int>(channels.size())) return;
  // Presses on the heading row, the heading column or outside the three mark columns change
  // nothing.
  if (row < 1 || row > kAddFieldCount || column < 1 || column > 3) return;
  int& value = channels[selected].addFields[row - 1];
  // Column 2 (Notes) toggles bit 1 << 1 = 2 of the field in row - 1.
  value = ToggleAddField(value, 1 << (column - 1));
  ShowAddFields();
}

void TChannelsPage::imgChannelMouseDown(const QPoint& at) {
  const QPixmap shown = imgChannel->pixmap();
  if (shown.isNull()) return;
  const QImage image = shown.toImage();
  // A press below or to the right of the drawn image, inside the label's fixed height, is ignored.
  if (!image.rect().contains(at)) return;
  const QColor color = image.pixelColor(at);
  int index = 0;
  // The index starts at 0 and is limited to the custom colour slots 0 to 15. Cancelling the
  // question leaves the custom colours unchanged.
  if (!netdata::QueryInteger("Place in which color index (0-15)",
                             "Put the selected color into which of the custom colors?", index, 0,
                             15)) {
    return;
  }
  QColorDialog::setCustomColor(index, color);
}

void TChannelsPage::btnApplyDisplayFieldsClick() {
  const int selected = SelectedRow(lbChannels);
  auto& channels = host_.Values().channels;
  if (selected < 0 || selected >= static_cast<int>(channels.size())) return;
  if (host_.AskYesNo(QStringLiteral("Are you sure that you want to apply these additional field "
                                    "settings to all channels?")) != QMessageBox::Yes) {
    return;
  }
  // The fields are copied first, because the selected channel is among those overwritten by the
  // loop. The grid needs no redraw, since the selected channel's own fields do not change.
  const auto fields = channels[selected].addFields;
  for (TChnlData& channel : channels)
    channel.addFields = fields;
}

void TChannelsPage::btnBrowseChannelGraphicClick() {
  if (SelectedRow(lbChannels) < 0) return;
  // The dialog opens at the current graphic text. Setting the edit's text runs spnChannelChange,
  // which stores the chosen name. A cancelled dialog gives an empty name and changes nothing.
  const QString name =
      QFileDialog::getOpenFileName(&host_.Window(), QString(), edtChannelGraphic->text(),
                                   PictureFileFilters().join(QStringLiteral(";;")));
  if (!name.isEmpty()) edtChannelGraphic->setText(name);
}

void TChannelsPage::spnChannelChange() {
  const int row = SelectedRow(lbChannels);
  // This only writes back while no values are being shown and a row is selected.
  if (showing_ || row < 0) return;
  TChnlData& c = host_.Values().channels[row];
  c.channel = FromQ(edtChannel->text());
  c.id = FromQ(edtChannelID->currentText());
  c.name = FromQ(edtChannelName->text());
  c.display = FromQ(edtChannelDisplay->text());
  c.graphic = FromQ(edtChannelGraphic->text());
  const QString caption = ToQ(c.Caption());
  // The list row is rewritten only when its caption has changed.
  if (lbChannels->item(row)->text() != caption) lbChannels->item(row)->setText(caption);
  UpdateChannelPreview();
}

void TChannelsPage::chkChannelBoxClick() {
  const int row = SelectedRow(lbChannels);
  if (showing_ || row < 0) return;
  TChnlData& c = host_.Values().channels[row];
  // A layout that no item stands for is kept, as are the bits no control shows.
  int shown = kChannelFlagNo3DBox | kChannelFlagFontToPrograms | kChannelFlagClipPicture;
  if (cbChannelLayout->currentIndex() >= 0) shown |= kChannelLayoutMask;
  int flags = c.flags & ~shown;
  if (!chkChannelBox->isChecked()) flags |= kChannelFlagNo3DBox;
  if (chkApplyChannelFontToPrograms->isChecked()) flags |= kChannelFlagFontToPrograms;
  if (!chkAdjustToFit->isChecked()) flags |= kChannelFlagClipPicture;
  // Index 3 stores 3 << kChannelLayoutShift. Index 0 leaves the layout bits clear.
  if (cbChannelLayout->currentIndex() > 0) {
    flags |= cbChannelLayout->currentIndex() << kChannelLayoutShift;
  }
  c.flags = flags;
  // Read without Value, which would put a half-typed text into its normal
  // form under the operator's cursor.
  c.shift = TimeShiftFromText(spnChannelTimeShift->Text());
  UpdateChannelPreview();
}

void TChannelsPage::LoadStationList() {
  stations_ = applet::LoadStationList(host_.Values().clientChannels);
  // Blocking keeps clear and addItem from raising currentTextChanged, which would write an empty
  // id into the selected channel. The typed text is saved and restored because clear empties the
  // edit.
  const QSignalBlocker blocker(edtChannelID);
  const QString text = edtChannelID->currentText();
  edtChannelID->clear();
  for (size_t i = 0; i < stations_.size(); ++i) {
    // Each line carries its position in stations_, which edtChannelIDChange uses to find the
    // station's name.
    edtChannelID->addItem(ToQ(stations_[i].id), static_cast<qulonglong>(i));
  }
  edtChannelID->setEditText(text);
}

void TChannelsPage::edtChannelIDChange(int index) {
  if (index >= 0) {
    const QVariant station = edtChannelID->itemData(index);
    // The stored position is checked against stations_ so that a line whose data does not point
    // into the list renames nothing.
    if (station.isValid() && station.toULongLong() < stations_.size()) {
      edtChannelName->setText(ToQ(stations_[station.toULongLong()].name));
    }
  }
  // The id is stored in every case. With index -1, for example from a search result that is not
  // among the lines, only the id changes and the name stays.
  spnChannelChange();
}

void TChannelsPage::btnFindStationClick() {
  const std::string current = FromQ(edtChannelID->currentText());
  std::string chosen;
  // The replaceable FindStation is used when it is set. Otherwise the station dialog is shown.
  if (FindStation) {
    chosen = FindStation(stations_, current);
  } else {
    TfrmFindStation dialog(&host_.Window());
    chosen = dialog.Execute(stations_, current);
  }
  if (chosen.empty()) return;
  // The match is exact and case-sensitive. Setting the current line raises currentTextChanged,
  // which stores the id, and edtChannelIDChange then copies that station's name.
  const int index = edtChannelID->findText(ToQ(chosen), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) {
    edtChannelID->setCurrentIndex(index);
  } else {
    edtChannelID->setEditText(ToQ(chosen));
  }
  edtChannelIDChange(index);
}

void TChannelsPage::btnAddChannelClick() {
  auto& channels = host_.Values().channels;
  TChnlData entry;
  // The new channel's number comes from NextChannelNumber, applied to the channels already in the
  // list.
  entry.channel = NextChannelNumber(channels);
  entry.name = "New Channel";
  // The channel is appended before its row. Setting the current row runs lbChannelsClick, which
  // reads channels[row], so the channel must already be present.
  channels.push_back(entry);
  lbChannels->addItem(ToQ(entry.Caption()));
  lbChannels->setCurrentRow(lbChannels->count() - 1);
}

void TChannelsPage::btnRemoveChnlClick() {
  const int row = SelectedRow(lbChannels);
  if (row < 0) return;
  auto& channels = host_.Values().channels;
  // The vector and the list lose the same row, which keeps their indexes aligned. Afterwards
  // nothing is selected, and lbChannelsClick shows the empty state.
  channels.erase(channels.begin() + row);
  delete lbChannels->takeItem(row);
  lbChannels->clearSelection();
  lbChannelsClick();
}

void TChannelsPage::btnMoveUpClick() {
  const int row = SelectedRow(lbChannels);
  if (row <= 0) return;
  auto& channels = host_.Values().channels;
  // Swapping moves the whole entry, including its flags and fields. Auto Sort is then switched
  // off.
  std::swap(channels[row], channels[row - 1]);
  chkAutoSortChannels->setChecked(false);
  FillChannels();
  // FillChannels reselected the old row, which now holds the neighbour. This selects the moved
  // channel again.
  lbChannels->setCurrentRow(row - 1);
}

void TChannelsPage::btnMoveDownClick() {
  const int row = SelectedRow(lbChannels);
  auto& channels = host_.Values().channels;
  // Move Down checks the row against the size of the channels vector, while its enabling in
  // EnableFromSelection checks the count of the list.
  if (row < 0 || row + 1 >= static_cast<int>(channels.size())) return;
  std::swap(channels[row], channels[row + 1]);
  chkAutoSortChannels->setChecked(false);
  FillChannels();
  lbChannels->setCurrentRow(row + 1);
}

}  // namespace zelvix::applet
