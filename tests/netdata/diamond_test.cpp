/*
 * Tests the Diamond block cipher and its two stream wrappers. Encryption pads the last 16-byte
 * group with zeros, its ciphertext is fixed by known vectors and does not depend on how the writes
 * are split, and decryption works for reads of any size. TDiamond itself is checked for
 * permutation boxes, for the empty key falling back to the default taken from the registry
 * setting, and for Wipe. The streams refuse the wrong direction and any seek other than to their
 * current position.
 */
#include "netdata/cipher/Diamond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

#include "platform/registry/Registry.h"
#include "support/TempDir.h"

namespace zelvix::netdata {
namespace {

using platform::SeekOrigin;
using platform::TMemoryStream;

// Byte i is i × 7 + 3 modulo 256; because 7 is odd, the values run through all 256 before
// repeating.
std::string Plaintext(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i)
    text[i] = char(i * 7 + 3);
  return text;
}

// Writes plain in pieces of step bytes, the last possibly shorter; Flush is needed so the partial
// last group is padded and written.
std::string Encrypt(std::string_view plain, std::string_view key, size_t step) {
  TMemoryStream sink;
  TDiamondEncryptionStream stream(sink, key);
  for (size_t at = 0; at < plain.size(); at += step)
    stream.WriteBuffer(plain.data() + at, int64_t(std::min(step, plain.size() - at)));
  stream.Flush();
  return sink.Bytes();
}

// The registry in a folder of the test's own, so the key setting is known.
class DiamondTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // As in the archive tests, dir_ is built first so registry_ can take its path, and the key
  // setting starts absent.
  testing::ScopedEnv registry_{"ZELVIX_REGISTRY", dir_.path()};
};

TEST_F(DiamondTest, CiphertextDoesNotDependOnHowTheBytesArrive) {
  const std::string plain = Plaintext(1000);
  const std::string whole = Encrypt(plain, "key", plain.size());
  // 1000 bytes fill 62 groups and 8 bytes of a 63rd, padded to 63 × 16 = 1008.
  EXPECT_EQ(whole.size(), 1008u);
  EXPECT_NE(whole.substr(0, plain.size()), plain);
  // The steps fall below, at and above the 16-byte group size, so groups are assembled from
  // several writes or cut across them.
  for (size_t step : {1, 5, 15, 16, 17, 300}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Encrypt(plain, "key", step), whole);
  }
  EXPECT_NE(Encrypt(plain, "other", 1000), whole);
}

std::string Hex(std::string_view bytes) {
  std::string text;
  // digits holds the two hex digits plus the terminating null that snprintf writes.
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    text += digits;
  }
  return text;
}

// Scrambled entries written elsewhere must still read: the key schedule and the
// block function are fixed by these bytes.
TEST_F(DiamondTest, KeepsTheCiphertextOfKnownKeys) {
  // 25 bytes pad to 32, giving 64 hex digits; the second key is longer than one group and holds a
  // byte above 0x7F.
  EXPECT_EQ(Hex(Encrypt("The quick brown fox jumps", "key", 25)),
            "F7F0AF9A7DDA478F812EA75F63C4493F9C5604B8880AC7F3EE313C2ACB17C13A");
  EXPECT_EQ(Hex(Encrypt("The quick brown fox jumps", "a much longer key \xFF", 25)),
            "0D003248DC72C9863171F5770BF4FE23289B061A18B76D7AC7926BA5D45A6E51");
}

TEST_F(DiamondTest, FillsTheLastGroupWithZeros) {
  EXPECT_EQ(Encrypt("", "k", 1).size(), 0u);
  // 17 bytes need a second group, so the ciphertext is 32 bytes.
  const std::string cipher = Encrypt(Plaintext(17), "k", 17);
  ASSERT_EQ(cipher.size(), 32u);
  TMemoryStream source(cipher);
  TDiamondDecryptionStream stream(source, "k");
  std::string plain(17, '\0');
  stream.ReadBuffer(plain.data(), 17);
  EXPECT_EQ(plain, Plaintext(17));
  std::string fill(20, 'x');
  // The stream does not know the original length: after the 17 bytes, the read of 20 yields the 15
  // zero bytes that filled the last group, then stops at the end of the source.
  EXPECT_EQ(stream.Read(fill.data(), 20), 15);
  EXPECT_EQ(fill.substr(0, 15), std::string(15, '\0'));
}

TEST_F(DiamondTest, DecryptsInReadsOfAnySize) {
  const std::string plain = Plaintext(333);
  const std::string cipher = Encrypt(plain, "secret", 333);
  // Read sizes fall below, at and above the group size; each read asks for no more than the
  // plaintext left, so the padding is never read.
  for (int64_t step : {1, 7, 16, 40, 500}) {
    SCOPED_TRACE(step);
    TMemoryStream source(cipher);
    TDiamondDecryptionStream stream(source, "secret");
    std::string got;
    std::string chunk(size_t(step), '\0');
    while (got.size() < plain.size()) {
      const int64_t n = stream.Read(chunk.data(), std::min<int64_t>(step, 333 - got.size()));
      ASSERT_GT(n, 0);
      got.append(chunk.data(), size_t(n));
    }
    EXPECT_EQ(got, plain);
  }
}

TEST_F(DiamondTest, EveryBoxIsAPermutation) {
  for (std::string_view key : {"", "a", "a much longer key with \xFF bytes"}) {
    SCOPED_TRACE(key);
    TDiamond cipher;
    cipher.SetKey(key);
    // Sorting each box and comparing it with 0 to 255 proves that every value appears once, for
    // each round, each byte position and each key tried, the empty key included.
    for (int round = 0; round < kDiamondRounds; ++round)
      for (int position = 0; position < int(kDiamondBlockSize); ++position) {
        auto box = cipher.Box(round, position);
        std::sort(box.begin(), box.end());
        std::array<uint8_t, 256> identity;
        std::iota(identity.begin(), identity.end(), 0);
        ASSERT_EQ(box, identity) << round << "/" << position;
      }
  }
}

TEST_F(DiamondTest, EmptyKeyIsTheDefaultKeyFromTheSetting) {
  TDiamond empty;
  // With no registry setting, the empty key resolves to kBuiltInDiamondKey and gives the same
  // boxes.
  empty.SetKey("");
  TDiamond builtIn;
  builtIn.SetKey(kBuiltInDiamondKey);
  EXPECT_EQ(empty.Key(), kBuiltInDiamondKey);
  EXPECT_EQ(empty.Box(9, 15), builtIn.Box(9, 15));
  EXPECT_EQ(empty.Box(0, 0), builtIn.Box(0, 0));

  platform::TRegistry registry;
  // Writing a setting changes the default that the empty key uses; writing an empty string falls
  // back to the built-in key again.
  ASSERT_TRUE(registry.OpenKey(kDiamondKeyRegKey, true));
  registry.WriteString(kDiamondKeyValue, "site key");
  EXPECT_EQ(DiamondDefaultKey(), "site key");
  EXPECT_EQ(Encrypt("abc", "", 3), Encrypt("abc", "site key", 3));
  registry.WriteString(kDiamondKeyValue, "");
  EXPECT_EQ(DiamondDefaultKey(), kBuiltInDiamondKey);
}

TEST_F(DiamondTest, WipeClearsTheKeyMaterial) {
  TDiamond cipher;
  cipher.SetKey("secret");
  // After Wipe the key is empty and every box is all zeros.
  cipher.Wipe();
  EXPECT_EQ(cipher.Key(), "");
  EXPECT_EQ(cipher.Box(3, 4), (std::array<uint8_t, 256>{}));
}

TEST_F(DiamondTest, StreamsRefuseTheWrongDirectionAndSeeksAway) {
  TMemoryStream sink;
  TDiamondEncryptionStream encrypt(sink, "k");
  char byte = 0;
  // The encryption stream only writes; Read throws EDiamondEncryptionError.
  EXPECT_THROW(encrypt.Read(&byte, 1), EDiamondEncryptionError);
  encrypt.WriteBuffer("abc", 3);
  // Seek serves only as a position query: seeking to the current position reports the bytes
  // written, 3, and seeking anywhere else throws.
  EXPECT_EQ(encrypt.Seek(0, SeekOrigin::Current), 3);
  EXPECT_EQ(encrypt.Seek(3, SeekOrigin::Beginning), 3);
  EXPECT_THROW(encrypt.Seek(0, SeekOrigin::Beginning), EDiamondEncryptionError);

  TMemoryStream source(Encrypt("abcdef", "k", 6));
  TDiamondDecryptionStream decrypt(source, "k");
  // The decryption stream only reads; after one byte its position is 1, counted in plaintext
  // bytes.
  EXPECT_THROW(decrypt.Write("x", 1), EDiamondDecryptionError);
  decrypt.ReadBuffer(&byte, 1);
  EXPECT_EQ(decrypt.Seek(0, SeekOrigin::Current), 1);
  EXPECT_EQ(decrypt.Seek(1, SeekOrigin::Beginning), 1);
  // The whole 16-byte group was read from the source: nothing is left there.
  EXPECT_EQ(decrypt.Seek(0, SeekOrigin::End), 1);
  EXPECT_THROW(decrypt.Seek(0, SeekOrigin::Beginning), EDiamondDecryptionError);
}

}  // namespace
}  // namespace zelvix::netdata
