// The process's proxy settings for HTTP and FTP: from the switch /PROXY when
// the program was given one, else read once from the user's Internet
// Settings in the registry. Loopback destinations never go through a proxy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::common {

class TFTPControl;
class THTTPControl;

// Kinds of proxy.
constexpr int32_t kProxyNone = -1;
constexpr int32_t kProxyTunnel = 0;       // HTTP: from /PROXY; FTP: "ftp=" entry (user@host log-in)
constexpr int32_t kProxyAbsoluteURI = 1;  // HTTP: from the Internet Settings
constexpr int32_t kProxyAllProtocols = 4;  // FTP: one proxy for all, or /PROXY (plain log-in)

constexpr size_t kMaxProxyHost = 127;

class TInternetConnection {
 public:
  // Both kinds kProxyNone; nothing read.
  TInternetConnection() = default;

  // Applies /PROXY:host[:port] (or /PROXY=...) from arguments (element 0 is
  // the program); true when it was given, and the settings are then locked.
  bool ApplyProxySwitch(const std::vector<std::string>& arguments);
  // Reads HKEY_CURRENT_USER "...\Internet Settings" (ProxyEnable,
  // ProxyServer); nothing when locked. Never throws.
  void ReadIESettings();
  // The ProxyServer value: "host[:port]" for every protocol, or entries
  // "http=host:port;ftp=host:port" (blanks or ";" between them).
  void ApplyProxyServerLine(std::string line);

  int32_t HTTPProxyKind() const { return httpKind_; }
  const std::string& GetHTTPProxyHost() const { return httpHost_; }
  int32_t HTTPProxyPort() const { return httpPort_; }
  int32_t FTPProxyKind() const { return ftpKind_; }
  const std::string& GetFTPProxyHost() const { return ftpHost_; }
  int32_t FTPProxyPort() const { return ftpPort_; }
  bool Locked() const { return locked_; }

  void SetHTTPProxyHost(std::string_view host) { httpHost_ = host.substr(0, kMaxProxyHost); }
  void SetFTPProxyHost(std::string_view host) { ftpHost_ = host.substr(0, kMaxProxyHost); }
  void SetHTTPProxyKind(int32_t kind) {
    if (!locked_) httpKind_ = kind;
  }
  void SetHTTPProxyPort(int32_t port) {
    if (!locked_) httpPort_ = port;
  }
  void SetFTPProxyKind(int32_t kind) {
    if (!locked_) ftpKind_ = kind;
  }
  void SetFTPProxyPort(int32_t port) {
    if (!locked_) ftpPort_ = port;
  }

  // Controls set up with these settings: the firewall mode or proxy mode is
  // the kind, the proxy the host and port, unless targetHost is one that
  // never goes through a proxy.
  std::unique_ptr<TFTPControl> CreateFTPControl(std::string_view targetHost = {}) const;
  std::unique_ptr<THTTPControl> CreateHTTPControl(std::string_view targetHost = {}) const;

  // True when a connection to host goes through no proxy whatever the
  // settings: 127.0.0.0/8, ::1 and "localhost".
  static bool BypassesProxy(std::string_view host);

 private:
  int32_t httpKind_ = kProxyNone;
  std::string httpHost_;
  int32_t httpPort_ = 0;
  int32_t ftpKind_ = kProxyNone;
  std::string ftpHost_;
  int32_t ftpPort_ = 0;
  bool locked_ = false;
};

// The process's settings, made on first use from the process's arguments
// and the registry.
TInternetConnection& InternetConnection();

// Cuts a proxy entry "[scheme://]host[:port][/]" into host (up to the first
// ":") and port: defaultPort when none is given or the rest is no number,
// and *portUnderstood false in the latter case. False when the host is empty
// or the port lies outside 1-65535.
bool SplitProxyEntry(std::string_view entry, int32_t defaultPort, std::string& host, int32_t& port,
                     bool* portUnderstood = nullptr);

}  // namespace zelvix::common
