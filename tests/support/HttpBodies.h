// Bodies as an HTTP server sends them, built for the tests and benchmarks of
// the HTTP client: compressed with zlib and cut into chunks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvix::testing {

// text through deflate; windowBits: 31 gzip, 15 zlib-wrapped, -15 raw.
// level: 1 for the fastest (large benchmark bodies), 9 for the smallest.
std::string Deflate(std::string_view text, int windowBits, int level = 6);
// body in the chunked transfer coding, chunk bytes a piece, with the last
// empty chunk and no trailer.
std::string Chunked(std::string_view body, size_t chunk);

// An answer whose chunks hold exactly the default body cap, and the one
// chunk more (with the end) that takes it past the cap: the chunk that
// crosses the cap ends whole, which must not undo the failure.
std::pair<std::string, std::string> ChunksPastTheCap();

// Whole answers of a server that frames its response badly or hostilely,
// with what a sound reader makes of each: a failure, or the body.
struct THostileResponse {
  const char* name;
  std::string answer;
  bool succeeds;
  std::string body;
};
std::vector<THostileResponse> HostileResponses();

}  // namespace zelvix::testing
