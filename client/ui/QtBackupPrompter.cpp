/*
 * Implements the backup prompter over the client's plain message boxes, the timed response dialog
 * and the input dialogs, covering all five TBackupPrompter calls. Text reaches Qt through
 * platform::ToQt.
 */
#include "client/ui/QtBackupPrompter.h"

#include "client/controls/PlainMessageBox.h"
#include "client/ui/TimedMessage.h"
#include "netdata/ui/InputDialogs.h"
#include "platform/text/Ansi.h"
#include "platform/text/AnsiQt.h"

namespace zelvix::client::backup {
namespace {

using platform::ToQt;

}  // namespace

TAnswer TQtBackupPrompter::AskWarning(const std::string& text, bool withCancel) {
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  switch (ShowPlainMessage(owner_, QStringLiteral("Warning"), ToQt(text), QMessageBox::Warning,
                           buttons)) {
    case QMessageBox::Yes:
      return TAnswer::Yes;
    case QMessageBox::No:
      return TAnswer::No;
    // Escape or closing the box lands here: Cancel where it was offered, otherwise No.
    default:
      return withCancel ? TAnswer::Cancel : TAnswer::No;
  }
}

TTimedAnswer TQtBackupPrompter::AskTimed(const std::string& caption, const std::string& message,
                                         int seconds, bool defaultAnswer) {
  TTimedAnswer answer;
  // Caption and message go as wide strings, and the dialog reports through answer.timedOut whether
  // the countdown chose.
  answer.yes =
      ShowTimedResponse(owner_, platform::AnsiToWide(caption), platform::AnsiToWide(message),
                        seconds, defaultAnswer, &answer.timedOut);
  return answer;
}

std::optional<std::string> TQtBackupPrompter::AskPassword(const std::string& caption,
                                                          const std::string& prompt) {
  std::string value;
  // A false from QueryString gives nullopt; otherwise the value comes back exactly as entered.
  if (!netdata::QueryString(caption, prompt, value, true)) return std::nullopt;
  return value;
}

void TQtBackupPrompter::ShowError(const std::string& text) {
  ShowPlainMessage(owner_, QStringLiteral("Error"), ToQt(text), QMessageBox::Critical);
}

void TQtBackupPrompter::ShowWarning(const std::string& text) {
  // The box's result is ignored, since a warning needs no answer.
  ShowPlainMessage(owner_, QStringLiteral("Warning"), ToQt(text), QMessageBox::Warning);
}

}  // namespace zelvix::client::backup
