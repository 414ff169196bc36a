/*
 * Builds HTTP bodies and whole answers for the client's tests: Deflate compresses text with zlib
 * in a single call, Chunked wraps a body in the chunked transfer coding, and ChunksPastTheCap and
 * HostileResponses combine the two. HostileResponses pairs each answer with whether a reader
 * should succeed and the body it should yield.
 */
#include "support/HttpBodies.h"

#include <zlib.h>

#include <cstdio>

namespace zelvix::testing {

std::string Deflate(std::string_view text, int windowBits, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from deflateBound plus slack, so one deflate call with Z_FINISH can write
  // the whole stream; the string is then cut to total_out.
  std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Chunked(std::string_view body, size_t chunk) {
  std::string out;
  char size[32];
  // Sizes are lowercase hex without padding. For "abcde" with chunk 2 the result is
  // "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n"; an empty body gives only the terminator.
  for (size_t pos = 0; pos < body.size(); pos += chunk) {
    std::string_view piece = body.substr(pos, chunk);
    snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size;
    out += piece;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::pair<std::string, std::string> ChunksPastTheCap() {
  // 64 MiB of 'c' in 1 MiB pieces gives 64 chunks, each headed "100000\r\n".
  std::string body = Chunked(std::string(size_t(64) << 20, 'c'), size_t(1) << 20);
  // The 5 bytes cut here are the final "0\r\n\r\n". The second half supplies them after a one-byte
  // chunk.
  body.resize(body.size() - 5);  // the last chunk comes later
  return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body, "1\r\nd\r\n0\r\n\r\n"};
}

std::vector<THostileResponse> HostileResponses() {
  // windowBits 31 adds the gzip wrapper; 80 MiB of one byte at level 9 shrinks to a small body.
  const std::string gzipBomb = Deflate(std::string(size_t(80) << 20, 'a'), 31, 9);
  return {
      {"length", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", true, "abcd"},
      {"until the close", "HTTP/1.0 200 OK\r\n\r\nto the end", true, "to the end"},
      {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -3\r\n\r\nabc", false, ""},
      {"two different lengths",
       "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", false, ""},
      {"bytes beyond the length", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcHTTP/1.0 200",
       true, "abc"},
      {"interim head first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, "ok"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       true, "abc"},
      {"chunked, cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
       false, ""},
      {"gzip", "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + Deflate("packed", 31), true,
       "packed"},
      {"gzip bomb beyond the default cap",
       "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(gzipBomb.size()) + "\r\n\r\n" + gzipBomb,
       false, ""},
      // The cap's worth of chunks, then one chunk more: the chunk that
      // crosses the cap ends whole, which must not undo the failure.
      {"chunks beyond the default cap", ChunksPastTheCap().first + ChunksPastTheCap().second, false,
       ""},
      {"length beyond the default cap", "HTTP/1.0 200 OK\r\nContent-Length: 209715200\r\n\r\nab",
       false, ""},
      {"malformed length", "HTTP/1.0 200 OK\r\nContent-Length: 4x\r\n\r\nabcd", false, ""},
      {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\npage", false, ""},
      {"redirect", "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", false, ""},
  };
}

}  // namespace zelvix::testing
