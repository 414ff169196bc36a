// The program's arguments, command lines split by the Windows rules, module
// paths and thread ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::platform {

// The process's arguments as ANSI texts, from /proc/self/cmdline (so a loaded
// library sees its host's arguments too); element 0 is the program. A copy:
// the test hook may replace the list while another thread reads it.
std::vector<std::string> ProgramArguments();
int ParamCount();                 // arguments after the program
std::string ParamStr(int index);  // empty when out of range
// Test hook: replaces the arguments seen by ProgramArguments (element 0 is the
// program); an empty list goes back to the real arguments. Not for use by the
// product.
void SetProgramArgumentsForTesting(std::vector<std::string> arguments);

// A command-line text split as the Windows start-up code splits it: blanks
// and tabs separate, double quotes group, 2n backslashes before a quote give n
// backslashes and a quote that groups, 2n+1 give n backslashes and a quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// The inverse: each argument quoted only when it needs it.
std::string JoinCommandLine(const std::vector<std::string>& arguments);
// The whole command line of this process (its host's, for a library).
std::string HostCommandLine();

// Full path of the running program file.
std::string ProgramPath();
// Full path of the file (program or shared library) that holds address.
std::string ModulePath(const void* address);

// The calling thread's id as the system reports it in logs.
uint32_t CurrentThreadId();

}  // namespace zelvix::platform
