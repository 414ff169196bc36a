/*
 * Builds the font-choice dialog: an editable family combo, four style boxes, a colour button and a
 * sample label. SetChoice fills the controls from a TFontChoice, and Choice reads them back into
 * one. Every change to the family, a style box or the colour redraws the sample through
 * ShowSample. The sample joins those settings with background_, which only SetSampleBackground
 * sets. color_ and background_ keep the packed red + green × 256 + blue × 65536 form and become a
 * QColor only when handed to Qt.
 */
#include "applet/dialogs/fFontChoice.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "applet/controls/FormText.h"
#include "common/settings/SettingsFiles.h"

namespace zelvix::applet {
namespace {

constexpr int kFontNameChars = 20;

// Red is the low byte. Example: 0x102030 gives red 0x30, green 0x20 and blue 0x10. Bits above the
// third byte are masked off.
QColor ToQColor(int32_t color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Packs the three channels back through common::RGBColor, and any alpha of the chosen colour is
// dropped.
int32_t FromQColor(const QColor& color) {
  return common::RGBColor(color.red(), color.green(), color.blue());
}

}  // namespace

TfrmFontChoice::TfrmFontChoice(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Font"));
  auto* form = new QFormLayout(this);
  cbFontName = new QComboBox(this);
  cbFontName->setEditable(true);
  // Sized by a name of common length, not by the longest family installed.
  cbFontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbFontName->setMinimumContentsLength(kFontNameChars);
  cbFontName->addItems(FontFamilies());
  ExplainRefusals(*cbFontName->lineEdit());
  form->addRow(QStringLiteral("Font"), cbFontName);
  chkBold = new QCheckBox(QStringLiteral("Bold"), this);
  chkItalic = new QCheckBox(QStringLiteral("Italic"), this);
  chkUnderline = new QCheckBox(QStringLiteral("Underline"), this);
  chkStrikeOut = new QCheckBox(QStringLiteral("Strikeout"), this);
  for (QCheckBox* box : {chkBold, chkItalic, chkUnderline, chkStrikeOut}) {
    form->addRow(box);
    // Each toggle redraws the sample, so it always matches the boxes, also when SetChoice sets
    // them.
    connect(box, &QCheckBox::toggled, this, [this] { ShowSample(); });
  }
  btnColor = new QPushButton(QStringLiteral("Color..."), this);
  form->addRow(QStringLiteral("Color"), btnColor);
  lblSample = new QLabel(QStringLiteral("AaBbYyZz"), this);
  lblSample->setMinimumHeight(40);
  lblSample->setAutoFillBackground(true);
  form->addRow(QStringLiteral("Sample"), lblSample);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Redraws on each typed character as well as on a pick from the list.
  connect(cbFontName, &QComboBox::currentTextChanged, this, [this] { ShowSample(); });
  connect(btnColor, &QPushButton::clicked, this, [this] {
    // The colour dialog opens on the current colour. A cancelled dialog returns an invalid colour,
    // which leaves color_ and the sample as they were.
    const QColor chosen = QColorDialog::getColor(ToQColor(color_), this);
    if (chosen.isValid()) {
      color_ = FromQColor(chosen);
      ShowSample();
    }
  });
}

void TfrmFontChoice::SetChoice(const TFontChoice& choice) {
  // setEditText shows the name even when it is not among the installed families.
  cbFontName->setEditText(ToQ(choice.name));
  chkBold->setChecked(choice.style & common::kFontStyleBold);
  chkItalic->setChecked(choice.style & common::kFontStyleItalic);
  chkUnderline->setChecked(choice.style & common::kFontStyleUnderline);
  chkStrikeOut->setChecked(choice.style & common::kFontStyleStrikeOut);
  // No signal reports the colour, and the toggles above ran with the old color_, so the sample is
  // redrawn once more here.
  color_ = choice.color;
  ShowSample();
}

void TfrmFontChoice::SetSampleBackground(int32_t background) {
  background_ = background;
  ShowSample();
}

TFontChoice TfrmFontChoice::Choice() const {
  TFontChoice choice;
  // The name comes from the edit text as typed, not only from a listed family.
  choice.name = FromQ(FamilyName(cbFontName->currentText()));
  // Each checked box adds its bit and each unchecked one adds 0. Example: Bold and Underline
  // checked give kFontStyleBold | kFontStyleUnderline.
  choice.style = (chkBold->isChecked() ? common::kFontStyleBold : 0) |
                 (chkItalic->isChecked() ? common::kFontStyleItalic : 0) |
                 (chkUnderline->isChecked() ? common::kFontStyleUnderline : 0) |
                 (chkStrikeOut->isChecked() ? common::kFontStyleStrikeOut : 0);
  choice.color = color_;
  return choice;
}

void TfrmFontChoice::ShowSample() {
  // Starting from the label's own font keeps its point size, since the choice carries none.
  QFont font = lblSample->font();
  font.setFamily(cbFontName->currentText());
  font.setBold(chkBold->isChecked());
  font.setItalic(chkItalic->isChecked());
  font.setUnderline(chkUnderline->isChecked());
  font.setStrikeOut(chkStrikeOut->isChecked());
  lblSample->setFont(font);
  QPalette palette = lblSample->palette();
  palette.setColor(QPalette::WindowText, ToQColor(color_));
  // kColorNotSet falls back to the palette's button colour, matching how the lists draw an unset
  // background.
  palette.setColor(QPalette::Window, background_ == common::kColorNotSet
                                         ? palette.color(QPalette::Button)
                                         : ToQColor(background_));
  lblSample->setPalette(palette);
}

}  // namespace zelvix::applet
