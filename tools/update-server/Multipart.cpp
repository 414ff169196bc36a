/*
 * Parses a multipart/form-data body into parts, and reports each problem as text in
 * result.problems instead of failing. BoundaryOf takes the boundary from a Content-Type value.
 * ParseMultipart then walks the body from one delimiter to the next: first a part's header lines
 * up to the blank line, then its content up to CR LF plus the delimiter, or up to its
 * Content-Length when that ends exactly there. When the framing is broken it returns with the
 * parts read so far.
 */
#include "Multipart.h"

#include <algorithm>
#include <cctype>

namespace zelvix::updateserver {
namespace {

constexpr size_t kMaxPartHeaderLines = 32;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// The value of a parameter such as name="id" in a header value; quotes are
// taken off, an unquoted value ends at ";".
std::string Parameter(std::string_view value, std::string_view parameter) {
  const std::string lower = Lower(value);
  const std::string key = Lower(parameter) + "=";
  size_t at = 0;
  // A match counts only at the start or after ';' or a space, so a search for name= skips the one
  // inside filename=. The lowered copy keeps the offsets of value, so the result is cut from the
  // original with its case.
  while ((at = lower.find(key, at)) != std::string::npos) {
    if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ') break;
    at += key.size();
  }
  if (at == std::string::npos) return {};
  std::string_view rest = value.substr(at + key.size());
  // A quoted value runs to the next quote, or to the end of the value when no quote follows.
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(Trim(rest.substr(0, rest.find(';'))));
}

void ReadPartHeader(TPart& part, std::string_view line) {
  // Every raw line is kept, including lines without a colon, which set nothing else.
  part.headerLines.emplace_back(line);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string field = Lower(Trim(line.substr(0, colon)));
  const std::string_view value = Trim(line.substr(colon + 1));
  if (field == "content-disposition") {
    part.disposition = std::string(Trim(value.substr(0, value.find(';'))));
    part.name = Parameter(value, "name");
    part.fileName = Parameter(value, "filename");
  } else if (field == "content-type") {
    part.contentType = std::string(value);
  } else if (field == "content-length") {
    const std::string digits(value);
    // Only plain digits, at most 11 of them, are taken, so stoll cannot overflow; any other value
    // leaves declaredLength as it was.
    if (!digits.empty() && digits.size() < 12 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      part.declaredLength = std::stoll(digits);
  }
}

}  // namespace

std::string BoundaryOf(std::string_view contentType) {
  // The media type is compared without regard to case; any other type gives an empty boundary,
  // which ParseMultipart reports as a problem.
  if (Lower(Trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data") return {};
  return Parameter(contentType, "boundary");
}

TMultipart ParseMultipart(std::string_view body, std::string_view boundary) {
  TMultipart result;
  const std::string delimiter = "--" + std::string(boundary);
  if (boundary.empty() || body.substr(0, delimiter.size()) != delimiter) {
    result.problems.push_back("body does not start with the boundary");
    return result;
  }
  size_t at = delimiter.size();
  for (;;) {
    // "--" right after a delimiter closes the body, and only a CR LF or nothing may follow it.
    if (body.substr(at, 2) == "--") {
      result.closed = true;
      at += 2;
      if (body.substr(at) != "\r\n" && !body.substr(at).empty())
        result.problems.push_back("bytes after the closing delimiter");
      return result;
    }
    if (body.substr(at, 2) != "\r\n") {
      result.problems.push_back("delimiter not followed by CR LF");
      return result;
    }
    at += 2;
    TPart part;
    for (;;) {
      const size_t end = body.find("\r\n", at);
      // The count is checked before each new line is read, so the header fails once more than
      // kMaxPartHeaderLines lines have been kept.
      if (end == std::string_view::npos || part.headerLines.size() > kMaxPartHeaderLines) {
        result.problems.push_back("part header not ended");
        return result;
      }
      const std::string_view line = body.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      ReadPartHeader(part, line);
    }
    const std::string next = "\r\n" + delimiter;
    size_t end = body.find(next, at);
    // A declared length is used only when it ends exactly on CR LF plus the delimiter, which lets
    // the content hold the delimiter text; otherwise the problem is recorded and the end found by
    // search is used.
    if (part.declaredLength >= 0) {
      const size_t declaredEnd = at + size_t(part.declaredLength);
      if (declaredEnd <= body.size() && body.substr(declaredEnd, next.size()) == next) {
        end = declaredEnd;
      } else {
        result.problems.push_back("part \"" + part.name +
                                  "\" is not as long as its Content-Length");
      }
    }
    // A part with no delimiter after it still keeps the rest of the body as its content.
    if (end == std::string_view::npos) {
      result.problems.push_back("part \"" + part.name + "\" not ended by the boundary");
      part.content = std::string(body.substr(at));
      result.parts.push_back(std::move(part));
      return result;
    }
    part.content = std::string(body.substr(at, end - at));
    result.parts.push_back(std::move(part));
    // at now points just past the delimiter, where the next pass looks for "--" or CR LF.
    at = end + next.size();
  }
}

}  // namespace zelvix::updateserver
