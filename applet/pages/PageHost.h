// What a page of the configuration form needs from the form around it, and
// no more: the values being edited, the window its dialogs belong to, the
// controls that the form makes alike for several pages, and the display
// values that other pages show. The form implements it; a page names only
// these and never the form itself.
#pragma once

#include <QMessageBox>
#include <QString>

#include "applet/model/ConfigModel.h"
#include "applet/pages/ChannelPreview.h"

class QPushButton;
class QWidget;

namespace zelvix::applet {

class TMaskedSpinEdit;

class TPageHost {
 public:
  // The form's window: the parent of a page's dialogs, and the receiver
  // that a page's connections end with.
  virtual QWidget& Window() = 0;
  // The values of the settings file being edited.
  virtual TConfigValues& Values() = 0;

  // A colour button: tag div 16 is the list (messages, channels, colour
  // entries), tag mod 16 the colour (background, foreground, outline).
  virtual QPushButton* ColorButton(QWidget* page, const char* caption, int tag) = 0;
  // The font dialog for the selected entry of a list, by the same group.
  virtual void DoSetFont(int group) = 0;
  // An edit of a time shift in minutes, shown as "-1:30".
  virtual TMaskedSpinEdit* MakeTimeShiftEdit(QWidget* parent) = 0;
  // Enables the buttons that act on a selected line of each list.
  virtual void EnableFromSelection() = 0;

  // A message in a box captioned with the form's name.
  virtual void Tell(const QString& text) = 0;
  virtual QMessageBox::StandardButton AskYesNo(const QString& text) = 0;

  // The display values as the other pages show them now: the default font
  // as typed, and the sizes and widths that a channel label follows.
  virtual QString DefaultFontText() = 0;
  virtual TPreviewSettings PreviewSettings() = 0;

 protected:
  ~TPageHost() = default;
};

}  // namespace zelvix::applet
