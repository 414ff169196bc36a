/*
 * Shows the backup's questions with the client's plain message boxes, the timed dialog and an
 * input dialog. The engine's ANSI strings are converted to UTF-16 before display.
 */
#include "client/engine/backup/QtBackupPrompter.h"

#include "client/controls/PlainMessageBox.h"
#include "client/ui/TimedMessage.h"
#include "netdata/ui/InputDialogs.h"
#include "platform/text/Ansi.h"

namespace zelvix::client::backup {
namespace {

// The ANSI bytes go through the platform's wide conversion and become a QString.
QString FromAnsi(const std::string& text) {
  return QString::fromStdU16String(platform::AnsiToWide(text));
}

}  // namespace

TAnswer TQtBackupPrompter::AskWarning(const std::string& text, bool withCancel) {
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  switch (ShowPlainMessage(owner_, QStringLiteral("Warning"), FromAnsi(text), QMessageBox::Warning,
                           buttons)) {
    case QMessageBox::Yes:
      return TAnswer::Yes;
    case QMessageBox::No:
      return TAnswer::No;
    // Closing the box or any other result counts as Cancel when Cancel was offered, and as No
    // otherwise, so Yes is never assumed.
    default:
      return withCancel ? TAnswer::Cancel : TAnswer::No;
  }
}

TTimedAnswer TQtBackupPrompter::AskTimed(const std::string& caption, const std::string& message,
                                         int seconds, bool defaultAnswer) {
  TTimedAnswer answer;
  // ShowTimedResponse writes the time-out flag straight into the answer it returns.
  answer.yes =
      ShowTimedResponse(owner_, platform::AnsiToWide(caption), platform::AnsiToWide(message),
                        seconds, defaultAnswer, &answer.timedOut);
  return answer;
}

std::optional<std::string> TQtBackupPrompter::AskPassword(const std::string& caption,
                                                          const std::string& prompt) {
  std::string value;
  // Any false from QueryString gives nullopt; an accepted empty entry comes back as an empty
  // string.
  if (!netdata::QueryString(caption, prompt, value, true)) return std::nullopt;
  return value;
}

void TQtBackupPrompter::ShowError(const std::string& text) {
  ShowPlainMessage(owner_, QStringLiteral("Error"), FromAnsi(text), QMessageBox::Critical);
}

}  // namespace zelvix::client::backup
