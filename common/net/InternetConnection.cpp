/*
 * Holds the proxy settings for a process. InternetConnection() builds one static instance that
 * first takes a PROXY command-line switch and reads the registry Internet Settings only when no
 * switch was given. locked_, set by the switch, keeps later setting reads from overriding it.
 * CreateFTPControl and CreateHTTPControl hand the stored kind and host:port to each new control
 * unless the target host is loopback. Log passes every text through RedactSecrets first.
 */
#include "common/net/InternetConnection.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/log/Debug.h"
#include "common/net/FTPControl.h"
#include "common/net/SocketControl.h"
#include "common/params/Params.h"
#include "common/utils/RegUtils.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {
namespace {

constexpr std::string_view kInternetSettingsKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void Log(const std::string& text) {
  Debug().Log(RedactSecrets(text));
}

}  // namespace

bool SplitProxyEntry(std::string_view entry, int32_t defaultPort, std::string& host, int32_t& port,
                     bool* portUnderstood) {
  if (portUnderstood) *portUnderstood = true;
  std::string_view text = platform::TrimView(entry);
  // Settings written by other tools often carry the scheme: "http://gw:3128".
  size_t scheme = text.find("://");
  if (scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  size_t colon = text.find(':');
  host = std::string(text.substr(0, colon));
  port = defaultPort;
  if (colon != std::string_view::npos) {
    std::string_view portText = text.substr(colon + 1);
    const bool number =
        !portText.empty() && portText.size() <= 5 &&
        std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A port that is no number ("user:pw@gw:8080" gives host "user" and the
    // port "pw@gw:8080") leaves the default port: the entry is used as read,
    // so that a configured proxy is never bypassed.
    if (number)
      port = std::stoi(std::string(portText));
    else if (!portText.empty() && portUnderstood)
      *portUnderstood = false;
  }
  return !host.empty() && port >= 1 && port <= 65535;
}

bool TInternetConnection::BypassesProxy(std::string_view host) {
  if (platform::AnsiSameText(host, "localhost") || host == "::1" || host == "[::1]") return true;
  in_addr address{};
  std::string copy(host);
  return inet_pton(AF_INET, copy.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Returns true whenever the switch is present, even when it is invalid, so the caller skips the
// registry. An invalid switch locks the settings without setting a proxy.
bool TInternetConnection::ApplyProxySwitch(const std::vector<std::string>& arguments) {
  std::string value = GetSwitchValue("PROXY", "", arguments);
  if (value.empty()) return false;
  std::string host;
  int32_t port = 80;
  bool understood = true;
  if (!SplitProxyEntry(value, 80, host, port, &understood)) {
    // A wrong switch is reported, and no proxy is used rather than a broken one.
    Log("Proxy switch ignored: " + value);
    locked_ = true;
    return true;
  }
  // One host serves both protocols: tunnelling for HTTP, all protocols for FTP.
  httpKind_ = kProxyTunnel;
  SetHTTPProxyHost(host);
  httpPort_ = port;
  ftpKind_ = kProxyAllProtocols;
  SetFTPProxyHost(host);
  ftpPort_ = port;
  locked_ = true;
  if (!understood)
    Log("Proxy switch not understood, read as " + host + ":" + std::to_string(port) + ": " + value);
  Log("Proxy from the command line: " + host + ":" + std::to_string(port));
  return true;
}

void TInternetConnection::ApplyProxyServerLine(std::string line) {
  if (locked_) return;
  // Turns "http=a:1;ftp=b:2" into blank-separated entries for GetParamDef. A line without '=' is
  // one proxy for both protocols.
  std::replace(line.begin(), line.end(), ';', ' ');
  bool perProtocol = line.find('=') != std::string::npos;
  std::string httpEntry = perProtocol ? GetParamDef(line, "http", "") : line;
  std::string host;
  int32_t port = 0;
  bool understood = true;
  const auto notUnderstood = [&](std::string_view what, const std::string& entry) {
    if (!understood)
      Log(std::string(what) + " entry not understood, read as " + host + ":" +
          std::to_string(port) + ": " + entry);
  };
  if (!platform::TrimView(httpEntry).empty()) {
    if (SplitProxyEntry(httpEntry, 80, host, port, &understood)) {
      notUnderstood("HTTP Proxy", httpEntry);
      httpKind_ = kProxyAbsoluteURI;
      SetHTTPProxyHost(host);
      httpPort_ = port;
      Log("HTTP Proxy: " + httpHost_ + ":" + std::to_string(port));
    } else {
      Log("HTTP Proxy entry is not valid: " + httpEntry);
    }
  }
  std::string ftpEntry = perProtocol ? GetParamDef(line, "ftp", "") : line;
  if (!platform::TrimView(ftpEntry).empty()) {
    if (SplitProxyEntry(ftpEntry, 21, host, port, &understood)) {
      notUnderstood("FTP Proxy", ftpEntry);
      // A per-protocol FTP entry tunnels; a shared entry proxies all protocols.
      ftpKind_ = perProtocol ? kProxyTunnel : kProxyAllProtocols;
      SetFTPProxyHost(host);
      ftpPort_ = port;
      Log("FTP Proxy: " + ftpHost_ + ":" + std::to_string(port));
    } else {
      Log("FTP Proxy entry is not valid: " + ftpEntry);
    }
  }
}

void TInternetConnection::ReadIESettings() {
  if (locked_) return;
  // Errors from the registry are logged, not passed on, so proxy setup never stops the caller.
  try {
    Log("Setting Internet Connection to: IE");
    platform::TRegistry reg(platform::RegRoot::CurrentUser);
    if (!reg.OpenKeyReadOnly(kInternetSettingsKey)) {
      Log("Could not open registry key");
    } else {
      Log("Reading Registry Values");
      if (ReadRegInteger(reg, "ProxyEnable", 0) == 0) {
        Log("Proxy Server is not Enabled");
      } else if (!reg.ValueExists("ProxyServer")) {
        Log("No Proxy Server Line");
      } else {
        std::string line = reg.ReadString("ProxyServer");
        Log("Proxy Server Line: " + line);
        ApplyProxyServerLine(line);
      }
    }
  } catch (const std::exception& error) {
    Log(std::string("Exception: ") + error.what());
  }
  Log("Done Setting Internet Connection to IE");
}

std::unique_ptr<TFTPControl> TInternetConnection::CreateFTPControl(
    std::string_view targetHost) const {
  auto control = std::make_unique<TFTPControl>();
  // FirewallMode takes ftpKind_ as it is.
  if (ftpKind_ != kProxyNone && !BypassesProxy(targetHost)) {
    control->FirewallMode = ftpKind_;
    control->Proxy = ftpHost_ + ":" + std::to_string(ftpPort_);
  }
  return control;
}

std::unique_ptr<THTTPControl> TInternetConnection::CreateHTTPControl(
    std::string_view targetHost) const {
  auto control = std::make_unique<THTTPControl>();
  if (httpKind_ != kProxyNone && !BypassesProxy(targetHost)) {
    control->ProxyMode = httpKind_;
    control->Proxy = httpHost_ + ":" + std::to_string(httpPort_);
  }
  return control;
}

TInternetConnection& InternetConnection() {
  // A function-local static is built once, on first call. The arguments include index 0.
  static TInternetConnection connection = [] {
    TInternetConnection made;
    std::vector<std::string> arguments;
    for (int i = 0; i <= platform::ParamCount(); ++i)
      arguments.push_back(platform::ParamStr(i));
    if (!made.ApplyProxySwitch(arguments)) made.ReadIESettings();
    return made;
  }();
  return connection;
}

}  // namespace zelvix::common
