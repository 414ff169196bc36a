// The backup's questions as the client shows them: warning boxes, the timed
// question and the masked password entry, owned by the client's form.
#pragma once

#include "client/engine/backup/ConfigBackup.h"

class QWidget;

namespace zelvix::client::backup {

class TQtBackupPrompter final : public TBackupPrompter {
 public:
  explicit TQtBackupPrompter(QWidget* owner) : owner_(owner) {}

  TAnswer AskWarning(const std::string& text, bool withCancel) override;
  TTimedAnswer AskTimed(const std::string& caption, const std::string& message, int seconds,
                        bool defaultAnswer) override;
  std::optional<std::string> AskPassword(const std::string& caption,
                                         const std::string& prompt) override;
  void ShowError(const std::string& text) override;
  void ShowWarning(const std::string& text) override;

 private:
  QWidget* owner_;
};

}  // namespace zelvix::client::backup
