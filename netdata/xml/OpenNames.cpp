#include "netdata/xml/OpenNames.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace zelvix::netdata {

namespace {

// A table has at least four slots for every name it holds, and eight once
// it has grown. The runs of taken slots stay short then, so that a lookup
// that finds every slot of its reach taken, and goes on to the tree, is
// rare: at two slots a name, the one name a benchmark's end tags repeated
// met such a run in some processes (fifteen steps a lookup instead of one).
constexpr size_t kSlotsPerNameGrown = 8;
constexpr size_t kFewestSlotsPerName = 4;
// Room for sixteen names from the start: a document's names come back
// element after element, and a table that made room for the open ones
// alone grew again (and rehashed them) every few elements.
constexpr size_t kFewestSlots = 64;
static_assert((kFewestSlots & (kFewestSlots - 1)) == 0 && kFewestSlots >= OpenNames::kReach);
// A tree node: the name and depth, the node's colour and three links, and
// the allocator's header.
constexpr size_t kTreeNodeBytes =
    sizeof(std::pair<const std::string_view, int32_t>) + 4 * sizeof(void*) + 16;

struct SipKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// Drawn from the kernel without waiting for it: only early in a boot, before
// its pool is ready, does it give nothing, and then what tells this process
// and moment apart has to do. The reach of a lookup holds whatever the key.
SipKey DrawKey() {
  uint64_t words[2] = {};
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  size_t got = 0;
  while (got < sizeof words) {
    const ssize_t n = ::getrandom(bytes + got, sizeof words - got, GRND_NONBLOCK);
    if (n > 0)
      got += size_t(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  if (got < sizeof words) {
    const int local = 0;
    words[0] ^= uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    words[1] ^= uint64_t(reinterpret_cast<uintptr_t>(&local)) ^ (uint64_t(::getpid()) << 32);
  }
  return {words[0], words[1]};
}

const SipKey& ProcessKey() {
  static const SipKey key = DrawKey();
  return key;
}

uint64_t LoadLittleEndian(const char* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i)
    word |= uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return word;
}

struct SipState {
  uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void Absorb(uint64_t word) {
    v3 ^= word;
    Round();
    v0 ^= word;
  }
};

// SipHash with one round a word and three at the end: a keyed function
// whose outputs tell nothing of the key, at little more than a plain hash's
// cost for names of a few characters.
uint64_t SipHash13(const SipKey& key, std::string_view data) {
  SipState s{key.k0 ^ 0x736f6d6570736575u, key.k1 ^ 0x646f72616e646f6du,
             key.k0 ^ 0x6c7967656e657261u, key.k1 ^ 0x7465646279746573u};
  const size_t whole = data.size() & ~size_t(7);
  for (size_t i = 0; i < whole; i += 8)
    s.Absorb(LoadLittleEndian(data.data() + i, 8));
  s.Absorb(LoadLittleEndian(data.data() + whole, data.size() - whole) |
           (uint64_t(data.size()) << 56));
  s.v2 ^= 0xff;
  s.Round();
  s.Round();
  s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

uint64_t KeyedNameHash(std::string_view name) {
  return SipHash13(ProcessKey(), name);
}

OpenNames::OpenNames(HashFunction hash) : hash_(hash), overflow_(CountingLess{&steps_}) {}

size_t OpenNames::Locate(std::string_view name, size_t* free) const {
  if (free) *free = kNowhere;
  const size_t mask = slots_.size() - 1;
  size_t i = hash_(name) & mask;
  for (size_t looked = 0; looked < kReach; ++looked, i = (i + 1) & mask) {
    ++steps_;
    const Slot& slot = slots_[i];
    if (!slot.data) {
      if (free) *free = i;
      return kNowhere;
    }
    if (slot.size == name.size() && std::memcmp(slot.data, name.data(), name.size()) == 0) return i;
  }
  return kNowhere;
}

bool OpenNames::IsAt(size_t at, std::string_view name) const {
  if (at >= slots_.size()) return false;
  ++steps_;
  const Slot& slot = slots_[at];
  return slot.data && slot.size == name.size() &&
         std::memcmp(slot.data, name.data(), name.size()) == 0;
}

int32_t OpenNames::Find(std::string_view name) const {
  if (name.empty()) return emptyDepth_;
  if (slots_.empty()) return kNone;
  size_t free;
  const size_t at = Locate(name, &free);
  if (at != kNowhere) {
    lastFound_ = at;
    return slots_[at].depth;
  }
  // A name is in the tree only when every slot in its reach was taken, and
  // slots are given back only when the table is made anew.
  if (free != kNowhere || overflow_.empty()) return kNone;
  const auto it = overflow_.find(name);
  return it == overflow_.end() ? kNone : it->second;
}

int32_t OpenNames::Exchange(std::string_view name, int32_t depth) {
  if (name.empty()) return std::exchange(emptyDepth_, depth);
  if (depth != kNone && Full()) Grow();
  if (slots_.empty()) return kNone;
  size_t free;
  const size_t at = IsAt(lastFound_, name) ? lastFound_ : Locate(name, &free);
  if (at != kNowhere) {
    Slot& slot = slots_[at];
    if (slot.depth == kNone && depth != kNone) ++openSlots_;
    if (slot.depth != kNone && depth == kNone) --openSlots_;
    return std::exchange(slot.depth, depth);
  }
  if (free != kNowhere) {
    if (depth != kNone) Fill(free, name, depth);
    return kNone;
  }
  const auto it = overflow_.lower_bound(name);
  if (it != overflow_.end() && !overflow_.key_comp()(name, it->first)) {
    const int32_t had = it->second;
    if (depth == kNone)
      overflow_.erase(it);
    else
      it->second = depth;
    return had;
  }
  if (depth != kNone) overflow_.emplace_hint(it, name, depth);
  return kNone;
}

void OpenNames::Fill(size_t at, std::string_view name, int32_t depth) {
  slots_[at] = {name.data(), uint32_t(name.size()), depth};
  ++used_;
  ++openSlots_;
}

bool OpenNames::Full() const {
  return (used_ + 1) * kFewestSlotsPerName > slots_.size();
}

size_t OpenNames::SlotsFor(size_t names) const {
  return std::max(kFewestSlots, std::bit_ceil(names * kSlotsPerNameGrown));
}

void OpenNames::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(SlotsFor(openSlots_ + overflow_.size()), Slot());
  used_ = 0;
  openSlots_ = 0;
  size_t free;
  for (const Slot& slot : old) {
    if (!slot.data || slot.depth == kNone) continue;
    const std::string_view name(slot.data, slot.size);
    Locate(name, &free);
    if (free != kNowhere)
      Fill(free, name, slot.depth);
    else
      overflow_.emplace(name, slot.depth);
  }
  // Names of the tree that find room in the new table move there.
  for (auto it = overflow_.begin(); it != overflow_.end();) {
    Locate(it->first, &free);
    if (free == kNowhere) {
      ++it;
      continue;
    }
    Fill(free, it->first, it->second);
    it = overflow_.erase(it);
  }
}

void OpenNames::Clear() {
  std::vector<Slot>().swap(slots_);
  overflow_.clear();
  used_ = 0;
  openSlots_ = 0;
  emptyDepth_ = kNone;
}

// The tables a table grew from were given back, but the allocator may keep
// them in its heap, where they stay resident until something else takes
// their place; together they are smaller than the table they grew into, so
// the table counts twice.
size_t OpenNames::Bytes() const {
  return 2 * slots_.capacity() * sizeof(Slot) + overflow_.size() * kTreeNodeBytes;
}

size_t OpenNames::GrowthBytes() const {
  if (!Full()) return 0;
  return SlotsFor(openSlots_ + overflow_.size()) * sizeof(Slot);
}

}  // namespace zelvix::netdata
