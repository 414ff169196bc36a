// multipart/form-data bodies as the client's configuration upload sends them,
// read strictly: every deviation is reported, so a journal shows what a
// lenient server would have let through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::updateserver {

struct TPart {
  std::vector<std::string> headerLines;
  std::string disposition;  // "form-data", "attachment", ...
  std::string name;
  std::string fileName;
  std::string contentType;
  int64_t declaredLength = -1;  // the part's own Content-Length, -1 when none
  std::string content;
};

struct TMultipart {
  std::vector<TPart> parts;
  bool closed = false;  // the closing delimiter was found
  std::vector<std::string> problems;
};

// The boundary parameter of a Content-Type value; empty when it is not
// multipart/form-data or names none.
std::string BoundaryOf(std::string_view contentType);

TMultipart ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace zelvix::updateserver
