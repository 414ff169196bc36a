/*
 * Builds the Messages page and keeps lbMessages row for row with host_.Values().messages. Adding
 * appends to both, removing erases the same row from both, and editing changes the entry and then
 * the line's text. The delegate finds each row's entry in the values as it paints, so a line and
 * its entry must stay at the same row. The message count and the random switch move between their
 * controls and the values in ShowValues and CollectValues.
 */
#include "applet/pages/MessagesPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "applet/controls/FormText.h"
#include "applet/dialogs/fZelvixMsg.h"
#include "applet/pages/EntryDelegate.h"
#include "applet/pages/PageControls.h"
#include "applet/pages/PageHost.h"

namespace zelvix::applet {

namespace {

// Fixed height of every message line, in pixels.
constexpr int kMessageLineHeight = 16;

}  // namespace

void TMessagesPage::Build(QWidget* page) {
  // The list takes the page; its buttons stand at the right, the display
  // count below.
  auto* layout = new QGridLayout(page);
  lbMessages = new QListWidget(page);
  FirstArrowSelects(*lbMessages);
  layout->addWidget(lbMessages, 0, 0);
  auto* buttons = new QVBoxLayout;
  btnAddNewMsg = new QPushButton(QStringLiteral("Add New"), page);
  btnRemoveMsg = new QPushButton(QStringLiteral("Remove"), page);
  btnSetMsgColor = host_.ColorButton(page, "Set BG Color", 0);
  btnSetMsgFG = host_.ColorButton(page, "Set FG Color", 1);
  btnSetMsgOutline = host_.ColorButton(page, "Set Outline Color", 2);
  btnSetMsgFont = new QPushButton(QStringLiteral("Set Font"), page);
  for (QPushButton* button : {btnAddNewMsg, btnRemoveMsg})
    buttons->addWidget(button);
  buttons->addSpacing(kColumnGap);
  for (QPushButton* button : {btnSetMsgColor, btnSetMsgFG, btnSetMsgOutline, btnSetMsgFont})
    buttons->addWidget(button);
  buttons->addStretch();
  layout->addLayout(buttons, 0, 1);
  QObject::connect(btnSetMsgFont, &QPushButton::clicked, &host_.Window(),
                   [this] { host_.DoSetFont(0); });
  // contrastText is true and there is no default font, so lines keep the list's font, and a
  // message without a text colour gets one readable on its background.
  auto* messageLines = new TEntryDelegate(
      lbMessages,
      [this](int row) -> const TClrData* {
        auto& list = host_.Values().messages;
        return row >= 0 && row < static_cast<int>(list.size()) ? &list[row] : nullptr;
      },
      true, nullptr);
  messageLines->SetLineHeight(kMessageLineHeight);
  lbMessages->setItemDelegate(messageLines);
  spnMsgCount = MakeSpin(page);
  chkMsgRandom = new QCheckBox(QStringLiteral("Random"), page);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(QStringLiteral("# of Msgs to Display"), page));
  countRow->addWidget(spnMsgCount);
  countRow->addSpacing(kColumnGap);
  countRow->addWidget(chkMsgRandom);
  countRow->addStretch();
  layout->addLayout(countRow, 1, 0, 1, 2);
  QObject::connect(btnAddNewMsg, &QPushButton::clicked, &host_.Window(),
                   [this] { btnAddNewMsgClick(); });
  QObject::connect(btnRemoveMsg, &QPushButton::clicked, &host_.Window(),
                   [this] { btnRemoveMsgClick(); });
  // lbMessagesDblClick reads the selected row, not the item passed with the signal.
  QObject::connect(lbMessages, &QListWidget::itemDoubleClicked, &host_.Window(),
                   [this] { lbMessagesDblClick(); });
  QObject::connect(lbMessages, &QListWidget::itemSelectionChanged, &host_.Window(),
                   [this] { host_.EnableFromSelection(); });
}

void TMessagesPage::ShowValues() {
  spnMsgCount->setValue(host_.Values().messageMax);
  chkMsgRandom->setChecked(host_.Values().messageRandom != 0);
  FillMessages();
}

void TMessagesPage::CollectValues() {
  host_.Values().messageMax = spnMsgCount->value();
  host_.Values().messageRandom = chkMsgRandom->isChecked() ? 1 : 0;
}

void TMessagesPage::EnableFromSelection() {
  const bool message = SelectedRow(lbMessages) >= 0;
  // Add New is not listed, so it stays usable with nothing selected.
  for (QWidget* control : std::initializer_list<QWidget*>{btnRemoveMsg, btnSetMsgColor, btnSetMsgFG,
                                                          btnSetMsgOutline, btnSetMsgFont}) {
    control->setEnabled(message);
  }
}

TClrData* TMessagesPage::SelectedEntry() {
  auto& messages = host_.Values().messages;
  const int row = SelectedRow(lbMessages);
  return row >= 0 && row < static_cast<int>(messages.size()) ? &messages[row] : nullptr;
}

void TMessagesPage::ShowEntryLooks() {
  lbMessages->viewport()->update();
}

void TMessagesPage::FillMessages() {
  lbMessages->clear();
  for (const TMsgData& message : host_.Values().messages)
    lbMessages->addItem(ToQ(message.text));
  // Enabling is refreshed after the rebuild, so the buttons match the new list's selection.
  host_.EnableFromSelection();
}

void TMessagesPage::btnAddNewMsgClick() {
  TfrmZelvixMessage editor(&host_.Window());
  // Nothing is added if the editor is cancelled.
  if (editor.Execute() != QDialog::Accepted) return;
  TMsgData entry;
  editor.StoreMessageProperties(entry);
  // Appended to the values and to the list in the same order, which keeps row i on messages[i].
  host_.Values().messages.push_back(entry);
  lbMessages->addItem(ToQ(entry.text));
}

void TMessagesPage::btnRemoveMsgClick() {
  const int row = SelectedRow(lbMessages);
  if (row < 0) return;
  auto& messages = host_.Values().messages;
  // The entry and the item are removed at the same row, keeping the two lists aligned.
  messages.erase(messages.begin() + row);
  // takeItem hands the item back without an owner, so it is deleted here.
  delete lbMessages->takeItem(row);
  // The list would select the next line on its own; a second press must not
  // remove a line the operator did not choose.
  lbMessages->clearSelection();
}

void TMessagesPage::lbMessagesDblClick() {
  const int row = SelectedRow(lbMessages);
  if (row < 0) return;
  TMsgData& entry = host_.Values().messages[row];
  TfrmZelvixMessage editor(&host_.Window());
  // The editor starts from the entry's properties, and the entry changes only when the editor is
  // accepted.
  editor.ShowMessageProperties(entry);
  if (editor.Execute() != QDialog::Accepted) return;
  editor.StoreMessageProperties(entry);
  // Only the line text needs refreshing here; new colours reach the screen through the delegate.
  lbMessages->item(row)->setText(ToQ(entry.text));
}

}  // namespace zelvix::applet
