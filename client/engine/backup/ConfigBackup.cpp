/*
 * Runs the configuration backup and restore around a stamp file and an archive file in the program
 * folder. CheckBackupStamp reads the stamp, asks the prompter when the reading raises a question,
 * and rewrites the stamp. GenerateAutoBackup then builds and writes the archive and decides
 * whether it differs from the one last taken. The caller's upload function sends the bytes, and
 * RecordUpload stamps the archive time only on a 200 answer. backupRequested_ carries an
 * operator's Yes across checks until an upload is recorded, and every restore, asked for or
 * pushed, ends in RestoreConfigArchive.
 */
#include "client/engine/backup/ConfigBackup.h"

#include <algorithm>

#include "common/log/Debug.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::client::backup {
namespace {

// Appended after the first sentence of every stamp question, so each question offers a fresh
// backup as its Yes.
constexpr std::string_view kQuestionTail =
    "\r\nYou may want to restore your configuration instead.\r\n\r\n"
    "Do you want to backup your current configuration?";
constexpr std::string_view kRestoreQuestion =
    "Are you sure that you want to restore the configuration?\r\n"
    "This will overwrite your current configuration with the configuration that has been saved "
    "on the internet.";
constexpr std::string_view kPasswordCaption = "Enter account password";
constexpr std::string_view kPasswordPrompt =
    "The account password will be required to restore your configuration";
constexpr std::string_view kLeftOutText =
    "The configuration backup left out these files, as a restore could not take them with the "
    "rest:";
// The most files left out that the operator's warning names one by one.
constexpr size_t kLeftOutShown = 10;
constexpr std::string_view kPushedCaption = "QRX Configuration Restore";
constexpr std::string_view kPushedMessage =
    "A system configuration restore has been issued from QRX.\r\n"
    "Do you want to apply this configuration update?";

// Picks one sentence for the question and adds kQuestionTail; None would give only the tail, but
// CheckBackupStamp never asks with None.
std::string QuestionText(TStampQuestion question) {
  std::string_view first;
  switch (question) {
    case TStampQuestion::Missing:
      first = "No auto-backup has been previously run from this directory.";
      break;
    case TStampQuestion::Corrupt:
      first = "Auto-backup data file is corrupt.";
      break;
    case TStampQuestion::OtherSystem:
      first = "Auto-backup data file is for a different system.";
      break;
    case TStampQuestion::TooOld:
      first = "Auto-backup data file is over 2 weeks old.";
      break;
    case TStampQuestion::None:
      break;
  }
  return std::string(first) + std::string(kQuestionTail);
}

}  // namespace

// A null log sink is replaced by one that drops every line, so the methods call log_ without
// checking it.
TConfigBackup::TConfigBackup(TBackupPlace place, TBackupPrompter& prompter, TLogSink log,
                             TClock now, std::function<void()> loadSettings)
    : place_(std::move(place)),
      prompter_(prompter),
      log_(log ? std::move(log) : TLogSink([](std::string_view) {})),
      now_(std::move(now)),
      loadSettings_(std::move(loadSettings)) {}

// The program folder and the file name are joined as they stand, with no separator added here.
std::string TConfigBackup::ArchivePath() const {
  return place_.programFolder + std::string(kArchiveFileName);
}

std::string TConfigBackup::StampPath() const {
  return place_.programFolder + std::string(kStampFileName);
}

TStampCheck TConfigBackup::CheckBackupStamp(int32_t userId) {
  TStampCheck check;
  check.stampPath = StampPath();
  std::optional<std::string> bytes;
  // No stamp file leaves bytes as nullopt; a found file, matched without regard to case, is read
  // whole.
  if (const std::optional<std::string> found = platform::FindExistingNoCase(check.stampPath)) {
    // A stamp that cannot be read ends the reading with nothing read.
    bytes = platform::ReadWholeFile(*found).value_or(std::string());
  }
  const TStampReading reading = ReadBackupStamp(bytes, userId, now_());
  // Without a question, the reading's own verdict alone decides whether the backup goes ahead.
  bool proceed = reading.passed;
  if (reading.question != TStampQuestion::None) {
    switch (prompter_.AskWarning(QuestionText(reading.question), true)) {
      case TAnswer::Yes:
        // Only RecordUpload clears this flag, after a 200 answer and a written stamp.
        backupRequested_ = true;
        break;
      case TAnswer::Cancel:
        // Cancel ends the whole step only for a missing stamp; for a corrupt, foreign or old stamp
        // it falls through and counts as No.
        if (reading.question == TStampQuestion::Missing) throw EBackupAborted();
        [[fallthrough]];
      case TAnswer::No:
        proceed = false;
        break;
    }
  }
  check.backupNow = backupRequested_;
  // With a backup asked for, archiveTime stays empty: the stamp is rewritten without one, and
  // GenerateAutoBackup cannot judge the build identical. For example, a reading of 500 answered
  // Yes still sends a build whose time is 500.
  if (!check.backupNow) check.archiveTime = reading.archiveTime;
  if (proceed || check.backupNow) {
    try {
      // A failed stamp write is only logged; the backup still goes ahead.
      WriteBackupStamp(userId, check.archiveTime);
    } catch (const std::exception& error) {
      log_("Exception: " + std::string(error.what()));
    }
  }
  // A declined or failed reading still proceeds when a Yes from an earlier check in this object is
  // pending.
  check.proceed = proceed || check.backupNow;
  return check;
}

TBuiltArchive TConfigBackup::GenerateAutoBackup(const TStampCheck& check) {
  log_("Generating auto backup");
  // Sources are collected under limits_, so a backup holds only what a restore under the same
  // limits would take.
  std::vector<TBackupSource> sources = CollectBackupSources(place_, log_, limits_);
  // The stamp file goes into the archive too; a refusal that gives a reason is logged, and one
  // without a reason is silent.
  if (!check.stampPath.empty()) {
    std::string why;
    if (std::optional<TBackupSource> stamp =
            LocateBackupFile(place_, check.stampPath, check.stampPath, false, &why, limits_)) {
      sources.push_back(std::move(*stamp));
    } else if (!why.empty()) {
      log_("Not backing up \"" + check.stampPath + "\": " + why);
    }
  }
  TBackupArchive archive = BuildConfigArchive(sources, log_, limits_);
  TBuiltArchive built;
  built.archiveTime = archive.newest;
  built.path = ArchivePath();
  built.bytes = std::move(archive.bytes);
  // The archive is written even when it turns out identical; only the returned path is cleared
  // below.
  WriteProgramFile(place_, kArchiveFileName, built.bytes, built.archiveTime);
  // The operator is told once about the same files: an unattended client
  // would otherwise stop at the same box before every update.
  if (!archive.leftOut.empty() && archive.leftOut != toldLeftOut_) {
    // The whole ordered list is compared, so one more file or another order tells the operator
    // again.
    toldLeftOut_ = archive.leftOut;
    // A few names: a settings file may name thousands, and a box of
    // thousands of lines would not fit the screen; the log has each.
    std::string text(kLeftOutText);
    // For example, 13 files left out list the first 10, then "and 3 more, each named in the log".
    const size_t shown = std::min(archive.leftOut.size(), kLeftOutShown);
    for (size_t i = 0; i < shown; ++i)
      text += "\r\n" + archive.leftOut[i];
    if (shown < archive.leftOut.size())
      text += "\r\nand " + std::to_string(archive.leftOut.size() - shown) +
              " more, each named in the log";
    prompter_.ShowWarning(text);
  }
  // Identical means the stamp's archive time equals the newest source time of this build. For
  // example, stamp 500 and build 500 are not sent, while build 510 is; the empty path tells
  // BackupAndUpload to stop.
  if (!check.backupNow && check.archiveTime && *check.archiveTime == built.archiveTime) {
    log_("Auto-Backup file is identical, not sending");
    built.path.clear();
  }
  return built;
}

void TConfigBackup::WriteBackupStamp(int32_t userId, std::optional<uint64_t> archiveTime) {
  // The stamp always carries userId and the current clock time, plus the archive time when one is
  // given.
  WriteProgramFile(place_, kStampFileName, FormatBackupStamp(userId, now_(), archiveTime));
}

void TConfigBackup::RecordUpload(int32_t userId, const TBuiltArchive& archive,
                                 const TUploadResult& result) {
  // Nothing sent leaves the stamp and backupRequested_ untouched, with no log line.
  if (!result.sent) return;
  // A non-200 answer keeps the stamp's older archive time, so a changed archive still differs at
  // the next check, and backupRequested_ stays set.
  if (result.status != kHttpOk) {
    log_("The server answered " + std::to_string(result.status) +
         " to the configuration upload; it is sent again at the next update");
    return;
  }
  try {
    // If the stamp write throws, backupRequested_ is not cleared, so the next check sends again.
    WriteBackupStamp(userId, archive.archiveTime);
    backupRequested_ = false;
  } catch (const std::exception& error) {
    log_("Exception: " + std::string(error.what()));
  }
}

// EBackupAborted from the check passes through to the caller; an exception from the upload is
// logged and gives false without touching the stamp.
bool TConfigBackup::BackupAndUpload(int32_t userId, const TUploadArchive& upload) {
  const TStampCheck check = CheckBackupStamp(userId);
  if (!check.proceed) return false;
  const TBuiltArchive built = GenerateAutoBackup(check);
  if (built.path.empty()) return false;
  TUploadResult result;
  try {
    result = upload(built.bytes);
  } catch (const std::exception& error) {
    log_("Exception: " + std::string(error.what()));
    return false;
  }
  RecordUpload(userId, built, result);
  // true for any answer that went out, a non-200 one included.
  return result.sent;
}

void TConfigBackup::RestoreConfigArchive(std::string_view archive) {
  log_("Testing archive integrity");
  // All files are read before any is written; if reading or writing throws, loadSettings_ is not
  // run.
  const std::vector<TRestoreFile> files = ReadRestoreArchive(archive, place_, limits_);
  log_("Restoring configuration file");
  WriteRestoreFiles(files, place_, log_, {}, limits_);
  if (loadSettings_) loadSettings_();
}

bool TConfigBackup::RestoreFromServer(TRestoreOrigin origin, std::string_view server,
                                      std::string& password, const TDownloadConfig& download) {
  // A scheduled update returns before any question, because these questions have no time-out.
  if (origin == TRestoreOrigin::ScheduledUpdate) {
    log_("Nobody can answer a configuration restore during a scheduled update: skipped");
    return false;
  }
  // The order is question, password, server, download, so a declined question never asks for the
  // password.
  if (prompter_.AskWarning(std::string(kRestoreQuestion), false) != TAnswer::Yes) return false;
  if (password.empty()) {
    std::optional<std::string> entered =
        prompter_.AskPassword(std::string(kPasswordCaption), std::string(kPasswordPrompt));
    if (!entered) return false;
    // Stored into the caller's string, so later restores in the same run skip the entry.
    password = std::move(*entered);
  }
  if (server.empty()) {
    log_("Cannot find server for " + std::string(server));
    return false;
  }
  // Whatever arrives, an empty body included, goes on to the restore.
  const std::string body = download(password);
  log_("Retrieved a configuration of " + std::to_string(body.size()) + " bytes");
  try {
    RestoreConfigArchive(body);
  } catch (const ERestoreError& error) {
    // Shown to whoever asked; the log keeps it too.
    log_(error.what());
    // Only ERestoreError is logged here before it is rethrown; other exceptions pass on without a
    // log line.
    throw;
  }
  return true;
}

bool TConfigBackup::ApplyPushedConfig(const netdata::TXMLParser& parser) {
  const netdata::TXMLSymbol* config = FindPushedConfig(parser);
  // An answer without a CONFIG element gives false without asking anything.
  if (!config) return false;
  try {
    // The question answers Yes by itself after kPushedConfigSeconds, so an unattended client
    // applies the pushed configuration.
    const TTimedAnswer answer = prompter_.AskTimed(
        std::string(kPushedCaption), std::string(kPushedMessage), kPushedConfigSeconds, true);
    if (!answer.yes) return false;
    if (answer.timedOut)
      log_(
          "Nobody answered the configuration restore issued by the server: the time-out "
          "answered Yes");
    // The element's text is decoded and then restored like a downloaded archive.
    RestoreConfigArchive(DecodePushedConfig(config->GetText(true)));
    return true;
  } catch (const std::exception& error) {
    log_("System Restore Exception: " + std::string(error.what()));
    prompter_.ShowError("System Restore Exception\r\n" +
                        platform::EscapeControlBytes(error.what()));
    return false;
  }
}

}  // namespace zelvix::client::backup
