// One table of settings-file cases (case, quotes, empty values, writes,
// delete, erase, missing files, non-numeric integers, over-long values) that
// every reader and writer of the settings files must pass alike: the profile
// functions, which the viewer and the client use, and the applet's settings
// file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zelvix::testing {

// One way of reading and writing a settings file, each operation with the
// results of the profile functions: a read gives the value or the default, a
// change gives false when it was refused or could not be saved.
struct ProfileAccess {
  std::function<std::string(std::string_view section, std::string_view key, std::string_view def,
                            const std::string& file)>
      readString;
  std::function<int(std::string_view section, std::string_view key, int def,
                    const std::string& file)>
      readInteger;
  std::function<bool(std::string_view section, std::string_view key, std::string_view value,
                     const std::string& file)>
      writeString;
  std::function<bool(std::string_view section, std::string_view key, const std::string& file)>
      deleteKey;
  std::function<bool(std::string_view section, const std::string& file)> eraseSection;
};

// Runs every case of the table through access, each on a file of its own in a
// temporary folder, and checks the result and the file left behind.
void ExpectProfileConformance(const ProfileAccess& access);

}  // namespace zelvix::testing
