// Command lines: any text splits, and the arguments joined again split into
// the same arguments; any list of arguments (the input cut at NUL bytes, as
// the kernel keeps them) joins into a line that splits back into it.

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/process/Process.h"

namespace {

using zelvix::platform::JoinCommandLine;
using zelvix::platform::SplitCommandLine;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  const std::vector<std::string> split = SplitCommandLine(input);
  FUZZ_CHECK(SplitCommandLine(JoinCommandLine(split)) == split);

  std::vector<std::string> arguments;
  zelvix::fuzz::InputParts parts(input);
  while (!parts.AtEnd())
    arguments.emplace_back(parts.Until('\0'));
  FUZZ_CHECK(SplitCommandLine(JoinCommandLine(arguments)) == arguments);
  return 0;
}
