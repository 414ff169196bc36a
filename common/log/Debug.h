// The process-wide diagnostic log: a list of target files, one of them
// current, each line appended by its own open-append-close so that threads and
// processes can share a file without a lock. Off unless the process was
// started with /DEBUG or /DEBUGLOG; forced lines are written regardless.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvix::common {

class TDebug;

// Values of a target's kind.
constexpr int32_t kDebugKindFile = 0;
constexpr int32_t kDebugKindNotifyName = 1;
constexpr int32_t kDebugKindNotifyCode = 2;

// Bits of a target's flags.
constexpr uint8_t kDebugFlagMilliseconds = 0x01;  // time stamps carry ".zzz"
constexpr uint8_t kDebugFlagUnresolved = 0x02;    // file name taken as given

// Called after every write to a target with the (redacted) text and the force flag.
using TDebugObserver = std::function<void(const std::string& text, bool force)>;

// One log target; made only by TDebug::GetLogInfo and never freed, so a
// pointer to it stays valid for the life of the process.
class TDebugInfo {
 public:
  TDebugInfo(const TDebug& owner, int32_t index, std::string fileName, uint8_t flags);
  TDebugInfo(const TDebugInfo&) = delete;
  TDebugInfo& operator=(const TDebugInfo&) = delete;

  // When the owning log is enabled or force is set: a file target appends a
  // line with text (without a thread prefix of its own); a notification target
  // hands text to the notification hook. The observer is called afterwards.
  void Write(std::string_view text, bool force) const;
  // Appends a whole log line to the target's file. Only a regular file of
  // that name is written: a symbolic link is not followed, and a FIFO, a
  // device or a folder is not opened for writing; the first line refused
  // says why on stderr.
  void AppendLine(std::string_view line) const;

  int32_t Kind() const { return kind_; }
  const std::string& NotificationName() const { return notificationName_; }
  int32_t NotificationCode() const { return notificationCode_; }
  int32_t Index() const { return index_; }
  const std::string& FileName() const { return fileName_; }
  uint8_t Flags() const { return flags_; }

  // Options that nothing in the system sets yet; meant to be set before the
  // target is shared between threads.
  void SetFlags(uint8_t flags) { flags_ = flags; }
  void SetNotification(int32_t kind, std::string name, int32_t code);
  void SetOnLog(TDebugObserver onLog) { onLog_ = std::move(onLog); }

 private:
  // Says on stderr, once, why the file at osPath, which is kind, is not written.
  void RefuseFile(const std::string& osPath, const std::string& kind) const;

  const TDebug& owner_;
  int32_t kind_ = kDebugKindFile;
  std::string notificationName_;
  int32_t notificationCode_ = 0;
  int32_t index_;
  std::string fileName_;
  TDebugObserver onLog_;
  uint8_t flags_;
  mutable std::atomic<bool> refusalShown_{false};
};

// How a log starts: the arguments its switches are read from and whether it
// lives in a library loaded by another program.
struct TDebugStartup {
  std::vector<std::string> arguments;  // element 0 is the program
  bool isLibrary = false;
  std::string modulePath;  // a library's own file; its name gives the default log
};

// The start-up of this process: a program reads its own arguments; code in a
// shared library reads its host's command line and logs beside the library.
TDebugStartup CurrentDebugStartup();

// From this level on (/DEBUG=2) the log also has lines of detail written at
// every listing load or row paint.
inline constexpr int32_t kDebugDetailLevel = 2;

class TDebug {
 public:
  explicit TDebug(const TDebugStartup& startup);
  TDebug(const TDebug&) = delete;
  TDebug& operator=(const TDebug&) = delete;

  bool Enabled() const { return level_ >= 0; }
  // "$" + eight upper-case hex digits of the calling thread's id + " " when
  // thread ids are on, else empty.
  std::string ThreadPrefix() const;
  // Writes msg to the current target when enabled or forced.
  void Log(std::string_view msg, bool force = false) const;
  // Appends a line (with the thread prefix) to info's file, or to the current
  // target's when info is null; for components that keep their own log file.
  void LogTo(const TDebugInfo* info, std::string_view msg, bool force = false) const;
  // The one target of fileName (names compared without regard to case), made
  // on first use. The name is resolved against the program folder unless
  // flags has kDebugFlagUnresolved; a new target keeps flags.
  TDebugInfo* GetLogInfo(std::string_view fileName, uint8_t flags = 0);
  // Makes info the current target; null is ignored.
  void SetLogInfo(TDebugInfo* info);

  TDebugInfo* CurrentTarget() const { return current_.load(); }
  int32_t Level() const { return level_; }
  bool ShowLeaks() const { return showLeaks_; }
  bool ThreadIds() const { return threadIds_.load(); }
  void SetThreadIds(bool on) { threadIds_.store(on); }
  // Where thread ids come from; the platform's by default. For tests.
  void SetThreadIdSource(std::function<uint32_t()> source);

 private:
  std::atomic<bool> threadIds_{false};
  int32_t level_ = -1;
  // Recorded only: Linux has no memory manager leak report to switch on.
  bool showLeaks_ = false;
  mutable std::mutex threadIdMutex_;
  std::function<uint32_t()> threadIdSource_;  // guarded by threadIdMutex_
  // Targets are added from any thread while others log; they are never
  // removed, so pointers handed out stay valid.
  mutable std::mutex targetsMutex_;
  std::vector<std::unique_ptr<TDebugInfo>> targets_;  // the target list
  std::atomic<TDebugInfo*> current_{nullptr};
};

// The process's log, made on first use and never freed, so that code running
// in any late clean-up can still log.
TDebug& Debug();

// text with the values of "pwd=" and "password=" (any case), the password of
// "scheme://user:password@host" and of a scheme-less "user:password@host"
// entry, and the rest of an "Authorization:" or "Cookie:" header line masked,
// so that no secret reaches a log file. In a URL query (after "?" or "&")
// such a value runs to the next "&" or "#", a blank or the line end. A URL's
// password may hold ";", "/", "?", "#", "@" and blanks; that of an entry in
// a ";"-separated list holds no ";" or blank.
std::string RedactSecrets(std::string_view text);

// Where notification targets (kinds 1 and 2) deliver their text. The
// event-notification client installs itself here; until then such lines are
// dropped.
using TDebugNotifyHook = std::function<void(const TDebugInfo& info, const std::string& text)>;
void SetDebugNotifyHook(TDebugNotifyHook hook);

}  // namespace zelvix::common
