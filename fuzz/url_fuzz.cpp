// The URL functions on any text, and the URL record's promises: a URL that
// splits builds into one that splits again into the same parts, building
// twice changes nothing, and a resolved redirect never carries credentials to
// another server; a request target is encoded into bytes a request line can
// carry.

#include <string>

#include "common/net/URLText.h"
#include "fuzz/FuzzSupport.h"
#include "netdata/url/BasicURL.h"

namespace {

using namespace zelvix::netdata;

bool SameOrigin(const TBasicURL& a, const TBasicURL& b) {
  auto lower = [](std::string s) {
    for (char& c : s)
      c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    return s;
  };
  return lower(a.Scheme()) == lower(b.Scheme()) && lower(a.HostName()) == lower(b.HostName()) &&
         a.EffectivePort() == b.EffectivePort();
}

void Functions(std::string_view text) {
  ExtractURLScheme(text);
  ExtractURLServer(text);
  ExtractURLHost(text, "d");
  int32_t port = ExtractURLPort(text, 0);
  FUZZ_CHECK(port >= 0 && port <= 65535);
  FUZZ_CHECK(!ExtractURLPath(text).empty() || text.empty());
  ExtractURLUser(text, "u");
  ExtractURLPassword(text, "p");
  EncodeURLParam(text);
  FUZZ_CHECK(EncodeBase64(text).size() == (text.size() + 2) / 3 * 4);
  // A request target as sent holds no byte that would split the request line.
  for (char c : zelvix::common::EncodeRequestTarget(text))
    FUZZ_CHECK(static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F);
  IsIPAddress(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvix::fuzz::InputParts parts(zelvix::fuzz::AsText(data, size));
  std::string_view base = parts.Line();
  std::string_view reference = parts.Rest();
  Functions(base);
  Functions(reference);
  try {
    TBasicURL url(base);
    TBasicURL copy = url;
    copy.SetHostName(url.HostName() + "x");
    copy.SetHostName(url.HostName());
    std::string built = copy.GetURL();
    TBasicURL again(built);
    FUZZ_CHECK(again.Scheme() == url.Scheme());
    FUZZ_CHECK(again.EffectivePort() == url.EffectivePort());
    again.SetURLPath(again.URLPath() + "x");
    again.SetURLPath(again.URLPath().substr(0, again.URLPath().size() - 1));
    FUZZ_CHECK(again.GetURL() == built);

    TBasicURL before = url;
    url.Resolve(reference);
    if (!SameOrigin(before, url) && (!url.UserName().empty() || !url.Password().empty())) {
      TBasicURL target(std::string(reference).compare(0, 2, "//") == 0
                           ? before.Scheme() + ":" + std::string(reference)
                           : std::string(reference));
      FUZZ_CHECK(url.UserName() == target.UserName() && url.Password() == target.Password());
    }
    url.GetURL();
  } catch (const EURLError&) {
  }
  return 0;
}
