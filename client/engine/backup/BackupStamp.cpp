#include "client/engine/backup/BackupStamp.h"

#include <cstring>

namespace zelvix::client::backup {
namespace {

constexpr size_t kRecordHeaderBytes = 8;
constexpr size_t kUserIdOffset = 4;
constexpr size_t kTimeOffset = 8;
constexpr size_t kArchiveTimeOffset = 16;

uint64_t LittleEndian(std::string_view bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

int32_t ReadInt32(std::string_view bytes, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(LittleEndian(bytes, at, 4)));
}

double ReadDouble(std::string_view bytes, size_t at) {
  const uint64_t bits = LittleEndian(bytes, at, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PutLittleEndian(std::string& out, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutInt32(std::string& out, int32_t value) {
  PutLittleEndian(out, static_cast<uint32_t>(value), 4);
}

}  // namespace

TStampReading ReadBackupStamp(std::optional<std::string_view> bytes, int32_t userId,
                              platform::TDateTime now) {
  TStampReading reading;
  if (!bytes) {
    reading.question = TStampQuestion::Missing;
    return reading;
  }
  const std::string_view data = *bytes;
  size_t pos = 0;
  while (data.size() - pos >= kRecordHeaderBytes) {
    const int32_t tag = ReadInt32(data, pos);
    const int32_t length = ReadInt32(data, pos + 4);
    pos += kRecordHeaderBytes;
    if (tag != kStampTag) {
      reading.question = TStampQuestion::Corrupt;
      break;
    }
    if (length == 0) break;
    // The length is only ever 16 or 24; one below 0 would step backwards for
    // ever and one past the end names bytes that are not there.
    if (length < 0 || static_cast<size_t>(length) > data.size() - pos) {
      reading.question = TStampQuestion::Corrupt;
      break;
    }
    if (length >= kStampPayloadLength) {
      if (ReadInt32(data, pos + kUserIdOffset) != userId) {
        reading.question = TStampQuestion::OtherSystem;
        break;
      }
      if (now - ReadDouble(data, pos + kTimeOffset) > kStampMaxAgeDays) {
        reading.question = TStampQuestion::TooOld;
        break;
      }
      reading.passed = true;
      if (length >= kStampWithArchiveLength)
        reading.archiveTime = LittleEndian(data, pos + kArchiveTimeOffset, 8);
    }
    pos += static_cast<size_t>(length);
  }
  // No record to pass (an empty stamp, one cut inside its first record, only
  // the end record): no check would ever pass and write a new stamp, so no
  // backup would run again. Every stamp this program writes holds one.
  if (!reading.passed && reading.question == TStampQuestion::None)
    reading.question = TStampQuestion::Corrupt;
  return reading;
}

std::string FormatBackupStamp(int32_t userId, platform::TDateTime now,
                              std::optional<uint64_t> archiveTime) {
  std::string out;
  PutInt32(out, kStampTag);
  PutInt32(out, archiveTime ? kStampWithArchiveLength : kStampPayloadLength);
  PutInt32(out, 0);
  PutInt32(out, userId);
  uint64_t timeBits;
  std::memcpy(&timeBits, &now, sizeof timeBits);
  PutLittleEndian(out, timeBits, 8);
  if (archiveTime) PutLittleEndian(out, *archiveTime, 8);
  PutInt32(out, kStampTag);
  PutInt32(out, 0);
  return out;
}

}  // namespace zelvix::client::backup
