// The font choice of the colour and font buttons: a face, the style bits and
// a text colour, without a size (the sizes are the display's). Qt's own font
// dialog offers a size and no colour, so the applet has this small one.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace zelvix::applet {

struct TFontChoice {
  std::string name;
  int32_t style = 0;  // kFontStyle* bits
  int32_t color = 0;  // red + green x 256 + blue x 65536
  bool operator==(const TFontChoice&) const = default;
};

class TfrmFontChoice : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmFontChoice(QWidget* parent = nullptr);

  void SetChoice(const TFontChoice& choice);
  TFontChoice Choice() const;
  // The sample stands on the background it will be drawn on; -1 (not set)
  // is the button face, as the lists draw it.
  void SetSampleBackground(int32_t background);

  QComboBox* cbFontName = nullptr;
  QCheckBox* chkBold = nullptr;
  QCheckBox* chkItalic = nullptr;
  QCheckBox* chkUnderline = nullptr;
  QCheckBox* chkStrikeOut = nullptr;
  QPushButton* btnColor = nullptr;
  QLabel* lblSample = nullptr;

 private:
  void ShowSample();
  int32_t color_ = 0;
  int32_t background_ = -1;
};

}  // namespace zelvix::applet
