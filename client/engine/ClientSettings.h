// What the client reads from the settings files and the registry, and the
// few keys it writes back: the installation id and password, the listing
// folder, the update interval, and the request options of the main form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvix::client {

inline constexpr std::string_view kClientIniFile = "zelvix.ini";
inline constexpr std::string_view kClientRegKey = "\\Software\\Tolvane\\ZelvixClient";
inline constexpr std::string_view kRunRegKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValueName = "Zelvix";

// The result of one settings load.
struct TClientSettings {
  int32_t UserId = 0;  // above 0 when known
  std::string UserIdText;
  std::string Password;
  // [Database] Path as stored, with a trailing "\" unless empty; this is
  // the text that [Client] Path of every settings file repeats.
  std::string ListingPath;
  // The folder that ListingPath names, ending with "/": relative names
  // resolve against the program folder, and an empty Path is the program
  // folder itself (the viewer starts the client from another folder).
  std::string ListingFolder;
  double FullInterval = 11;  // hours
};

// The installation id from a settings text: a positive 32-bit decimal
// integer, else 0 (no id).
int32_t ParseUserId(std::string_view text);

// Reads "zelvix.ini" of iniFolder (ending with a separator). programFolder is
// where relative listing folders resolve. Never throws.
TClientSettings ReadClientSettings(std::string_view iniFolder, std::string_view programFolder);

// Writes [Client] key = value into every "zelvix*.ini" of iniFolder whose
// value differs (compared with case); a file that already holds it keeps its
// bytes. Returns how many files were written.
int PublishClientPath(std::string_view iniFolder, std::string_view key, std::string_view value);

// The request options of the main form, kept in the registry.
struct TClientOptions {
  bool GetNotes = false;
  bool ShortNotes = false;
  bool GMT = true;
  bool Compress = true;
  int Days = 7;
  bool operator==(const TClientOptions&) const = default;
};
inline constexpr int kMinDays = 2;
inline constexpr int kMaxDays = 14;

// The options stored under the client key (absent values read as the
// defaults); nullopt when the key is missing.
std::optional<TClientOptions> LoadClientOptions();
// Writes Notes, Days, GMT and Compress, creating the key.
void SaveClientOptions(const TClientOptions& options);

// The deadline of every request, in seconds: the client key's value
// "RequestDeadline", kept between kMinRequestDeadlineSeconds and
// kMaxRequestDeadlineSeconds; kDefaultRequestDeadlineSeconds without one.
int32_t LoadRequestDeadlineSeconds();

// The Run value that starts the client at log-on, and beside it the
// desktop's autostart entry of the same name, which is what starts it here.
// Registered when either is there; SetAutoLoad writes or removes both and
// throws when the entry cannot be written.
bool AutoLoadRegistered();
void SetAutoLoad(bool on, std::string_view programPath);

// The default update server: the deployment's host (the sister company's
// with the switch JTQ). One deployment setting stands for the ten numbered
// hosts, so no user id, valid or not, picks among them.
std::string DefaultUpdateServer();

}  // namespace zelvix::client
