/*
 * TTokenTable reads and writes the lock, count and entry words of a data area through atomic refs.
 * Every entry index is checked against the capacity derived from the area's length, not against
 * the stored count. TSharedTokens spins on the lock word to guard the table between processes.
 * GetToken takes the lock, runs Lookup and releases the lock again.
 */
#include "common/shm/SharedTokens.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/time/Clock.h"

namespace zelvix::common {

using platform::WordAt;

int32_t TTokenTable::Capacity() const {
  if (!HasTable()) return 0;
  // Example: a 1024-byte area gives (1024 - 8) / 12 = 84 entries.
  return int32_t(std::min<size_t>((area_.size() - kEntriesOffset) / kEntrySize, INT32_MAX));
}

std::atomic_ref<int32_t> TTokenTable::LockWord() const {
  return WordAt<int32_t>(area_, kLockOffset);
}

std::atomic_ref<int32_t> TTokenTable::CountWord() const {
  return WordAt<int32_t>(area_, kCountOffset);
}

int32_t TTokenTable::Count() const {
  if (!HasTable()) return 0;
  // The count is written by another process and may be anything, so it is clamped before it bounds
  // a loop.
  return std::clamp(CountWord().load(std::memory_order_relaxed), 0, Capacity());
}

std::atomic_ref<int32_t> TTokenTable::Word(int32_t index, size_t field) const {
  // Throws instead of reaching past the mapped area.
  if (index < 0 || index >= Capacity()) throw std::out_of_range("token index outside the table");
  return WordAt<int32_t>(area_, kEntriesOffset + size_t(index) * kEntrySize + field);
}

int32_t TTokenTable::Find(int32_t key) const {
  const int32_t count = Count();
  for (int32_t index = 0; index < count; ++index)
    if (Key(index) == key) return index;
  return -1;
}

void TTokenTable::SetValue(int32_t index, int32_t value) const {
  Word(index, kValueOffset).store(value, std::memory_order_relaxed);
}

void TTokenTable::SetExtra(int32_t index, int32_t extra) const {
  Word(index, kExtraOffset).store(extra, std::memory_order_relaxed);
}

int32_t TTokenTable::Append(int32_t key) const {
  if (!HasTable()) return -1;
  const int32_t stored = CountWord().load(std::memory_order_relaxed);
  // A stored count outside 0..Capacity leaves the table untouched instead of being repaired.
  if (stored < 0 || stored >= Capacity()) return -1;
  Word(stored, kKeyOffset).store(key, std::memory_order_relaxed);
  Word(stored, kValueOffset).store(kNoTokenValue, std::memory_order_relaxed);
  // The extra stays as it is: zero in a table that only ever grew.
  CountWord().store(stored + 1, std::memory_order_relaxed);
  return stored;
}

int32_t TTokenTable::Lookup(int32_t key, int32_t* extra) const {
  const int32_t index = Find(key);
  if (index < 0) {
    // A full table makes Append return -1, which is ignored here: the caller still gets
    // kNoTokenValue.
    Append(key);
    return kNoTokenValue;
  }
  if (extra != nullptr) *extra = Extra(index);
  return Value(index);
}

TSharedTokens::TSharedTokens(std::string_view Name, int32_t Size, bool OpenOnly)
    : TFileMapping(Name, Size, OpenOnly) {}

bool TSharedTokens::Lock(uint32_t TimeOut) {
  const TTokenTable table = Table();
  if (!table.HasTable()) return false;
  const bool byDefault = TimeOut == 0;
  uint32_t limit = byDefault ? lockTimeOut_ : TimeOut;
  // While backing off, the default wait drops to 1 ms; an explicit TimeOut is used as given.
  if (byDefault && backingOff_) limit = std::min(limit, kBackOffLockTimeOutMs);
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    if (table.LockWord().exchange(1, std::memory_order_acquire) == 0) {
      // Success ends the back-off.
      backingOff_ = false;
      return true;
    }
    // Unsigned subtraction keeps the elapsed time correct when the tick count wraps past its
    // maximum.
    if (platform::GetTickCount() - start >= limit) {
      backingOff_ = true;
      return false;
    }
    std::this_thread::yield();
  }
}

void TSharedTokens::Unlock() {
  const TTokenTable table = Table();
  if (table.HasTable()) table.LockWord().exchange(0, std::memory_order_release);
}

int32_t TSharedTokens::GetToken(int32_t Key, int32_t* Extra) {
  // When the lock is not obtained, there is no lookup and nothing is appended.
  if (!Lock()) return kNoTokenValue;
  const int32_t value = Table().Lookup(Key, Extra);
  Unlock();
  return value;
}

}  // namespace zelvix::common
