// The HTTP response decoder: any bytes, fed whole and cut at points the input
// chooses, must end in the same state with the same body, and never deliver
// more than its limit.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "netdata/http/HttpResponseDecoder.h"

namespace {

using zelvix::netdata::THttpLimits;
using zelvix::netdata::THttpResponseDecoder;

struct Result {
  bool done;
  bool failed;
  std::string code;
  std::string body;
};

Result Run(std::string_view response, std::string_view cuts, bool cleanClose) {
  THttpLimits limits;
  limits.maxBody = 1 << 20;
  THttpResponseDecoder decoder(false, limits);
  std::string body;
  decoder.OnBody = [&](const char* data, size_t size) { body.append(data, size); };
  size_t pos = 0;
  for (unsigned char step : cuts) {
    if (pos >= response.size()) break;
    size_t take = std::min<size_t>(step % 64 + 1, response.size() - pos);
    decoder.Feed(response.substr(pos, take));
    pos += take;
  }
  decoder.Feed(response.substr(pos));
  decoder.FeedEnd(cleanClose);
  FUZZ_CHECK(decoder.IsDone() != decoder.IsFailed());
  FUZZ_CHECK(int64_t(body.size()) <= limits.maxBody);
  return {decoder.IsDone(), decoder.IsFailed(), decoder.ResponseCode(), body};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvix::fuzz::InputParts parts(zelvix::fuzz::AsText(data, size));
  // First line: the cut sizes; the rest: the response.
  std::string_view cuts = parts.Until('\x01');
  std::string_view response = parts.Rest();
  bool cleanClose = !cuts.empty() && (cuts[0] & 1);
  Result whole = Run(response, {}, cleanClose);
  Result split = Run(response, cuts, cleanClose);
  FUZZ_CHECK(whole.done == split.done);
  FUZZ_CHECK(whole.code == split.code);
  if (whole.done) FUZZ_CHECK(whole.body == split.body);
  return 0;
}
