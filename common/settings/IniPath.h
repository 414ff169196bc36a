// Where the settings files live, the viewer's working folders and the optional
// branding library.
//
// All three programs find the settings folder through GetIniPath and so agree
// on one folder. Folders returned here end with a separator; paths use "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvix::common {

// A start-up step on the file system that the program cannot go on without.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// HKEY_CURRENT_USER keys and the value that remembers a migrated folder.
inline constexpr std::string_view kZelvixRegKey = "\\Software\\Tolvane\\Zelvix";
inline constexpr std::string_view kBrandingRegKey = "\\Software\\Tolvane";
inline constexpr std::string_view kIniPathValue = "IniPath";

// The folder beside the program that settings files migrate into.
inline constexpr std::string_view kIniFilesFolder = "IniFiles/";
inline constexpr std::string_view kSettingsFilePattern = "zelvix*.ini";
inline constexpr std::string_view kDefaultBrandingIniFile = "qrx.ini";
inline constexpr std::string_view kBrandingPathsSection = "Paths";
inline constexpr std::string_view kBrandingDLLsKey = "DLLs";

// The one export of the branding library that the system queries.
inline constexpr std::string_view kGetIniFileExport = "GetINIFile";
// Every export of the branding library has this form: it receives a buffer
// preset with the caller's default text, the buffer's size and an index, and
// may replace the text with its own zero-terminated text:
//   extern "C" void Export(char* buffer, int32_t size, int32_t index);
using OEMStringExport = void (*)(char* buffer, int32_t size, int32_t index);
inline constexpr size_t kOEMBufferSize = 2048;

inline constexpr std::string_view kSystemMessageName = "QRXSystemMessage";

// The update servers' host names are deployment values: the maker's, and the
// sister company's chosen by the switch JTQ. A deployment sets them in these
// environment variables ("host" or "host:port"), read at every call; the
// placeholders, which resolve nowhere, stand in while they are unset.
inline constexpr const char* kMakerUpdateHostVariable = "ZELVIX_UPDATE_HOST";
inline constexpr const char* kSisterUpdateHostVariable = "ZELVIX_UPDATE_HOST_JTQ";
inline constexpr std::string_view kMakerUpdateHost = "update.maker.invalid";
inline constexpr std::string_view kSisterUpdateHost = "update.sister.invalid";

// The settings folder, ending with a separator: the folder remembered in
// IniPath; else "IniFiles/" beside the program once the "zelvix*.ini" files of
// the Windows folder were copied there (then remembered); else the Windows
// folder. Never throws.
std::string GetIniPath();

// The host of the update server for the auto-updater: the deployment's
// setting, else the placeholder.
std::string GetUpdateHost();

// The viewer's start-up: creates the working folders, makes "Pages" the
// current folder (EInOutError when that fails), reads the folder of optional
// libraries from the branding settings file and registers the system message.
void InitProgramPaths();

// The full path of the settings file fileName: in the folder remembered in
// IniPath under key (kBrandingRegKey when empty), else beside the program, and
// migrated into "IniFiles/" with the other "*.ini" files of its folder on first
// use. Never throws.
std::string LocateIniFile(std::string_view fileName, std::string_view key = {});
// The branding settings file: the name the branding library gives, else
// "qrx.ini", located by LocateIniFile.
std::string GetIniFileName();

// Loads the branding library ("OEM.so" beside the program) once per process,
// unless the switch NOOEM is given. It stays loaded until the process ends.
void LoadOEMLibrary();
// The text that the branding library's export exportName gives for index in a
// buffer preset with def (cut to kOEMBufferSize - 1 characters); def when there
// is no library or no such export.
std::string OEMString(int32_t index, std::string_view exportName, std::string_view def);

// Process-wide values set by InitProgramPaths: the folder of optional
// libraries (ending with a separator; empty before start-up) and the number of
// the system message (0 before start-up).
std::string OptionalLibraryFolder();
uint32_t SystemMessage();

// Test hook: unloads the branding library so the next use tries again with
// the program folder and switches in force then. Not for use by the product.
void ResetOEMLibraryForTesting();

}  // namespace zelvix::common
