// The plain URL text functions: cutting a URL into scheme, server, host,
// port, user, password and path, the query-value and Base64 encoders and the
// dotted-quad test. They never fail: a URL they cannot cut gives the empty
// text, "/" or the caller's default. They sit in the common library because
// the URL read stream and the controls below the network library use them;
// netdata/url/BasicURL.h offers them with the URL record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvix::common {

// Where the text after "scheme://" starts, or npos when the first ":" is no
// scheme separator (a drive letter, none at all) or "//" does not follow it.
size_t URLAfterSchemeSlashes(std::string_view url);
// The authority ends at the path, the query or the fragment, so that
// "http://h?x=1" keeps its query out of the host.
size_t URLAuthorityEnd(std::string_view url, size_t start);
// A decimal port of 1-65535, or -1.
int32_t ParseURLPort(std::string_view text);
// Schemes and host names compare with ASCII case ignored, whatever the locale.
bool URLSameText(std::string_view a, std::string_view b);

// The port a scheme uses when the URL names none: http 80, https 443, ftp 21,
// mailto 25; 0 for any other scheme. Case is ignored.
int32_t DefaultPortOf(std::string_view scheme);

std::string ExtractURLScheme(std::string_view URL);
// The authority: user information and port stay when an "@" is present;
// without one the port is cut off.
std::string ExtractURLServer(std::string_view URL);
std::string ExtractURLHost(std::string_view URL, std::string_view Default = {});
// Default 0 is replaced by the port of "http" (80), "ftp" (21) or "mailto"
// (25); any other scheme, "https" included, leaves 0. A port of 0-65535 is
// given as it stands; one that is no number, or larger, gives Default.
int32_t ExtractURLPort(std::string_view URL, int32_t Default);
// From the first "/" or "\" after the host on, "\" turned into "/"; query and
// fragment stay. "/" when there is no path (a query right after the host
// gives "/?query"); the whole text when there is no "scheme://".
std::string ExtractURLPath(std::string_view URL);
std::string ExtractURLUser(std::string_view URL, std::string_view Default = {});
std::string ExtractURLPassword(std::string_view URL, std::string_view Default = {});

// Form encoding of a query value: blank to "+"; bytes 0-31 and '"', "#",
// "$", "%", "&", "+", "/", "=", "^" to "%XX"; every other byte unchanged.
std::string EncodeURLParam(std::string_view Text);
// A request target as a request line may carry it: blanks, control bytes,
// bytes above 127 and the marks no URL holds as such ("<", ">", '"', "\\",
// "^", "`", "{", "|", "}") become "%XX"; everything else, "%" included, stays.
std::string EncodeRequestTarget(std::string_view Target);
// RFC 4648 Base64 with "=" padding and no line breaks.
std::string EncodeBase64(std::string_view Text);
// A dotted-quad IPv4 address as inet_pton reads it (four decimal octets
// 0-255, no leading zeros, no empty octets).
bool IsIPAddress(std::string_view Text);
}  // namespace zelvix::common
