// The control-panel host: owns the QApplication, loads an applet library by
// path and drives it through its CPlApplet export.
//
//   cplhost [--list] [--open N] [--params TEXT] [LIBRARY] [/SWITCH ...]
//
// Without a library, "ZelvixCfg.so" beside the host. --list prints each item
// as "N: name" and its information text indented below it; --open N opens
// item N; --params TEXT starts item N (0 unless --open says) with the text.
// Switches such as /DEBUG are left for the applet, which reads them from the
// host's command line.
#include <dlfcn.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "applet/module/CplApplet.h"
#include "platform/text/AnsiQt.h"

namespace {

using namespace zelvix::applet;

int Usage() {
  std::fprintf(stderr, "usage: cplhost [--list] [--open N] [--params TEXT] [LIBRARY]\n");
  return 2;
}

std::string DefaultLibrary(const char* argv0) {
  std::string folder = zelvix::platform::OsPathFromQt(QCoreApplication::applicationDirPath());
  if (folder.empty()) {
    folder = argv0;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  }
  return folder + "/ZelvixCfg.so";
}

// A switch for the applet ("/DEBUG", "/NAME=value") rather than the absolute
// path of a library, which has a further slash before any value.
bool IsSwitch(const std::string& arg) {
  if (!arg.starts_with("/") || arg.find(".so") != std::string::npos) return false;
  const std::string name = arg.substr(0, arg.find_first_of(":="));
  return name.find('/', 1) == std::string::npos;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  bool list = false;
  std::optional<int> open;
  std::optional<std::string> params;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--open" && i + 1 < argc) {
      char* end = nullptr;
      const long item = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || item < 0 || item > 1000) return Usage();
      open = static_cast<int>(item);
    } else if (arg == "--params" && i + 1 < argc) {
      params = argv[++i];
    } else if (arg.starts_with("--")) {
      return Usage();
    } else if (!IsSwitch(arg)) {
      library = arg;
    }
  }
  if (!list && !open && !params) return Usage();
  if (library.empty()) library = DefaultLibrary(argv[0]);
  // Named without its suffix, as the programs name their libraries.
  if (!library.ends_with(".so") && !FileExists(library) && FileExists(library + ".so"))
    library += ".so";

  // The library stays mapped after dlclose: its process-wide log is never
  // freed, by design, and must stay reachable until the process ends.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    std::fprintf(stderr, "cplhost: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  auto applet = reinterpret_cast<CplAppletProc>(dlsym(handle, kCplAppletExport));
  if (!applet) {
    std::fprintf(stderr, "cplhost: %s has no %s\n", library.c_str(), kCplAppletExport);
    dlclose(handle);
    return 1;
  }
  if (applet(nullptr, CPL_INIT, 0, 0) == 0) {
    std::fprintf(stderr, "cplhost: %s refused to start\n", library.c_str());
    dlclose(handle);
    return 1;
  }
  const int count = applet(nullptr, CPL_GETCOUNT, 0, 0);
  int status = 0;
  std::vector<TNewCplInfo> items(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i)
    applet(nullptr, CPL_NEWINQUIRE, i, reinterpret_cast<intptr_t>(&items[i]));
  if (list) {
    for (int i = 0; i < count; ++i) {
      std::printf("%d: %s\n   %s\n", i, items[i].name, items[i].info);
    }
  }
  const int item = open.value_or(0);
  if ((open || params) && (item >= count)) {
    std::fprintf(stderr, "cplhost: no item %d\n", item);
    status = 1;
  } else if (params) {
    if (applet(nullptr, CPL_STARTWPARMS, item, reinterpret_cast<intptr_t>(params->c_str())) == 0) {
      status = 1;
    }
  } else if (open) {
    if (applet(nullptr, CPL_DBLCLK, item, items[item].data) != 0) status = 1;
  }
  for (int i = 0; i < count; ++i)
    applet(nullptr, CPL_STOP, i, items[i].data);
  applet(nullptr, CPL_EXIT, 0, 0);
  std::fflush(stdout);
  dlclose(handle);
  return status;
}
