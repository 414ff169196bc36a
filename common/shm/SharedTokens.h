// A table of integer keys and values in a framed shared block, guarded by a
// spin lock in the block itself so that several processes can use it. The
// viewer's weather store reads one that an outside feeder fills.
//
// Table format, in the data area (32-bit little-endian words):
//   0          lock word: 0 free, 1 held; taken and released by exchange
//   4          entry count N
//   8 + 12 k   entry k: key
//   12 + 12 k  entry k: value (2147483647 = no value)
//   16 + 12 k  entry k: extra
// Entries are never removed; they stay in the order their keys were added.
// The table holds at most (Size - 8) div 12 entries: 84 in a 1024-byte area.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/shm/FileMapping.h"

namespace zelvix::common {

constexpr int32_t kNoTokenValue = 2147483647;

// The table's words inside a data area. The count comes from another process:
// every read and write stays within the area whatever it says.
class TTokenTable {
 public:
  // dataArea must start at a multiple of 4, as a block's data area does.
  explicit TTokenTable(std::span<uint8_t> dataArea) : area_(dataArea) {}

  // True when the area has room for the lock word and the count.
  bool HasTable() const { return area_.size() >= kEntriesOffset; }
  int32_t Capacity() const;
  std::atomic_ref<int32_t> LockWord() const;
  // The stored count clamped to 0..Capacity.
  int32_t Count() const;
  // The index of the first entry with key, or -1.
  int32_t Find(int32_t key) const;
  int32_t Key(int32_t index) const {
    return Word(index, kKeyOffset).load(std::memory_order_relaxed);
  }
  int32_t Value(int32_t index) const {
    return Word(index, kValueOffset).load(std::memory_order_relaxed);
  }
  int32_t Extra(int32_t index) const {
    return Word(index, kExtraOffset).load(std::memory_order_relaxed);
  }
  // For the programs that fill a table; the system itself only reads.
  void SetValue(int32_t index, int32_t value) const;
  void SetExtra(int32_t index, int32_t extra) const;
  // Adds key with no value and extra 0; -1 when the table is full or its
  // stored count is outside 0..Capacity (a table that someone corrupted is
  // left as it is).
  int32_t Append(int32_t key) const;
  // The lookup of GetToken, done with the lock held: the value of the first
  // entry with key (and its extra when asked for); else kNoTokenValue, after
  // adding key when there is room.
  int32_t Lookup(int32_t key, int32_t* extra) const;

 private:
  static constexpr size_t kLockOffset = 0;
  static constexpr size_t kCountOffset = 4;
  static constexpr size_t kEntriesOffset = 8;
  static constexpr size_t kEntrySize = 12;
  static constexpr size_t kKeyOffset = 0;
  static constexpr size_t kValueOffset = 4;
  static constexpr size_t kExtraOffset = 8;

  std::atomic_ref<int32_t> Word(int32_t index, size_t field) const;
  std::atomic_ref<int32_t> CountWord() const;

  std::span<uint8_t> area_;
};

class TSharedTokens : public TFileMapping {
 public:
  static constexpr uint32_t kDefaultLockTimeOutMs = 250;
  // After a lock that timed out, the default time-out shrinks to this until
  // a lock succeeds again: a holder that died with the lock would otherwise
  // stall every lookup of every reader for the whole time-out, for good.
  static constexpr uint32_t kBackOffLockTimeOutMs = 1;

  // As TFileMapping; the lock time-out starts at 250 ms.
  TSharedTokens(std::string_view Name, int32_t Size, bool OpenOnly);

  // Spins for the lock word, yielding, for TimeOut ms (0: the object's
  // time-out, or the back-off time-out after a failed lock); true when
  // obtained.
  bool Lock(uint32_t TimeOut = 0);
  void Unlock();
  // The value stored for Key, kNoTokenValue when there is none or the lock
  // was not obtained; an absent Key is added to the table (no value).
  int32_t GetToken(int32_t Key, int32_t* Extra = nullptr);

  TTokenTable Table() const { return TTokenTable(DataArea()); }
  uint32_t LockTimeOut() const { return lockTimeOut_; }
  void SetLockTimeOut(uint32_t timeOutMs) { lockTimeOut_ = timeOutMs; }

 private:
  uint32_t lockTimeOut_ = kDefaultLockTimeOutMs;
  bool backingOff_ = false;
};

}  // namespace zelvix::common
