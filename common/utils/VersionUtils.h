// The four-part versions of the running module and of program files, as
// texts that NaturalCompare orders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvix::common {

// The version of the file that holds this code: the shared library when the
// code runs inside one, else the program. false when that file carries none.
bool GetOwnVersion(uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build);
// "major.minor.release.build", or empty when there is no version.
std::string GetOwnVersionText();
// The file's version joined by ".", "0.0.0.0" when it has none; with withDate
// and a readable file time, followed by its local last-write time as
// " yyyy/mm/dd hh:nn:ss". Never throws.
std::string GetFileVersionText(std::string_view fileName, bool withDate = false);

}  // namespace zelvix::common
