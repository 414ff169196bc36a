// Configuration backup and restore: the stamp check before a channel-list
// step, the backup archive ".\CONFIG.ZL" and its upload, the restore the
// operator asks for, and a configuration the server pushes inside an answer.
//
// The engine asks every question through a TBackupPrompter, reads the time
// from a clock and writes its lines to a log sink, so that the form and the
// tests hand it what they have. Network traffic stays with the caller: the
// upload and the download are functions it passes in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "client/engine/backup/BackupStamp.h"
#include "client/engine/backup/ConfigArchive.h"
#include "common/shm/FileMapping.h"
#include "platform/time/Clock.h"

namespace zelvix::netdata {
class TXMLParser;
}

namespace zelvix::client::backup {

enum class TAnswer { Yes, No, Cancel };

struct TTimedAnswer {
  bool yes = false;
  // Nobody answered: the countdown gave the preset answer.
  bool timedOut = false;
};

// Every question of the backup and the restore.
class TBackupPrompter {
 public:
  virtual ~TBackupPrompter() = default;
  // A warning with Yes and No, and Cancel when withCancel.
  virtual TAnswer AskWarning(const std::string& text, bool withCancel) = 0;
  // A Yes/No question that answers defaultAnswer itself after seconds.
  virtual TTimedAnswer AskTimed(const std::string& caption, const std::string& message, int seconds,
                                bool defaultAnswer) = 0;
  // A masked one-line entry; nullopt when cancelled.
  virtual std::optional<std::string> AskPassword(const std::string& caption,
                                                 const std::string& prompt) = 0;
  virtual void ShowError(const std::string& text) = 0;
  // Tells the operator something that needs no answer.
  virtual void ShowWarning(const std::string& text) = 0;
};

// Cancel to the question for a missing stamp: the calling update ends as a
// failure, showing nothing.
class EBackupAborted : public common::EAbort {};

struct TStampCheck {
  bool proceed = false;    // a backup goes ahead in this step
  bool backupNow = false;  // the operator asked for one: sent even when unchanged
  std::string stampPath;
  std::optional<uint64_t> archiveTime;  // of the last archive the server took
};

struct TBuiltArchive {
  std::string path;  // empty when the server already has this archive
  // What was built and written: the upload sends these, never the file
  // again, which may have been swapped since.
  std::string bytes;
  uint64_t archiveTime = 0;
};

struct TUploadResult {
  bool sent = false;  // the archive and the closing lines went out
  int status = 0;     // the HTTP status of the server's answer, 0 without one
};
// Posts the archive's bytes to the server.
using TUploadArchive = std::function<TUploadResult(std::string_view archive)>;
// The configuration download: the body as it arrived, empty when nothing did.
using TDownloadConfig = std::function<std::string(const std::string& password)>;
using TClock = std::function<platform::TDateTime()>;

// Who started a restore from the server: a scheduled update has nobody to
// answer its questions, and they do not time out.
enum class TRestoreOrigin { Operator, ScheduledUpdate };

inline constexpr int kHttpOk = 200;
inline constexpr int kPushedConfigSeconds = 60;

class TConfigBackup {
 public:
  // loadSettings runs after every restore, so the client reads what came.
  TConfigBackup(TBackupPlace place, TBackupPrompter& prompter, TLogSink log,
                TClock now = platform::Now, std::function<void()> loadSettings = {});

  // What a restore takes, and so what a backup holds.
  void SetArchiveLimits(const TArchiveLimits& limits) { limits_ = limits; }
  std::string ArchivePath() const;
  std::string StampPath() const;

  // Reads the stamp and asks when it is missing, corrupt, of another system
  // or old. Rewrites the stamp when the check passed or a backup was asked
  // for. A backup asked for is remembered until the server took one, so a
  // second check in the same update still sends it. Raises EBackupAborted on
  // Cancel to the question for a missing stamp.
  TStampCheck CheckBackupStamp(int32_t userId);
  // Builds ".\CONFIG.ZL" (owner-only, its time the newest of its sources,
  // written inside the program folder through no link) and hands back its
  // bytes; the path comes back empty when the server already has this
  // archive.
  // Files the restore could not take with the rest are left out, and the
  // operator is told which.
  TBuiltArchive GenerateAutoBackup(const TStampCheck& check);
  // Writes ".\CONFIG.DAT" for userId now, with the time of the last archive
  // the server took when there is one. Owner-only: the archive it stands for
  // holds the password.
  void WriteBackupStamp(int32_t userId, std::optional<uint64_t> archiveTime);
  // Only an answer of 200 records the archive as taken; anything else leaves
  // the stamp so that the archive is sent again at the next step.
  void RecordUpload(int32_t userId, const TBuiltArchive& archive, const TUploadResult& result);
  // The backup part of a channel-list step: check, build, upload, record.
  // true when an upload was sent. Raises EBackupAborted as the check does.
  bool BackupAndUpload(int32_t userId, const TUploadArchive& upload);

  // Checks the whole archive, then lays it over the installation and reloads
  // the settings; raises (and writes nothing) when the archive is bad.
  void RestoreConfigArchive(std::string_view archive);
  // "Restore Config": asks, asks for the password when password is empty
  // (kept there for the caller's run), downloads and restores. false when
  // declined, cancelled, skipped or without a server; a restore error raises.
  bool RestoreFromServer(TRestoreOrigin origin, std::string_view server, std::string& password,
                         const TDownloadConfig& download);
  // A CONFIG element below the first top-level element of an answer: asked
  // with the timed question, restored on Yes. true when taken; an error is
  // shown and gives false.
  bool ApplyPushedConfig(const netdata::TXMLParser& parser);

 private:
  TBackupPlace place_;
  TArchiveLimits limits_;
  TBackupPrompter& prompter_;
  TLogSink log_;
  TClock now_;
  std::function<void()> loadSettings_;
  bool backupRequested_ = false;
  std::vector<std::string> toldLeftOut_;  // the files the operator was last told of
};

}  // namespace zelvix::client::backup
