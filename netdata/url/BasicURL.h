// URL toolbox: plain functions that cut a URL into its parts, the query-value
// and Base64 encoders, the dotted-quad test, the "App Paths" reader, and
// TBasicURL, which splits, rebuilds and resolves a URL.
//
// Every function takes 8-bit text and returns a new string. The plain
// functions never fail: a URL they cannot cut gives the empty text, "/" or the
// caller's default. TBasicURL raises EURLError for a URL it cannot split or
// build (no "scheme://", a bad port, too long).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/net/URLText.h"

namespace zelvix::netdata {

class EURLError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One cap for every URL and every part of one, in place of fixed buffers.
constexpr size_t kMaxURLLength = 8192;

// The scheme codes that callers compare with (the platform cracker's values).
constexpr int32_t kSchemeUnknown = -1;
constexpr int32_t kSchemeFTP = 1;
constexpr int32_t kSchemeHTTP = 3;
constexpr int32_t kSchemeHTTPS = 4;
constexpr int32_t kSchemeFile = 5;
constexpr int32_t kSchemeMailto = 7;

// The plain text functions, offered here with the URL record.
using common::DefaultPortOf;
using common::EncodeBase64;
using common::EncodeURLParam;
using common::ExtractURLHost;
using common::ExtractURLPassword;
using common::ExtractURLPath;
using common::ExtractURLPort;
using common::ExtractURLScheme;
using common::ExtractURLServer;
using common::ExtractURLUser;
using common::IsIPAddress;

// The default value of HKEY_LOCAL_MACHINE "App Paths\" + ExeName, with
// environment variables expanded for REG_EXPAND_SZ and double quotes removed;
// Default when the key is missing.
std::string GetAppPath(std::string_view ExeName, std::string_view Default);

class TBasicURL {
 public:
  TBasicURL() = default;
  explicit TBasicURL(std::string_view text) { SetURL(text); }

  // Stores text and splits it when it differs from the URL text.
  void SetURL(std::string_view Text);
  // Rebuilds first when a part was set since the last build.
  const std::string& GetURL();
  void CrackURL();
  void BuildURL();
  // Applies a redirect target by RFC 3986: absolute, "//host", absolute or
  // relative path, query only, fragment only. When scheme, host or port
  // changes, user and password are dropped.
  void Resolve(std::string_view Reference);
  // Takes over Other's non-empty scheme, host, credentials (together), path
  // and extra info; the port is not taken over.
  void MergeParts(const TBasicURL& Other);

  void SetScheme(std::string_view value);
  void SetHostName(std::string_view value);
  void SetUserName(std::string_view value);
  void SetPassword(std::string_view value);
  void SetURLPath(std::string_view value);
  void SetExtraInfo(std::string_view value);
  // 0 means the scheme's default; anything outside 0-65535 raises.
  void SetPort(int32_t value);

  int32_t Port() const { return port_; }
  // Port(), or the scheme's default when that is 0.
  int32_t EffectivePort() const;
  const std::string& HostName() const { return hostName_; }
  const std::string& UserName() const { return userName_; }
  const std::string& URLPath() const { return urlPath_; }
  const std::string& Scheme() const { return scheme_; }
  const std::string& ExtraInfo() const { return extraInfo_; }
  const std::string& Password() const { return password_; }
  int32_t SchemeNumber() const { return schemeNumber_; }
  bool IsChanged() const { return changed_; }
  // Path and query as a request sends them: never the fragment, "/" for an
  // empty path.
  std::string RequestTarget() const;

 private:
  void Changed() { changed_ = true; }

  std::string urlText_;
  int32_t port_ = 0;
  std::string hostName_;
  std::string userName_;
  std::string urlPath_;
  std::string scheme_;
  std::string extraInfo_;
  std::string password_;
  int32_t schemeNumber_ = 0;
  bool changed_ = false;
};

}  // namespace zelvix::netdata
