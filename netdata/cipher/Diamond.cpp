/*
 * Implements the Diamond cipher that scrambles archive entries, and a write-only and a read-only
 * stream that apply it. SetKey builds one substitution box per round and block position from a
 * CRC-driven generator fed by the key, each box also seeded through the one made before it.
 * EncryptBlock runs the substitution and bit-permutation rounds. EncryptBuffer and DecryptBuffer
 * use it as a byte-wise feedback cipher whose next keystream block is the encryption of the last
 * plaintext block. The encryption stream holds partial blocks until Flush pads them; the
 * decryption stream reads in groups of 16 and holds any surplus. Key material and buffers are
 * cleared with explicit_bzero.
 */
#include "netdata/cipher/Diamond.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "common/crc/Crc32.h"
#include "platform/registry/Registry.h"

namespace zelvix::netdata {

namespace {

using platform::SeekOrigin;

// After this many tries a key-dependent number is folded into range instead
// of drawn again, so that a box is always finished.
constexpr int kFoldAfterTries = 98;
// The largest single source read the decryption stream makes.
constexpr int64_t kDecryptChunk = 64 * 1024;

// What the key schedule walks: the key, the running CRC and the box made
// before the current one.
struct KeyState {
  const std::string& key;
  size_t keyIndex = 0;
  uint32_t accumulator = 0xFFFFFFFFu;
  const std::array<uint8_t, 256>* previousBox = nullptr;
};

// Returns a value in 0..max: each draw feeds the next key byte (through the previous box, once
// there is one) into the running CRC and masks its low byte to the smallest all-ones mask not
// below max. Example: max 200 gives mask 255; a draw of 230 is retried, or from the 98th try
// becomes 30.
uint8_t KeyRand(KeyState& state, unsigned max) {
  if (max == 0) return 0;
  unsigned mask = 1;
  while (mask < max)
    mask = (mask << 1) | 1;
  const size_t length = state.key.size();
  for (int tries = 1;; ++tries) {
    uint8_t c = uint8_t(state.key[state.keyIndex]);
    if (state.previousBox) c = (*state.previousBox)[c];
    state.accumulator = common::UpdateCrc32(state.accumulator, c);
    // At each wrap of the key, the two low bytes of its length also enter the CRC.
    if (++state.keyIndex >= length) {
      state.keyIndex = 0;
      state.accumulator = common::UpdateCrc32(state.accumulator, uint8_t(length & 0xFF));
      state.accumulator = common::UpdateCrc32(state.accumulator, uint8_t((length >> 8) & 0xFF));
    }
    unsigned value = (state.accumulator & 0xFF) & mask;
    if (tries >= kFoldAfterTries && value > max) value -= max;
    if (value <= max) return uint8_t(value);
  }
}

// Each value goes to the pick-th slot still free; the free slots are a bit
// set, counted a word at a time.
void MakeSBox(KeyState& state, std::array<uint8_t, 256>& box) {
  // One bit per free slot. n counts down, so pick lies in 0..n and there are always n+1 free
  // slots. Example: pick 70 with word 0 all free skips its 64 bits and takes the seventh free bit
  // of word 1.
  uint64_t freeSlots[4] = {~0ull, ~0ull, ~0ull, ~0ull};
  for (int n = 255; n >= 0; --n) {
    unsigned pick = KeyRand(state, unsigned(n));
    for (unsigned word = 0; word < 4; ++word) {
      const unsigned count = unsigned(std::popcount(freeSlots[word]));
      if (pick >= count) {
        pick -= count;
        continue;
      }
      uint64_t bits = freeSlots[word];
      for (unsigned skipped = 0; skipped < pick; ++skipped)
        bits &= bits - 1;
      const unsigned bit = unsigned(std::countr_zero(bits));
      // Every value 0..255 lands in a distinct slot, so the box is a permutation.
      box[word * 64 + bit] = uint8_t(n);
      freeSlots[word] &= ~(1ull << bit);
      break;
    }
  }
}

template <typename T>
void WipeObject(T& object) {
  // explicit_bzero is used because the compiler may not drop it as a dead store.
  explicit_bzero(&object, sizeof object);
}

void WipeString(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

// The current user's registry setting when present and not empty, else the built-in key.
std::string DiamondDefaultKey() {
  try {
    platform::TRegistry registry(platform::RegRoot::CurrentUser);
    if (registry.OpenKeyReadOnly(kDiamondKeyRegKey) && registry.ValueExists(kDiamondKeyValue)) {
      std::string key = registry.ReadString(kDiamondKeyValue);
      if (!key.empty()) return key;
    }
  } catch (const std::exception&) {
    // An unreadable setting leaves the built-in key, as a missing one does.
  }
  return std::string(kBuiltInDiamondKey);
}

void TDiamond::SetKey(std::string_view text) {
  // The old key is cleared before it is replaced.
  WipeString(key_);
  key_ = text.empty() ? DiamondDefaultKey() : std::string(text);
  // One state runs through all boxes, so each box continues the key position and CRC of the one
  // before and is also drawn through it.
  KeyState state{key_};
  for (int round = 0; round < kDiamondRounds; ++round)
    for (size_t position = 0; position < kDiamondBlockSize; ++position) {
      MakeSBox(state, boxes_[round][position]);
      state.previousBox = &boxes_[round][position];
    }
  WipeObject(state.accumulator);
  // The first keystream block is the encryption of an all-zero block.
  InitKeystream(TDiamondBlock{});
}

void TDiamond::Wipe() {
  WipeString(key_);
  WipeObject(boxes_);
  WipeObject(keystream_);
  WipeObject(feedback_);
  position_ = 0;
}

void TDiamond::Substitute(int round, const TDiamondBlock& in, TDiamondBlock& out) const {
  const auto& boxes = boxes_[round];
  for (size_t i = 0; i < kDiamondBlockSize; ++i)
    out[i] = boxes[i][in[i]];
}

void TDiamond::Permute(const TDiamondBlock& in, TDiamondBlock& out) {
  for (size_t i = 0; i < kDiamondBlockSize; ++i) {
    uint8_t value = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      value |= uint8_t(in[(i + bit) % kDiamondBlockSize] & (1u << bit));
    out[i] = value;
  }
}

void TDiamond::EncryptBlock(const TDiamondBlock& in, TDiamondBlock& out) const {
  TDiamondBlock permuted;
  // The first round only substitutes; each later round permutes and then substitutes.
  Substitute(0, in, out);
  for (int round = 1; round < kDiamondRounds; ++round) {
    Permute(out, permuted);
    Substitute(round, permuted, out);
  }
  WipeObject(permuted);
}

void TDiamond::InitKeystream(const TDiamondBlock& block) {
  EncryptBlock(block, keystream_);
  position_ = 0;
}

void TDiamond::Advance() {
  // Each full block refreshes the keystream from the plaintext bytes collected in feedback_.
  if (++position_ == int32_t(kDiamondBlockSize)) InitKeystream(feedback_);
}

void TDiamond::EncryptBuffer(size_t length, uint8_t* buffer) {
  for (size_t i = 0; i < length; ++i) {
    // The plaintext is stored before the XOR here and after it in DecryptBuffer, so both
    // directions feed back the same bytes and stay in step.
    feedback_[position_] = buffer[i];
    buffer[i] ^= keystream_[position_];
    Advance();
  }
}

void TDiamond::DecryptBuffer(size_t length, uint8_t* buffer) {
  for (size_t i = 0; i < length; ++i) {
    buffer[i] ^= keystream_[position_];
    feedback_[position_] = buffer[i];
    Advance();
  }
}

TDiamondEncryptionStream::TDiamondEncryptionStream(platform::TStream& destination,
                                                   std::string_view key)
    : destination_(destination) {
  cipher_.SetKey(key);
}

TDiamondEncryptionStream::~TDiamondEncryptionStream() {
  WipeObject(pending_);
}

int64_t TDiamondEncryptionStream::Read(void*, int64_t) {
  throw EDiamondEncryptionError("Can not read from an encryption stream");
}

int64_t TDiamondEncryptionStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // accepted_ counts every byte given, padding excluded; Seek answers with it.
  accepted_ += int32_t(count);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  std::vector<uint8_t> run;
  run.reserve(size_t(pendingCount_ + left));
  run.assign(pending_.begin(), pending_.begin() + pendingCount_);
  run.insert(run.end(), bytes, bytes + left);
  // Only whole blocks are encrypted now; the tail waits in pending_. Example with 16-byte blocks:
  // 5 pending plus 30 new gives 35, so 32 are written and 3 are kept.
  const size_t whole = run.size() / kDiamondBlockSize * kDiamondBlockSize;
  pendingCount_ = run.size() - whole;
  std::copy(run.begin() + whole, run.end(), pending_.begin());
  cipher_.EncryptBuffer(whole, run.data());
  destination_.WriteBuffer(run.data(), int64_t(whole));
  explicit_bzero(run.data(), run.size());
  return count;
}

int64_t TDiamondEncryptionStream::Seek(int64_t offset, SeekOrigin origin) {
  // Only seeks that ask for the current position succeed.
  if ((origin == SeekOrigin::Current && offset == 0) ||
      (origin == SeekOrigin::Beginning && offset == accepted_))
    return accepted_;
  throw EDiamondEncryptionError("Can not seek in an encryption stream");
}

void TDiamondEncryptionStream::Flush() {
  // The tail is padded with zeros to a whole block, so the output is always a multiple of the
  // block size; Write after Flush starts a new block behind the padding.
  if (pendingCount_ == 0) return;
  std::fill(pending_.begin() + pendingCount_, pending_.end(), 0);
  cipher_.EncryptBuffer(kDiamondBlockSize, pending_.data());
  pendingCount_ = 0;
  destination_.WriteBuffer(pending_.data(), kDiamondBlockSize);
  WipeObject(pending_);
}

TDiamondDecryptionStream::TDiamondDecryptionStream(platform::TStream& source, std::string_view key)
    : source_(source) {
  cipher_.SetKey(key);
}

TDiamondDecryptionStream::~TDiamondDecryptionStream() {
  WipeObject(held_);
}

// Serves held bytes first, then reads the source in multiples of 16 up to kDecryptChunk, decrypts
// everything read and holds what was not asked for. Example: asking 10 with nothing held reads 16,
// gives 10 and holds 6.
int64_t TDiamondDecryptionStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const size_t fromHeld = size_t(std::min<int64_t>(count, int64_t(heldCount_)));
  std::copy(held_.begin(), held_.begin() + fromHeld, out);
  std::copy(held_.begin() + fromHeld, held_.begin() + heldCount_, held_.begin());
  heldCount_ -= fromHeld;
  int64_t done = int64_t(fromHeld);
  std::vector<uint8_t> chunk;
  while (done < count) {
    const int64_t left = count - done;
    const int64_t want = std::min<int64_t>((left + 15) / 16 * 16, kDecryptChunk);
    chunk.resize(size_t(want));
    const int64_t got = source_.Read(chunk.data(), want);
    // At the source's end the read returns fewer bytes than asked.
    if (got <= 0) break;
    cipher_.DecryptBuffer(size_t(got), chunk.data());
    const int64_t give = std::min(got, left);
    std::copy(chunk.begin(), chunk.begin() + give, out + done);
    done += give;
    // Only the last read can give more than was asked, and by less than a group.
    heldCount_ = size_t(got - give);
    std::copy(chunk.begin() + give, chunk.begin() + got, held_.begin());
  }
  if (!chunk.empty()) explicit_bzero(chunk.data(), chunk.size());
  delivered_ += int32_t(done);
  return done;
}

int64_t TDiamondDecryptionStream::Write(const void*, int64_t) {
  throw EDiamondDecryptionError("Can not write to a decryption stream");
}

int64_t TDiamondDecryptionStream::Seek(int64_t offset, SeekOrigin origin) {
  if ((origin == SeekOrigin::Beginning && offset == delivered_) ||
      (origin == SeekOrigin::Current && offset == 0))
    return delivered_;
  // The end is taken as the bytes delivered plus those the source still holds.
  if (origin == SeekOrigin::End && offset == 0)
    return delivered_ + source_.Size() - source_.Position();
  throw EDiamondDecryptionError("Illegal seek in decryption stream");
}

}  // namespace zelvix::netdata
