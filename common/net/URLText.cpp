#include "common/net/URLText.h"

#include <arpa/inet.h>

namespace zelvix::common {
namespace {

constexpr int32_t kMaxPort = 65535;

// Only ASCII letters are folded, so the result does not depend on the locale.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool URLSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

size_t URLAfterSchemeSlashes(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2) return std::string_view::npos;
  if (url.substr(colon + 1, 2) != "//") return std::string_view::npos;
  return colon + 3;
}

size_t URLAuthorityEnd(std::string_view url, size_t start) {
  size_t end = url.find_first_of("/\\?#", start);
  return end == std::string_view::npos ? url.size() : end;
}

int32_t ParseURLPort(std::string_view text) {
  // At most five digits, so value stays below 100000 and the int32 cannot overflow; "65536" and
  // "0" still give -1 below.
  if (text.empty() || text.size() > 5) return -1;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return (value >= 1 && value <= kMaxPort) ? value : -1;
}

int32_t DefaultPortOf(std::string_view scheme) {
  if (URLSameText(scheme, "http")) return 80;
  if (URLSameText(scheme, "https")) return 443;
  if (URLSameText(scheme, "ftp")) return 21;
  if (URLSameText(scheme, "mailto")) return 25;
  return 0;
}

std::string ExtractURLScheme(std::string_view URL) {
  size_t colon = URL.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  return std::string(URL.substr(0, colon));
}

std::string ExtractURLServer(std::string_view URL) {
  size_t start = URLAfterSchemeSlashes(URL);
  if (start == std::string_view::npos) return {};
  std::string server(URL.substr(start, URLAuthorityEnd(URL, start) - start));
  // Without an "@" the port is cut here; with one it stays, and ExtractURLHost and ExtractURLPort
  // cut it later.
  if (server.find('@') == std::string::npos) server = server.substr(0, server.find(':'));
  return server;
}

std::string ExtractURLHost(std::string_view URL, std::string_view Default) {
  std::string host = ExtractURLServer(URL);
  size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  if (host.empty()) host = Default;
  return host.substr(0, host.find(':'));
}

int32_t ExtractURLPort(std::string_view URL, int32_t Default) {
  // Only the schemes the update client and the URL stream know have a port
  // of their own here; "https" callers name theirs.
  if (Default == 0) {
    const std::string scheme = ExtractURLScheme(URL);
    Default = URLSameText(scheme, "ftp")      ? 21
              : URLSameText(scheme, "http")   ? 80
              : URLSameText(scheme, "mailto") ? 25
                                              : 0;
  }
  size_t start = URLAfterSchemeSlashes(URL);
  if (start == std::string_view::npos) return Default;
  std::string_view authority = URL.substr(start, URLAuthorityEnd(URL, start) - start);
  size_t at = authority.rfind('@');
  // Splitting at the last "@" keeps a colon in the user information from being read as the port.
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  size_t colon = authority.find(':');
  if (colon == std::string_view::npos) return Default;
  // A port of 0 is a number like any other and is given as it stands.
  const std::string_view text = authority.substr(colon + 1);
  if (text == "0") return 0;
  int32_t port = ParseURLPort(text);
  return port < 0 ? Default : port;
}

std::string ExtractURLPath(std::string_view URL) {
  size_t start = URLAfterSchemeSlashes(URL);
  if (start == std::string_view::npos) return std::string(URL);
  size_t sep = URL.find_first_of("/\\?#", start);
  if (sep == std::string_view::npos) return "/";
  std::string path(URL.substr(sep));
  if (path[0] == '?' || path[0] == '#') return "/" + path;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string ExtractURLUser(std::string_view URL, std::string_view Default) {
  std::string server = ExtractURLServer(URL);
  size_t at = server.rfind('@');
  if (at == std::string::npos) return std::string(Default);
  std::string user = server.substr(0, at);
  user = user.substr(0, user.find(':'));
  return user.empty() ? std::string(Default) : user;
}

std::string ExtractURLPassword(std::string_view URL, std::string_view Default) {
  std::string server = ExtractURLServer(URL);
  size_t at = server.rfind('@');
  if (at == std::string::npos) return std::string(Default);
  std::string info = server.substr(0, at);
  size_t colon = info.find(':');
  if (colon == std::string::npos || colon + 1 == info.size()) return std::string(Default);
  return info.substr(colon + 1);
}

std::string EncodeURLParam(std::string_view Text) {
  static const char kHex[] = "0123456789ABCDEF";
  // The marks the update server reads as separators or escapes; every other
  // byte, the apostrophe, ";" and 128-255 included, goes as it is (the
  // request line's own encoding deals with what may not stand there).
  static constexpr std::string_view kEscaped = "\"#$%&+/=^";
  std::string out;
  out.reserve(Text.size());
  for (char ch : Text) {
    // Read unsigned so that bytes 128-255 are not below 32 and are left as they are.
    const unsigned char c = static_cast<unsigned char>(ch);
    // Example: "a b&c" becomes "a+b%26c".
    if (c == ' ') {
      out += '+';
    } else if (c < 32 || kEscaped.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string EncodeRequestTarget(std::string_view Target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Target.size());
  for (char c : Target) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Example: "/a b" becomes "/a%20b", while "%41" stays as it is and is not encoded twice.
    const bool plain = byte > ' ' && byte < 0x7F &&
                       std::string_view("<>\"\\^`{|}").find(c) == std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string EncodeBase64(std::string_view Text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four output characters for each started group of three bytes, which is the exact length with
  // padding.
  out.reserve((Text.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= Text.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(Text[i])) << 16 | uint32_t(uint8_t(Text[i + 1])) << 8 |
                 uint8_t(Text[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = Text.size() - i;
  // Example: "M" gives "TQ==", "Ma" gives "TWE=" and "Man" gives "TWFu".
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(Text[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(Text[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool IsIPAddress(std::string_view Text) {
  if (Text.empty() || Text.size() > 15) return false;
  // The copy gives inet_pton the terminating NUL that a string_view need not have.
  std::string copy(Text);
  in_addr address{};
  return inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

}  // namespace zelvix::common
