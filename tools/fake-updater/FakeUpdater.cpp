// A stand-in for the outside updater program. Started as <folder>/qrx_auto
// (or any name), it
//   - writes <its path>.record: one "arg=" line per argument (its path
//     first), "cwd=" with its working folder and one "fd=" line per open
//     descriptor, written to a temporary name and renamed, so that a reader
//     sees all of it or nothing;
//   - then reads <its path>.scenario, whose first word names one of its
//     event switches (PRE, POST, BOOT, NA, ERR, EXIT), and sets that event
//     by writing to the eventfd of the number the switch gives.
// It does nothing else: no download, no install.
#include <dirent.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::set<int> OpenDescriptors() {
  std::set<int> descriptors;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return descriptors;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) descriptors.insert(fd);
  }
  closedir(folder);
  return descriptors;
}

std::string WorkingFolder() {
  std::vector<char> buffer(4096);
  return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// The value of "/NAME=value" among the arguments; empty when absent.
std::string SwitchValue(const std::vector<std::string>& arguments, const std::string& name) {
  const std::string prefix = "/" + name + "=";
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].compare(0, prefix.size(), prefix) == 0)
      return arguments[i].substr(prefix.size());
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before anything of ours is opened.
  const std::set<int> descriptors = OpenDescriptors();
  const std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.empty()) return 2;
  const std::string self = arguments[0];

  std::ostringstream record;
  for (const std::string& argument : arguments)
    record << "arg=" << argument << "\n";
  record << "cwd=" << WorkingFolder() << "\n";
  for (const int fd : descriptors)
    record << "fd=" << fd << "\n";
  const std::string recordPath = self + ".record";
  {
    std::ofstream out(recordPath + ".tmp", std::ios::binary | std::ios::trunc);
    out << record.str();
    if (!out.flush()) return 3;
  }
  if (std::rename((recordPath + ".tmp").c_str(), recordPath.c_str()) != 0) return 3;

  std::ifstream scenarioFile(self + ".scenario");
  std::string eventName;
  scenarioFile >> eventName;
  if (eventName.empty()) return 0;
  const std::string number = SwitchValue(arguments, eventName);
  if (number.empty()) return 4;
  const uint64_t one = 1;
  return write(std::atoi(number.c_str()), &one, sizeof one) == sizeof one ? 0 : 5;
}
