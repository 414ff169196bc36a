/*
 * Checks a downloaded updater and writes it over the installed one. InstallUpdater requires
 * kHttpOk and a complete body within kMaxUpdaterBytes. When the first word is the archive magic,
 * it unpacks the body through the caller's extract callback. When a checksum is given, it compares
 * the SHA-256 of the result with it. Only then does it write the file atomically and make it
 * executable. Every failure is logged and returns false, and the old updater stays in place.
 */
#include "autoupdate/UpdaterInstall.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <exception>

#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::autoupdate {

namespace {

constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kExecuteBits = S_IXUSR | S_IXGRP | S_IXOTH;

// The little-endian word at offset, or 0 when the body is shorter.
uint32_t WordAt(std::string_view body, size_t offset) {
  // Example: bytes 01 02 03 04 at offset read as 0x04030201; the loop runs from offset+3 down to
  // offset, shifting in each lower byte in turn.
  if (body.size() < offset + 4) return 0;
  uint32_t word = 0;
  for (size_t i = offset + 4; i-- > offset;)
    word = (word << 8) | static_cast<unsigned char>(body[i]);
  return word;
}

bool IsArchive(std::string_view body) {
  return WordAt(body, 0) == kUpdaterArchiveMagic;
}

// The first entry's header follows the archive's magic.
bool HasEntrySignature(std::string_view archive) {
  // A body with the archive magic but without this signature at offset 4 is refused before extract
  // is called.
  return WordAt(archive, 4) == kUpdaterEntrySignature;
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Hashing failure gives an empty string; otherwise the digest comes out as lowercase hex, two
  // digits per byte, 64 for SHA-256.
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

bool InstallUpdater(const TUpdaterDownload& download, const std::string& updaterPath,
                    const std::optional<std::string>& sha256, const TArchiveExtract& extract,
                    const TUpdateLog& log, const TUpdateLog& forcedLog) {
  auto say = [&](const std::string& text) {
    if (log) log(text);
  };
  try {
    say("Auto-Updater requires an update");
    if (download.status != kHttpOk) {
      say("Updater download failed with status " + std::to_string(download.status));
      return false;
    }
    // The size cap is checked on the raw body here and again after extraction, since an archive
    // can inflate beyond it.
    if (!download.complete || download.body.empty() || download.body.size() > kMaxUpdaterBytes) {
      say("Did not get enough bytes to update auto updater");
      return false;
    }
    say("Sufficient bytes transferred");

    std::string updater;
    if (IsArchive(download.body)) {
      say("Auto-Updater stored as archive");
      if (!HasEntrySignature(download.body)) {
        say("File signature not found in archive");
        return false;
      }
      std::optional<std::string> extracted;
      try {
        // Without an extract callback extracted stays empty, which fails below as a decompression
        // error.
        if (extract) extracted = extract(download.body);
      } catch (const std::exception& error) {
        say(std::string("Exception during updater extraction: ") + error.what());
        return false;
      }
      if (!extracted || extracted->empty() || extracted->size() > kMaxUpdaterBytes) {
        say("There was an error decompressing the archive");
        return false;
      }
      say("Archive file was decompressed succesfully");
      updater = std::move(*extracted);
    } else {
      updater = download.body;
    }

    // The expected checksum is trimmed and compared without regard to case, so an uppercase or
    // space-padded value in the definition still matches.
    if (sha256 && !platform::AnsiSameText(Sha256Hex(updater), platform::TrimView(*sha256))) {
      say("Auto-Updater checksum does not match; the old updater stays");
      return false;
    }

    // The file is replaced only after every check has passed.
    platform::AtomicWriteFile(updaterPath, updater, kExecutableMode);
    // A replaced file keeps the old one's mode; the updater must run whatever
    // that mode was.
    if (const auto mode = platform::GetFileMode(updaterPath);
        mode && (*mode & kExecuteBits) != kExecuteBits) {
      // Example: an old file at 0644 becomes 0755; masking with 07777 keeps only the permission,
      // set-id and sticky bits of the stored mode.
      chmod(platform::ToOsPath(updaterPath).c_str(), (*mode | kExecuteBits) & 07777);
    }
    // When forcedLog is given, it records the activation in place of the ordinary log.
    if (forcedLog) {
      forcedLog("Activated new version of auto updater");
    } else {
      say("Activated new version of auto updater");
    }
    return true;
  } catch (const std::exception& error) {
    say(std::string("Auto-Updater Update Exception: ") + error.what());
    return false;
  }
}

}  // namespace zelvix::autoupdate
