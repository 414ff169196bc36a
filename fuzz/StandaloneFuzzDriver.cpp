// Runs a fuzz target where libFuzzer is not at hand (g++ builds, CI): first
// every file of the folders and files named on the command line, then a
// bounded number of inputs made from them by random mutation or at random.
// The random source has a fixed seed, so every run feeds the same inputs and a
// failure in CI repeats on any machine.
//
// It takes the libFuzzer options that ctest passes to both kinds of build:
//   -runs=N            generated inputs after the files (default 4000)
//   -seed=N            seed of the generator (default 1)
//   -max_len=N         longest generated input (default 4096)
//   -max_total_time=N  stop generating after N seconds (default 20)
//   -timeout=N         an input that runs longer than N seconds is a hang
//   -artifact_prefix=P where the input that failed is written
// A failing input is written to <prefix>crash-<target> (timeout-<target> for a
// hang) and shown on stderr; "fuzz_<target> -runs=0 <file>" replays it.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Present only in sanitizer builds: called when a sanitizer ends the process.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

struct Options {
  uint64_t runs = 4000;
  uint64_t seed = 1;
  size_t maxLength = 4096;
  unsigned maxSeconds = 20;
  unsigned timeoutSeconds = 10;
  std::string artifactPrefix;
  std::vector<std::string> paths;
};

// The input being run, for the handlers that report a failure. The paths are
// made before any input runs, since the handlers may not allocate.
const std::string* currentInput = nullptr;
uint64_t currentIndex = 0;
std::string crashPath;
std::string timeoutPath;
volatile sig_atomic_t reported = 0;

void WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

void WriteText(int fd, const char* text) {
  WriteAll(fd, text, std::strlen(text));
}

void WriteNumber(int fd, uint64_t value) {
  char digits[24];
  size_t length = 0;
  do {
    digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  WriteAll(fd, digits + sizeof digits - length, length);
}

// The start of the input as a C string literal, for logs that keep no files.
void WriteEscaped(int fd, const std::string& input) {
  constexpr size_t kShownBytes = 256;
  static const char kHex[] = "0123456789abcdef";
  WriteText(fd, "\"");
  for (size_t i = 0; i < input.size() && i < kShownBytes; ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      WriteAll(fd, reinterpret_cast<const char*>(&c), 1);
    } else {
      const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      WriteAll(fd, escaped, sizeof escaped);
    }
  }
  WriteText(fd, input.size() > kShownBytes ? "\"..." : "\"");
}

void ReportCurrentInput(const std::string& path, const char* what) {
  if (reported || currentInput == nullptr) return;
  reported = 1;
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file >= 0) {
    WriteAll(file, currentInput->data(), currentInput->size());
    ::close(file);
  }
  WriteText(STDERR_FILENO, "\n==== ");
  WriteText(STDERR_FILENO, what);
  WriteText(STDERR_FILENO, " on input #");
  WriteNumber(STDERR_FILENO, currentIndex);
  WriteText(STDERR_FILENO, " (");
  WriteNumber(STDERR_FILENO, currentInput->size());
  WriteText(STDERR_FILENO, " bytes), written to ");
  WriteText(STDERR_FILENO, path.c_str());
  WriteText(STDERR_FILENO, "\n==== ");
  WriteEscaped(STDERR_FILENO, *currentInput);
  WriteText(STDERR_FILENO, "\n");
}

void OnSanitizerDeath() {
  ReportCurrentInput(crashPath, "failure");
}

void OnFatalSignal(int number) {
  ReportCurrentInput(crashPath, "crash");
  ::signal(number, SIG_DFL);
  ::raise(number);
}

void OnAlarm(int) {
  ReportCurrentInput(timeoutPath, "timeout");
  ::_exit(70);
}

void InstallHandlers(unsigned timeoutSeconds) {
  // Under a sanitizer, faults are left to its report (which names the fault
  // and where it happened); its death callback keeps the input.
  const bool sanitizer = __sanitizer_set_death_callback != nullptr;
  if (sanitizer) __sanitizer_set_death_callback(OnSanitizerDeath);
  for (int number : {SIGABRT, SIGILL, SIGTRAP})
    ::signal(number, OnFatalSignal);
  if (!sanitizer) {
    for (int number : {SIGFPE, SIGSEGV, SIGBUS})
      ::signal(number, OnFatalSignal);
  }
  if (timeoutSeconds > 0) ::signal(SIGALRM, OnAlarm);
}

bool ParseNumberOption(std::string_view argument, std::string_view name, uint64_t& value) {
  if (argument.substr(0, name.size()) != name) return false;
  value = std::strtoull(std::string(argument.substr(name.size())).c_str(), nullptr, 10);
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    uint64_t number = 0;
    if (ParseNumberOption(argument, "-runs=", number)) {
      options.runs = number;
    } else if (ParseNumberOption(argument, "-seed=", number)) {
      options.seed = number;
    } else if (ParseNumberOption(argument, "-max_len=", number)) {
      options.maxLength = static_cast<size_t>(std::max<uint64_t>(number, 1));
    } else if (ParseNumberOption(argument, "-max_total_time=", number)) {
      options.maxSeconds = static_cast<unsigned>(number);
    } else if (ParseNumberOption(argument, "-timeout=", number)) {
      options.timeoutSeconds = static_cast<unsigned>(number);
    } else if (argument.substr(0, 17) == "-artifact_prefix=") {
      options.artifactPrefix = argument.substr(17);
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "ignoring unknown option %s\n", argv[i]);
    } else {
      options.paths.emplace_back(argument);
    }
  }
  return options;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The files of a folder (sorted, so that the order is the same everywhere), or
// the file itself.
bool CollectInputs(const std::string& path, std::vector<std::string>& inputs) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  std::vector<std::string> files;
  if (S_ISDIR(info.st_mode)) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return false;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string file = path + "/" + entry->d_name;
      if (entry->d_name[0] != '.' && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        files.push_back(file);
    }
    ::closedir(folder);
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  for (const std::string& file : files) {
    std::string bytes;
    if (!ReadFile(file, bytes)) return false;
    inputs.push_back(std::move(bytes));
  }
  return true;
}

// Mutations of the kinds that find faults in text and binary decoders:
// flipped and replaced bytes, the separators and quotes of the formats,
// boundary numbers, cut, doubled and spliced pieces.
class Mutator {
 public:
  Mutator(uint64_t seed, size_t maxLength, const std::vector<std::string>& corpus)
      : random_(seed), maxLength_(maxLength), corpus_(corpus) {}

  std::string Next() {
    if (corpus_.empty() || Below(8) == 0) return RandomInput();
    std::string input = corpus_[Below(corpus_.size())];
    const size_t steps = 1 + Below(6);
    for (size_t i = 0; i < steps; ++i)
      Mutate(input);
    if (input.size() > maxLength_) input.resize(maxLength_);
    return input;
  }

 private:
  size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(random_() % bound); }

  char RandomByte() { return static_cast<char>(random_() & 0xFF); }

  char SpecialByte() {
    static constexpr char kBytes[] =
        "\0\x01\x1F\x7F\x80\x81\x9D\xA0\xC3\xE2\xED\xF0\xF4\xFF "
        "\t\r\n\"'\\=[](),:;#/.<>@-+0129MJ$%";
    return kBytes[Below(sizeof kBytes - 1)];
  }

  std::string RandomInput() {
    std::string input(Below(std::min<size_t>(maxLength_, 96) + 1), '\0');
    const bool printable = Below(2) == 0;
    for (char& c : input)
      c = printable ? (Below(4) == 0 ? SpecialByte() : static_cast<char>(' ' + Below(95)))
                    : RandomByte();
    return input;
  }

  const std::string& OtherInput() { return corpus_[Below(corpus_.size())]; }

  void Mutate(std::string& input) {
    static constexpr std::string_view kNumbers[] = {
        "0",           "-1",         "1",          "255",
        "256",         "65535",      "65536",      "2147483647",
        "2147483648",  "4294967295", "4294967296", "99999999999999999999",
        "-2147483648", "9999",       "10000",      "0000",
        "24",          "60"};
    static constexpr uint64_t kWords[] = {0,          1,          0x7F,        0x80,
                                          0xFF,       0x7FFF,     0xFFFF,      0x7FFFFFFF,
                                          0x80000000, 0xFFFFFFFF, 0x100000000, ~uint64_t{0}};
    const size_t pos = Below(input.size() + 1);
    switch (Below(12)) {
      case 0:
        if (!input.empty()) input[Below(input.size())] ^= static_cast<char>(1 << Below(8));
        break;
      case 1:
        if (!input.empty()) input[Below(input.size())] = RandomByte();
        break;
      case 2:
        if (!input.empty()) input[Below(input.size())] = SpecialByte();
        break;
      case 3:
        input.insert(pos, 1 + Below(4), SpecialByte());
        break;
      case 4:
        if (!input.empty()) input.erase(Below(input.size()), 1 + Below(16));
        break;
      case 5: {
        if (input.empty()) break;
        const size_t from = Below(input.size());
        const std::string piece = input.substr(from, 1 + Below(32));
        input.insert(Below(input.size() + 1), piece);
        break;
      }
      case 6: {
        const std::string& other = OtherInput();
        input = input.substr(0, pos) + other.substr(Below(other.size() + 1));
        break;
      }
      case 7: {
        const std::string& other = OtherInput();
        input.insert(pos, other.substr(Below(other.size() + 1), 1 + Below(24)));
        break;
      }
      case 8:
        input.resize(Below(input.size() + 1));
        break;
      case 9: {
        // Long runs: the cases where a decoder's cost or an index grows with
        // the input.
        if (input.empty()) break;
        const std::string piece = input.substr(Below(input.size()), 1 + Below(8));
        for (size_t n = Below(64); n > 0 && input.size() < maxLength_; --n)
          input.insert(pos, piece);
        break;
      }
      case 10:
        input.insert(pos, kNumbers[Below(std::size(kNumbers))]);
        break;
      default: {
        // A binary field overwritten with a boundary value in either byte order.
        const uint64_t word = kWords[Below(std::size(kWords))];
        const size_t width = size_t{1} << Below(4);
        const bool bigEndian = Below(2) == 0;
        if (input.size() < width) break;
        const size_t at = Below(input.size() - width + 1);
        for (size_t i = 0; i < width; ++i)
          input[at + i] = static_cast<char>(word >> (8 * (bigEndian ? width - 1 - i : i)));
        break;
      }
    }
  }

  std::mt19937_64 random_;
  size_t maxLength_;
  const std::vector<std::string>& corpus_;
};

std::string TargetName(const char* program) {
  std::string name = program;
  name = name.substr(name.rfind('/') + 1);
  if (name.rfind("fuzz_", 0) == 0) name.erase(0, 5);
  return name;
}

void RunOne(const std::string& input, uint64_t index, unsigned timeoutSeconds) {
  currentInput = &input;
  currentIndex = index;
  if (timeoutSeconds > 0) ::alarm(timeoutSeconds);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  currentInput = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::string target = TargetName(argv[0]);
  crashPath = options.artifactPrefix + "crash-" + target;
  timeoutPath = options.artifactPrefix + "timeout-" + target;

  std::vector<std::string> corpus;
  for (const std::string& path : options.paths) {
    if (!CollectInputs(path, corpus)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
  }
  InstallHandlers(options.timeoutSeconds);

  uint64_t count = 0;
  for (const std::string& input : corpus)
    RunOne(input, count++, options.timeoutSeconds);

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(options.maxSeconds);
  Mutator mutator(options.seed, options.maxLength, corpus);
  uint64_t generated = 0;
  for (; generated < options.runs; ++generated) {
    if (options.maxSeconds > 0 && std::chrono::steady_clock::now() > deadline) {
      std::printf("%s: time limit of %u s reached\n", target.c_str(), options.maxSeconds);
      break;
    }
    const std::string input = mutator.Next();
    RunOne(input, count++, options.timeoutSeconds);
  }
  ::alarm(0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu corpus files, %llu generated inputs (seed %llu) in %.1f s\n", target.c_str(),
              corpus.size(), static_cast<unsigned long long>(generated),
              static_cast<unsigned long long>(options.seed), seconds);
  std::printf("%llu inputs, 0 crashes\n", static_cast<unsigned long long>(count));
  return 0;
}
