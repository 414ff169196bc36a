// The backup's and restore's questions answered from a script, every text
// asked kept in order; an unscripted question fails the test unless the
// prompter was made to decline whatever it is not scripted for.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/engine/backup/ConfigBackup.h"

namespace zelvix::testing {

class ScriptedPrompter final : public client::backup::TBackupPrompter {
 public:
  using TAnswer = client::backup::TAnswer;
  using TTimedAnswer = client::backup::TTimedAnswer;

  ScriptedPrompter() = default;
  // Answers No (and cancels the password) when the script has run out: for
  // tests of other steps, which the backup's questions must not hold up.
  static std::unique_ptr<ScriptedPrompter> Declining() {
    auto prompter = std::make_unique<ScriptedPrompter>();
    prompter->declineUnscripted = true;
    return prompter;
  }

  TAnswer AskWarning(const std::string& text, bool withCancel) override {
    questions.push_back(text);
    if (answers.empty()) {
      if (!declineUnscripted) ADD_FAILURE() << "unscripted question: " << text;
      return TAnswer::No;
    }
    const TAnswer answer = answers.front();
    answers.pop_front();
    EXPECT_TRUE(withCancel || answer != TAnswer::Cancel);
    return answer;
  }
  TTimedAnswer AskTimed(const std::string& caption, const std::string& message, int seconds,
                        bool defaultAnswer) override {
    questions.push_back(caption + "|" + message);
    EXPECT_EQ(seconds, 60);
    EXPECT_TRUE(defaultAnswer);
    if (timedAnswers.empty()) {
      if (!declineUnscripted) ADD_FAILURE() << "unscripted timed question";
      return {};
    }
    const TTimedAnswer answer = timedAnswers.front();
    timedAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> AskPassword(const std::string& caption,
                                         const std::string& prompt) override {
    questions.push_back(caption + "|" + prompt);
    return password;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowWarning(const std::string& text) override {
    warnings.push_back(text);
    if (onWarning) onWarning();
  }

  std::deque<TAnswer> answers;
  std::deque<TTimedAnswer> timedAnswers;
  std::optional<std::string> password;  // nullopt: the entry is cancelled
  std::vector<std::string> questions;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  // Runs while a warning is shown: a test changes the disk there.
  std::function<void()> onWarning;
  bool declineUnscripted = false;
};

}  // namespace zelvix::testing
