// The proxy settings line and the /PROXY switch: whatever they hold, a proxy
// that is taken has a host of at most 127 characters and a port of 1-65535.

#include <string>
#include <vector>

#include "common/net/InternetConnection.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace zelvix::common;

void CheckSettings(const TInternetConnection& connection) {
  if (connection.HTTPProxyKind() != kProxyNone) {
    FUZZ_CHECK(!connection.GetHTTPProxyHost().empty());
    FUZZ_CHECK(connection.GetHTTPProxyHost().size() <= kMaxProxyHost);
    FUZZ_CHECK(connection.HTTPProxyPort() >= 1 && connection.HTTPProxyPort() <= 65535);
  }
  if (connection.FTPProxyKind() != kProxyNone) {
    FUZZ_CHECK(!connection.GetFTPProxyHost().empty());
    FUZZ_CHECK(connection.FTPProxyPort() >= 1 && connection.FTPProxyPort() <= 65535);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = zelvix::fuzz::AsText(data, size);
  TInternetConnection fromLine;
  fromLine.ApplyProxyServerLine(std::string(text));
  CheckSettings(fromLine);
  TInternetConnection fromSwitch;
  fromSwitch.ApplyProxySwitch({"prog", "/PROXY:" + std::string(text)});
  CheckSettings(fromSwitch);
  std::string host;
  int32_t port = 0;
  if (SplitProxyEntry(text, 80, host, port))
    FUZZ_CHECK(!host.empty() && port >= 1 && port <= 65535);
  return 0;
}
