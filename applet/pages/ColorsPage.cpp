/*
 * Builds the Colors page and keeps lbColors row for row with host_.Values().colors: row i shows
 * colors[i].displayName, and the delegate and each handler find the entry by that same row.
 * FillColors rebuilds the list from the values, then lbColorsClick asks the host to refresh
 * enabling and sets the notes box from the selected entry's flags. The name, notes and
 * associations handlers write straight into the selected entry. The colour and font buttons are
 * made or served by the host, and ShowEntryLooks repaints the lines after an entry's looks change.
 */
#include "applet/pages/ColorsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "applet/controls/FormText.h"
#include "applet/dialogs/fZelvixAssociations.h"
#include "applet/pages/EntryDelegate.h"
#include "applet/pages/PageControls.h"
#include "applet/pages/PageHost.h"
#include "netdata/ui/InputDialogs.h"

namespace zelvix::applet {

using namespace common;  // the colour entries' flags

namespace {

// Pixel size of the bold font the colour list uses; the line height set below is measured from
// this font.
constexpr int kColorListFontPixels = 16;

}  // namespace

void TColorsPage::Build(QWidget* page) {
  // The entries take the page; the buttons and the help stand at the right.
  auto* layout = new QHBoxLayout(page);
  lbColors = new QListWidget(page);
  layout->addWidget(lbColors, 1);
  auto* side = new QVBoxLayout;
  layout->addLayout(side);
  // This button, btnAddNewColor, renames the selected entry in btnAddNewColorClick rather than
  // adding one.
  btnAddNewColor = new QPushButton(QStringLiteral("Set Name"), page);
  chkShowNotes = new QCheckBox(QStringLiteral("Show Notes"), page);
  btnAssociatePrograms = new QPushButton(QStringLiteral("Associations"), page);
  btnSetColorBG = host_.ColorButton(page, "Set BG Color", 32);
  btnSetColorFG = host_.ColorButton(page, "Set FG Color", 33);
  btnSetColorOutline = host_.ColorButton(page, "Set Outline Color", 34);
  btnSetColorFont = new QPushButton(QStringLiteral("Set Font"), page);
  side->addWidget(btnAddNewColor);
  side->addWidget(chkShowNotes);
  side->addWidget(btnAssociatePrograms);
  side->addSpacing(kColumnGap);
  for (QPushButton* button : {btnSetColorBG, btnSetColorFG, btnSetColorOutline, btnSetColorFont})
    side->addWidget(button);
  side->addSpacing(kColumnGap);
  auto* help = new QLabel(QStringLiteral("1 - Movies (Red BG)\n2 - Sports (Green BG)\n3 - Kids "
                                         "(Orange BG)\n4 - News\n5 - Special\n6 - Restricted"),
                          page);
  side->addWidget(help);
  side->addStretch();
  // The font is set by the host's DoSetFont, not by this page.
  QObject::connect(btnSetColorFont, &QPushButton::clicked, &host_.Window(),
                   [this] { host_.DoSetFont(2); });
  QObject::connect(btnAssociatePrograms, &QPushButton::clicked, &host_.Window(),
                   [this] { btnAssociateProgramsClick(); });
  QFont colorFont = lbColors->font();
  colorFont.setBold(true);
  colorFont.setPixelSize(kColorListFontPixels);
  lbColors->setFont(colorFont);
  // The delegate looks each row up in the values when it paints, so the colours drawn are the
  // current ones, and a row past the end gets default painting. contrastText is false, so each
  // line is drawn in its entry's own font, falling back to the default font the host reports.
  auto* colorLines = new TEntryDelegate(
      lbColors,
      [this](int row) -> const TClrData* {
        auto& list = host_.Values().colors;
        return row >= 0 && row < static_cast<int>(list.size()) ? &list[row] : nullptr;
      },
      false, [this] { return host_.DefaultFontText(); });
  // As high as "Mj" in the list's font, whichever face a line is drawn in.
  colorLines->SetLineHeight(
      QFontMetrics(colorFont).size(Qt::TextSingleLine, QStringLiteral("Mj")).height());
  lbColors->setItemDelegate(colorLines);
  QObject::connect(lbColors, &QListWidget::itemSelectionChanged, &host_.Window(),
                   [this] { lbColorsClick(); });
  QObject::connect(chkShowNotes, &QCheckBox::clicked, &host_.Window(),
                   [this] { chkShowNotesClick(); });
  QObject::connect(btnAddNewColor, &QPushButton::clicked, &host_.Window(),
                   [this] { btnAddNewColorClick(); });
}

void TColorsPage::ShowValues() {
  FillColors();
}

void TColorsPage::EnableFromSelection() {
  // Every control on the right acts on one entry, renaming and associations included, so all of
  // them are off while nothing is selected.
  const bool color = SelectedRow(lbColors) >= 0;
  for (QWidget* control : std::initializer_list<QWidget*>{
           chkShowNotes, btnAddNewColor, btnAssociatePrograms, btnSetColorBG, btnSetColorFG,
           btnSetColorOutline, btnSetColorFont}) {
    control->setEnabled(color);
  }
}

TClrData* TColorsPage::SelectedEntry() {
  auto& colors = host_.Values().colors;
  const int row = SelectedRow(lbColors);
  // A row outside the values list yields null just as no selection does, so callers need only test
  // for null.
  return row >= 0 && row < static_cast<int>(colors.size()) ? &colors[row] : nullptr;
}

void TColorsPage::ShowEntryLooks() {
  // Only the viewport is repainted: the item texts are unchanged, and the delegate reads colours
  // and fonts from the entries as it paints.
  lbColors->viewport()->update();
}

void TColorsPage::FillColors() {
  // Without the blocker, clear() and each addItem could emit itemSelectionChanged and run
  // lbColorsClick against a half-filled list; instead it runs once, explicitly, after the list is
  // complete.
  const QSignalBlocker blocker(lbColors);
  lbColors->clear();
  for (const TColorData& entry : host_.Values().colors)
    lbColors->addItem(ToQ(entry.displayName));
  lbColorsClick();
}

void TColorsPage::lbColorsClick() {
  const int row = SelectedRow(lbColors);
  // Enabling is refreshed through the host on every selection change, before the notes box is set.
  host_.EnableFromSelection();
  if (row >= 0) {
    // The box shows the inverse of the hide flag: a cleared kColorFlagHideNotes bit reads as
    // checked.
    chkShowNotes->setChecked(!(host_.Values().colors[row].flags & kColorFlagHideNotes));
  }
}

void TColorsPage::chkShowNotesClick() {
  const int row = SelectedRow(lbColors);
  if (row < 0) return;
  int& flags = host_.Values().colors[row].flags;
  // Only the hide-notes bit changes and the other flags are kept. Example: with the box unchecked,
  // flags 0 becomes 0 | kColorFlagHideNotes, and checking it again clears just that bit.
  flags = chkShowNotes->isChecked() ? flags & ~kColorFlagHideNotes : flags | kColorFlagHideNotes;
}

void TColorsPage::btnAddNewColorClick() {
  const int row = SelectedRow(lbColors);
  if (row < 0) return;
  TColorData& entry = host_.Values().colors[row];
  // Entries with index 0 or below are refused, and their names are not offered for editing.
  if (entry.index < 1) {
    host_.Tell(QStringLiteral("Cannot change name of system colors"));
    return;
  }
  // The query edits a copy, so a cancel leaves displayName untouched. Acceptance updates both the
  // value and the visible line.
  std::string name = entry.displayName;
  if (!netdata::QueryString("Enter Name",
                            "Enter the new name for Program Type " + std::to_string(entry.index),
                            name, false)) {
    return;
  }
  entry.displayName = name;
  lbColors->item(row)->setText(ToQ(name));
}

void TColorsPage::btnAssociateProgramsClick() {
  const int row = SelectedRow(lbColors);
  if (row < 0) return;
  TColorData& entry = host_.Values().colors[row];
  // Only negative indexes are refused here, so an entry with index 0 can take associations even
  // though it cannot be renamed.
  if (entry.index < 0) {
    host_.Tell(QStringLiteral("Cannot change associations of system types"));
    return;
  }
  // An empty optional, from either the replacement function or the dialog, means cancelled and
  // leaves associations unchanged.
  std::optional<std::vector<std::string>> lines;
  // When EditAssociations is set, the dialog is never built.
  if (EditAssociations) {
    lines = EditAssociations(entry.associations);
  } else {
    TfrmAssociations dialog(&host_.Window());
    dialog.SetLines(entry.associations);
    if (dialog.exec() == QDialog::Accepted) lines = dialog.Lines();
  }
  if (lines) entry.associations = *lines;
}

}  // namespace zelvix::applet
