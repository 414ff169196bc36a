// Programs that start when the user logs on: an entry "<name>.desktop" in
// the desktop's autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart), which starts the program by its full path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvix::platform {

// The autostart folder, ending with "/"; empty when neither
// $XDG_CONFIG_HOME nor $HOME names one.
std::string AutostartFolder();

// Writes (replaces) the entry that starts programPath, an absolute path.
// Throws EPathError for a name or path that an entry cannot carry (a
// relative path, a control character, a name with a separator) and when
// the file cannot be written.
void WriteAutostartEntry(std::string_view name, std::string_view programPath);
// Removes the entry; true when none is left.
bool RemoveAutostartEntry(std::string_view name);
// The program that the entry starts; nullopt when there is no entry.
std::optional<std::string> AutostartEntryProgram(std::string_view name);

}  // namespace zelvix::platform
