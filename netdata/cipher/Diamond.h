// The Diamond cipher: a key-dependent 16-byte block cipher of 10 rounds, used
// as a byte-wise stream whose keystream after the first block is the
// encryption of the previous 16 plaintext bytes (so a stream decrypts only
// from its start). Archives scramble an entry by passing its zlib stream
// through TDiamondEncryptionStream.
//
// An empty key means the default key: the registry value kDiamondKeyValue
// under HKEY_CURRENT_USER kDiamondKeyRegKey when it is set and non-empty,
// else kBuiltInDiamondKey. Every program reads and writes scrambled entries
// with that default, so an installation that changes it must change it for
// all of them; the built-in value keeps existing archives readable.
//
// Key material (the key, the boxes, both blocks) is wiped with explicit_bzero
// when a cipher is wiped or destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/stream/Stream.h"

namespace zelvix::netdata {

inline constexpr size_t kDiamondBlockSize = 16;
inline constexpr int kDiamondRounds = 10;
inline constexpr std::string_view kBuiltInDiamondKey = "Z";
inline constexpr std::string_view kDiamondKeyRegKey = "\\Software\\Tolvane\\Zelvix";
inline constexpr std::string_view kDiamondKeyValue = "DiamondKey";

class EDiamondEncryptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EDiamondDecryptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key an empty key stands for (the setting, else the built-in key).
std::string DiamondDefaultKey();

using TDiamondBlock = std::array<uint8_t, kDiamondBlockSize>;

class TDiamond {
 public:
  TDiamond() = default;
  ~TDiamond() { Wipe(); }
  TDiamond(const TDiamond&) = delete;
  TDiamond& operator=(const TDiamond&) = delete;

  // The key schedule; ends with the keystream at the encryption of a zero
  // block, position 0.
  void SetKey(std::string_view text);
  const std::string& Key() const { return key_; }
  void Wipe();

  void Substitute(int round, const TDiamondBlock& in, TDiamondBlock& out) const;
  static void Permute(const TDiamondBlock& in, TDiamondBlock& out);
  void EncryptBlock(const TDiamondBlock& in, TDiamondBlock& out) const;
  void InitKeystream(const TDiamondBlock& block);
  void EncryptBuffer(size_t length, uint8_t* buffer);
  void DecryptBuffer(size_t length, uint8_t* buffer);

  // Box [round][position], a permutation of 0..255.
  const std::array<uint8_t, 256>& Box(int round, int position) const {
    return boxes_[round][position];
  }

 private:
  void Advance();

  std::string key_;
  std::array<std::array<std::array<uint8_t, 256>, kDiamondBlockSize>, kDiamondRounds> boxes_{};
  TDiamondBlock keystream_{};
  TDiamondBlock feedback_{};
  int32_t position_ = 0;
};

// Write-only: whole 16-byte groups go to the destination as they fill; Flush
// writes the last partial group filled up with zero bytes, so the destination
// always holds a multiple of 16 bytes. Flush is an explicit step: the
// destructor only wipes the key, and pending bytes never flushed are dropped.
class TDiamondEncryptionStream : public platform::TStream {
 public:
  TDiamondEncryptionStream(platform::TStream& destination, std::string_view key);
  ~TDiamondEncryptionStream() override;

  int64_t Read(void* buffer, int64_t count) override;  // raises
  int64_t Write(const void* buffer, int64_t count) override;
  // Only to the current position (offset 0 from it, or the accepted count from
  // the beginning); the accepted count.
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;
  void Flush();

 private:
  TDiamond cipher_;
  platform::TStream& destination_;
  int32_t accepted_ = 0;
  TDiamondBlock pending_{};
  size_t pendingCount_ = 0;
};

// Read-only: delivers the decrypted bytes of the source from its position on;
// the zero fill of the last group comes out as plaintext.
class TDiamondDecryptionStream : public platform::TStream {
 public:
  TDiamondDecryptionStream(platform::TStream& source, std::string_view key);
  ~TDiamondDecryptionStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises
  // The delivered count (offset 0 from the current position, or the delivered
  // count from the beginning), or the delivered count plus what the source
  // still holds (offset 0 from the end).
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;

 private:
  TDiamond cipher_;
  platform::TStream& source_;
  int32_t delivered_ = 0;
  TDiamondBlock held_{};
  size_t heldCount_ = 0;
};

}  // namespace zelvix::netdata
