// The backup stamp ".\CONFIG.DAT": a chain of little-endian records (a signed
// 32-bit tag of 42, a signed 32-bit length L, L bytes) ending with the record
// (42, 0). A record of 16 bytes or more names the installation and the time of
// the last passed check; 24 or more adds the FILETIME of the last archive the
// server took. Nothing else is kept in it, so reading and writing are plain
// byte routines; the engine does the file work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"

namespace zelvix::client::backup {

inline constexpr int32_t kStampTag = 42;
inline constexpr int32_t kStampPayloadLength = 16;      // reserved word, user id, time
inline constexpr int32_t kStampWithArchiveLength = 24;  // plus the archive's FILETIME
// A stamp older than this many days asks before the next backup.
inline constexpr double kStampMaxAgeDays = 14.0;

// Why a stamp does not let the backup go ahead unasked.
enum class TStampQuestion {
  None,
  Missing,      // no stamp file: no backup ever ran from this folder
  Corrupt,      // a foreign tag, or a length below 0 or beyond the file
  OtherSystem,  // written under another user id
  TooOld,       // written more than kStampMaxAgeDays ago
};

struct TStampReading {
  TStampQuestion question = TStampQuestion::None;
  // A record of this installation, recent enough, was read before any
  // question arose.
  bool passed = false;
  // The last archive the server took, from the last passed record that has one.
  std::optional<uint64_t> archiveTime;
};

// Reads a stamp file's bytes (nullopt: no such file). A chain cut short ends
// the reading with what was read so far; a length that is negative or runs
// past the end is corruption, never a seek, and so is a stamp without a
// record that carries a user id and a time.
TStampReading ReadBackupStamp(std::optional<std::string_view> bytes, int32_t userId,
                              platform::TDateTime now);

// One record for userId at now (local days since 1899-12-30), of 24 bytes with
// archiveTime, else of 16, then the end record.
std::string FormatBackupStamp(int32_t userId, platform::TDateTime now,
                              std::optional<uint64_t> archiveTime);

}  // namespace zelvix::client::backup
