// The rules of the auto-updater that need no network: reading an update
// definition file, judging its offer against the running version, the
// addresses sent to the update server and the argument vector the outside
// updater program is started with.
//
// A definition file is plain text in sections: "[global]" and "[<id>]" (names
// compared without regard to case) are read, every other section skipped;
// inside them "key=value" lines, the key trimmed and compared without regard
// to case, the value kept as it stands. A later line wins, in whichever of the
// read sections it stands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::autoupdate {

inline constexpr std::string_view kGlobalSection = "global";
inline constexpr std::string_view kUrlKey = "url";
inline constexpr std::string_view kVersionKey = "version";
// Optional: the SHA-256 of the offered file in hexadecimal, checked before a
// downloaded updater is installed.
inline constexpr std::string_view kSha256Key = "sha256";
inline constexpr std::string_view kDefinitionExtension = ".txt";
// A definition file is a few lines; anything larger is not one.
inline constexpr size_t kMaxDefinitionBytes = 64 * 1024;

struct TUpdateDefinition {
  std::optional<std::string> url;      // address of the new version
  std::optional<std::string> version;  // its version text
  std::optional<std::string> sha256;   // its checksum, as written
};

// What a check found: the update address (empty for no update) and the
// checksum that the definition gives for the offered file.
struct TUpdateOffer {
  std::string address;
  std::optional<std::string> sha256;
};

// Receives each line with whether it stands in a read section.
using TDefinitionLineLog = std::function<void(bool inSection, std::string_view line)>;
// Receives one log line.
using TUpdateLog = std::function<void(std::string_view text)>;

// Lines end in CR LF, LF or CR. id names the caller's own section; an empty
// id reads [global] alone.
TUpdateDefinition ParseUpdateDefinition(std::string_view text, std::string_view id,
                                        const TDefinitionLineLog& logLine = {});

// Whether an address may reach the updater: http or https, a host, and no
// blank or control character (which would let the server's text pass as
// switches of their own).
bool IsAcceptableUpdateUrl(std::string_view url);

// base + "?id=" + id + "&curver=" + version, both values percent-encoded so
// that they cannot add parameters of their own.
std::string UpdateQueryUrl(std::string_view base, std::string_view id,
                           std::string_view currentVersion);

// The update address that a definition offers to a program at currentVersion,
// or empty when there is no update: no url, no version, a url that is not
// acceptable, or a version that is not newer (unless force, the FORCEUPD
// switch, takes any offer). Says why through log.
std::string JudgeUpdateDefinition(const TUpdateDefinition& definition, std::string_view id,
                                  std::string_view currentVersion, bool force,
                                  const TUpdateLog& log);

// The switches that steer a check: NOUPD or NOAUTOUPDATE turn it off,
// FORCEUPD takes any offer.
struct TUpdateSwitches {
  bool noUpdate = false;
  bool force = false;
};
// Read from arguments (element 0 the program), or from this process's own.
TUpdateSwitches ReadUpdateSwitches(const std::vector<std::string>& arguments);
TUpdateSwitches ReadUpdateSwitches();

// Fetches url into body; false when the transfer failed or came short. A body
// read so far counts even then.
using TDefinitionFetch = std::function<bool(const std::string& url, std::string& body)>;

// The whole check of one definition: nothing at all with noUpdate; else the
// version of programFile (this module's own for an empty name, "0.0.0.0" for
// a missing file), the definition fetched from definitionUrl with id and that
// version, read and judged. Never throws.
TUpdateOffer CheckDefinition(std::string_view definitionUrl, std::string_view programFile,
                             std::string_view id, const TUpdateSwitches& switches,
                             const TDefinitionFetch& fetch, const TUpdateLog& log);

// The updater's own definition: the program's definition address up to its
// last "/", then the updater name and ".txt"; nothing for an address without
// a "/".
std::optional<std::string> UpdaterDefinitionUrl(std::string_view definitionUrl,
                                                std::string_view updaterName);

// Descriptor numbers of the six events, as the updater finds them open.
struct TUpdaterEvents {
  int pre = -1;
  int post = -1;
  int boot = -1;
  int na = -1;
  int err = -1;
  int exit = -1;
};

struct TUpdaterLaunch {
  std::string updaterPath;
  int processId = 0;
  TUpdaterEvents events;
  std::string updateAddress;  // as JudgeUpdateDefinition gives it
  std::string targetFolder;
  bool debug = false;  // this process logs
};

// The updater's arguments, one switch each, the updater path first:
// /PROC /PRE /POST /BOOT /NA /ERR /EXIT, /URL, /DEST and /DEBUG when logging.
// Throws std::invalid_argument for an address that is not acceptable.
std::vector<std::string> UpdaterArguments(const TUpdaterLaunch& launch);

}  // namespace zelvix::autoupdate
