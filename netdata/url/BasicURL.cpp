/*
 * Splits URL text into scheme, credentials, host, port, path and the query-and-fragment tail, and
 * joins those parts back into escaped text. SetURL stores the text and CrackURL checks it and
 * fills the part fields. The setters only mark changed_, so GetURL rebuilds the text through
 * BuildURL on its next call rather than on every set. Resolve applies a redirect reference to the
 * current parts, and MergeParts copies the non-empty parts of another URL. GetAppPath is a
 * separate registry lookup that uses ExpandEnvironment.
 */
#include "netdata/url/BasicURL.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::netdata {
namespace {

constexpr std::string_view kAppPathsKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr int32_t kMaxPort = 65535;
using common::ParseURLPort;
using common::URLAfterSchemeSlashes;
using common::URLAuthorityEnd;
using common::URLSameText;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Gives the code for the five schemes listed and kSchemeUnknown for any other text; CrackURL and
// SetScheme both keep schemeNumber_ in step through it.
int32_t SchemeNumberOf(std::string_view scheme) {
  if (URLSameText(scheme, "http")) return kSchemeHTTP;
  if (URLSameText(scheme, "https")) return kSchemeHTTPS;
  if (URLSameText(scheme, "ftp")) return kSchemeFTP;
  if (URLSameText(scheme, "file")) return kSchemeFile;
  if (URLSameText(scheme, "mailto")) return kSchemeMailto;
  return kSchemeUnknown;
}

// Escapes what may not stand in a URL as it is. An existing "%XX" stays as it
// is, so that building a URL that was already escaped changes nothing.
std::string EscapeForURL(std::string_view text, std::string_view alsoEscape) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Spaces, control bytes, DEL and every byte above it, the quote and bracket characters listed
    // here and any byte of alsoEscape are written as "%XX" in upper-case hex: "a b" becomes
    // "a%20b".
    bool escape = c <= 0x20 || c >= 0x7F ||
                  std::string_view("\"<>^`{|}").find(char(c)) != std::string_view::npos ||
                  alsoEscape.find(char(c)) != std::string_view::npos;
    // A '%' stays only when two hex digits follow, whatever alsoEscape holds: "%41" is kept, while
    // "50%" and "%4z" turn their '%' into "%25".
    if (c == '%')
      escape = !(i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]));
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // Segments are kept as a stack: ".." pops the last one, and does nothing at the root; "." is
  // dropped; either one marks that the output ends in '/'. Example: "/a/b/.." leaves [a] with the
  // flag set and gives "/a/", while "/a/./c" gives "/a/c".
  std::vector<std::string_view> segments;
  bool trailingSlash = false;
  size_t pos = 0;
  // A leading '/' is skipped so that it adds no empty first segment; the result starts with '/'
  // for relative input too, and an empty path gives "/".
  if (!path.empty() && path[0] == '/') pos = 1;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view segment =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    bool last = slash == std::string_view::npos;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      trailingSlash = true;
    } else if (segment == ".") {
      trailingSlash = true;
    } else {
      segments.push_back(segment);
      trailingSlash = false;
    }
    if (last) break;
    pos = slash + 1;
  }
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    out += '/';
    out += segments[i];
  }
  if (trailingSlash || out.empty()) out += '/';
  return out;
}

// The tail starts at the first '?' or '#' and keeps that mark: "/p?q#f" gives path "/p" and extra
// "?q#f". With neither mark, extra is empty.
void SplitPathAndExtra(std::string_view text, std::string& path, std::string& extra) {
  size_t mark = text.find_first_of("?#");
  path = std::string(text.substr(0, mark));
  extra = mark == std::string_view::npos ? std::string() : std::string(text.substr(mark));
}

// Replaces each "%NAME%" pair with the environment value. An unset name or "%%" is copied as
// written, and a '%' with no partner stays in the text. Example: with A unset, "%A%b" stays
// "%A%b".
std::string ExpandEnvironment(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, open - pos);
    std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value)
      out += value;
    else
      out += text.substr(open, close - open + 1);
    pos = close + 1;
  }
  return out;
}

}  // namespace

std::string GetAppPath(std::string_view ExeName, std::string_view Default) {
  try {
    // Any std::exception raised by the registry calls gives Default.
    platform::TRegistry reg(platform::RegRoot::LocalMachine);
    if (!reg.OpenKeyReadOnly(std::string(kAppPathsKey) + std::string(ExeName)))
      return std::string(Default);
    std::string value;
    // A key that exists but has no default value gives the empty string, not Default.
    if (reg.ValueExists("")) {
      value = reg.ReadString("");
      if (reg.GetDataType("") == platform::RegDataType::ExpandString)
        value = ExpandEnvironment(value);
    }
    std::string out;
    for (char c : value)
      if (c != '"') out += c;
    return out;
  } catch (const std::exception&) {
    return std::string(Default);
  }
}

void TBasicURL::SetURL(std::string_view Text) {
  // Equal text returns without cracking again.
  if (Text == urlText_) return;
  urlText_ = Text;
  CrackURL();
}

const std::string& TBasicURL::GetURL() {
  if (changed_) BuildURL();
  return urlText_;
}

// Every check runs before any part field is written, so an EURLError leaves all part fields as
// they were.
void TBasicURL::CrackURL() {
  std::string_view url = urlText_;
  if (url.size() > kMaxURLLength)
    throw EURLError("URL is longer than " + std::to_string(kMaxURLLength) + " bytes");
  if (platform::HasControlCharacter(url)) throw EURLError("URL holds control characters");
  size_t start = URLAfterSchemeSlashes(url);
  if (start == std::string_view::npos) throw EURLError("URL has no scheme: " + urlText_);
  std::string scheme(url.substr(0, start - 3));
  for (char c : scheme)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '-' || c == '.'))
      throw EURLError("URL has an invalid scheme: " + scheme);
  size_t authorityEnd = URLAuthorityEnd(url, start);
  std::string_view authority = url.substr(start, authorityEnd - start);
  std::string user, password;
  // The last '@' ends the credentials, so "a@b@host" gives user info "a@b" and host "host"; the
  // first ':' inside the user info separates user from password.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    size_t colon = info.find(':');
    user = info.substr(0, colon);
    if (colon != std::string_view::npos) password = info.substr(colon + 1);
    authority.remove_prefix(at + 1);
  }
  int32_t port = 0;
  // The first ':' of what remains splits off the port. "host:" with nothing after it leaves port
  // 0, and a negative result from ParseURLPort means the digits were refused.
  size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    std::string_view portText = authority.substr(colon + 1);
    if (!portText.empty()) {
      port = ParseURLPort(portText);
      if (port < 0) throw EURLError("URL has an invalid port: " + std::string(portText));
    }
    authority = authority.substr(0, colon);
  }
  std::string path, extra;
  SplitPathAndExtra(url.substr(authorityEnd), path, extra);

  scheme_ = scheme;
  schemeNumber_ = SchemeNumberOf(scheme);
  hostName_ = authority;
  port_ = port;
  userName_ = user;
  password_ = password;
  urlPath_ = path;
  extraInfo_ = extra;
}

// Credentials are written only when one of them is set, and the password only when it is
// non-empty. Each part is escaped with its own extra characters, so a delimiter inside it cannot
// be misread: user "a:b" is written as "a%3Ab".
void TBasicURL::BuildURL() {
  std::string url = scheme_ + "://";
  if (!userName_.empty() || !password_.empty()) {
    url += EscapeForURL(userName_, ":@/?#");
    if (!password_.empty()) url += ":" + EscapeForURL(password_, ":@/?#");
    url += '@';
  }
  url += EscapeForURL(hostName_, "/?#@");
  if (port_ != 0 && port_ != DefaultPortOf(scheme_)) url += ":" + std::to_string(port_);
  if (!urlPath_.empty() && urlPath_[0] != '/') url += '/';
  url += EscapeForURL(urlPath_, "?#");
  url += EscapeForURL(extraInfo_, "");
  // The length check runs after the whole text is built and before it is stored, so a throw leaves
  // urlText_ and changed_ untouched.
  if (url.size() > kMaxURLLength)
    throw EURLError("URL is longer than " + std::to_string(kMaxURLLength) + " bytes");
  urlText_ = std::move(url);
  changed_ = false;
}

int32_t TBasicURL::EffectivePort() const {
  return port_ != 0 ? port_ : DefaultPortOf(scheme_);
}

// The fragment is cut at the first '#' of extra: path "/p" with extra "?q#f" gives "/p?q".
std::string TBasicURL::RequestTarget() const {
  std::string target = urlPath_.empty() ? "/" : urlPath_;
  target += extraInfo_.substr(0, extraInfo_.find('#'));
  return target;
}

void TBasicURL::Resolve(std::string_view Reference) {
  if (Reference.empty()) return;
  if (Reference.size() > kMaxURLLength) throw EURLError("Redirect target is too long");
  std::string ref(Reference);
  // A network-path reference such as "//host/x" takes the current scheme before it is parsed.
  if (ref.compare(0, 2, "//") == 0) ref = scheme_ + ":" + ref;
  if (URLAfterSchemeSlashes(ref) != std::string::npos) {
    // Parsing the target can raise EURLError; that happens before any part of this URL is changed.
    TBasicURL target(ref);
    bool sameOrigin = URLSameText(target.scheme_, scheme_) &&
                      URLSameText(target.hostName_, hostName_) &&
                      target.EffectivePort() == EffectivePort();
    SetScheme(target.scheme_);
    SetHostName(target.hostName_);
    SetPort(target.port_);
    // Credentials belong to the server they were given for: a redirect to
    // another one never carries them along.
    if (!sameOrigin || !target.userName_.empty() || !target.password_.empty()) {
      SetUserName(target.userName_);
      SetPassword(target.password_);
    }
    SetURLPath(RemoveDotSegments(target.urlPath_));
    SetExtraInfo(target.extraInfo_);
    schemeNumber_ = target.schemeNumber_;
    return;
  }
  // A reference whose first ':' comes before any '/', '?' or '#', and in which ExtractURLScheme
  // finds a scheme, has a scheme but no "://". It is refused rather than read as a relative path.
  if (ExtractURLScheme(ref).size() > 0 && ref.find(':') < ref.find_first_of("/?#"))
    throw EURLError("Redirect target is not a URL this client follows: " + ref);
  std::string path, extra;
  SplitPathAndExtra(ref, path, extra);
  if (path.empty()) {
    // Query only keeps the path; fragment only keeps the query too.
    if (!extra.empty() && extra[0] == '#')
      extra = extraInfo_.substr(0, extraInfo_.find('#')) + extra;
    SetExtraInfo(extra);
    return;
  }
  // A relative path is appended to the base path up to and including its last '/'. Base "/a/b" and
  // reference "c/../d" give "/a/c/../d", which RemoveDotSegments reduces to "/a/d".
  if (path[0] != '/') {
    std::string base = urlPath_.empty() ? "/" : urlPath_;
    path = base.substr(0, base.rfind('/') + 1) + path;
  }
  SetURLPath(RemoveDotSegments(path));
  SetExtraInfo(extra);
}

// Empty parts of Other never clear parts here. User and password are copied as a pair, so a new
// user never keeps the old password.
void TBasicURL::MergeParts(const TBasicURL& Other) {
  if (!Other.scheme_.empty()) SetScheme(Other.scheme_);
  if (!Other.hostName_.empty()) SetHostName(Other.hostName_);
  if (!Other.userName_.empty() || !Other.password_.empty()) {
    SetUserName(Other.userName_);
    SetPassword(Other.password_);
  }
  if (!Other.urlPath_.empty()) SetURLPath(Other.urlPath_);
  if (!Other.extraInfo_.empty()) SetExtraInfo(Other.extraInfo_);
}

// schemeNumber_ follows every actual scheme change, and only a change marks the URL for
// rebuilding.
void TBasicURL::SetScheme(std::string_view value) {
  if (value == scheme_) return;
  scheme_ = value;
  schemeNumber_ = SchemeNumberOf(value);
  Changed();
}

// Each setter marks the URL changed only when the value differs, so setting the same value does
// not make GetURL rebuild.
void TBasicURL::SetHostName(std::string_view value) {
  if (value != hostName_) hostName_ = value, Changed();
}
void TBasicURL::SetUserName(std::string_view value) {
  if (value != userName_) userName_ = value, Changed();
}
void TBasicURL::SetPassword(std::string_view value) {
  if (value != password_) password_ = value, Changed();
}
void TBasicURL::SetURLPath(std::string_view value) {
  if (value != urlPath_) urlPath_ = value, Changed();
}
void TBasicURL::SetExtraInfo(std::string_view value) {
  if (value != extraInfo_) extraInfo_ = value, Changed();
}

void TBasicURL::SetPort(int32_t value) {
  // The range check runs before the comparison, so an out-of-range value raises even when it
  // equals nothing stored; 0 is accepted.
  if (value < 0 || value > kMaxPort) throw EURLError("Port out of range: " + std::to_string(value));
  if (value != port_) port_ = value, Changed();
}

}  // namespace zelvix::netdata
