/*
 * Tests THttpResponseDecoder, which takes a raw HTTP response in pieces through Feed and learns of
 * the connection closing through FeedEnd. It hands body bytes to OnBody and header lines to
 * OnHeader. Decode feeds a response cut at chosen offsets and collects the outcome, so each body
 * framing (length, chunked, until close), each content coding (gzip, zlib-wrapped, raw deflate)
 * and interim answers are checked to give the same body however the bytes are split. Other tests
 * cover malformed input, bytes after the body, header reporting, size caps, HEAD and a suspect
 * close.
 */
#include <gtest/gtest.h>

#include "netdata/http/HttpResponseDecoder.h"
#include "support/HttpBodies.h"

namespace zelvix::netdata {
namespace {

using testing::Chunked;
using testing::Deflate;

// done and failed come from IsDone and IsFailed after the last feed; used sums what each Feed call
// reports it consumed.
struct Outcome {
  bool done = false;
  bool failed = false;
  std::string code;
  std::string body;
  std::string error;
  size_t used = 0;
};

// Feeds the response cut at the given points and then closes.
Outcome Decode(std::string_view response, const std::vector<size_t>& cuts, bool close = true) {
  // cuts must be ascending offsets into response; each piece runs from the previous cut to the
  // next one, and the rest goes into the last Feed.
  THttpResponseDecoder decoder;
  Outcome outcome;
  decoder.OnBody = [&](const char* data, size_t size) { outcome.body.append(data, size); };
  size_t from = 0;
  for (size_t cut : cuts) {
    outcome.used += decoder.Feed(response.substr(from, cut - from));
    from = cut;
  }
  outcome.used += decoder.Feed(response.substr(from));
  // FeedEnd marks the close; without it, a body delimited by the close cannot finish.
  if (close) decoder.FeedEnd();
  outcome.done = decoder.IsDone();
  outcome.failed = decoder.IsFailed();
  outcome.code = decoder.ResponseCode();
  outcome.error = decoder.Error();
  return outcome;
}

// 300 numbered lines, long enough that compressed and chunked bodies span many pieces.
const std::string kText = [] {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "line " + std::to_string(i) + " of the listing\n";
  return text;
}();

struct BodyRow {
  const char* name;
  std::string response;
  const char* code;
  std::string body;
};

std::vector<BodyRow> BodyRows() {
  // The second argument acts as zlib's window bits: 31 gives the gzip body, 15 the zlib-wrapped
  // one and -15 raw deflate, matching the rows that use each.
  std::string gz = Deflate(kText, 31);
  std::string zl = Deflate(kText, 15);
  std::string raw = Deflate(kText, -15);
  // A body is framed by Content-Length, by chunked coding or by the close. Chunked coding
  // overrides Content-Length, 1xx answers before the final one are skipped, and 204 and 304 end at
  // the header whatever length they announce.
  return {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "200", "hello"},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", "200", "hello"},
      {"close delimited", "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nuntil the end", "200",
       "until the end"},
      {"no reason text", "HTTP/1.1 404\r\nContent-Length: 2\r\n\r\nno", "404", "no"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(kText, 1000),
       "200", kText},
      {"chunk sizes in both cases with extensions",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "Chunked\r\n\r\n1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n1A "
       "\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n0\r\nTrailer: x\r\n\r\n",
       "200", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"chunked wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunked("abcdef", 4),
       "200", "abcdef"},
      {"gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
           "\r\n\r\n" + gz,
       "200", kText},
      {"gzip chunked",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunked(gz, 100),
       "200", kText},
      {"deflate with zlib wrapper", "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + zl,
       "200", kText},
      {"raw deflate", "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + raw, "200", kText},
      {"interim answers skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 201 "
       "Created\r\nContent-Length: "
       "2\r\n\r\nok",
       "201", "ok"},
      {"204 ends at the header", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", "204",
       ""},
      {"304 ends at the header", "HTTP/1.1 304 Not Modified\r\n\r\n", "304", ""},
      {"empty body by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "200", ""},
  };
}

TEST(HttpResponseDecoder, EveryBodyKindSplitAnywhereGivesTheSameBody) {
  for (const auto& row : BodyRows()) {
    SCOPED_TRACE(row.name);
    Outcome whole = Decode(row.response, {});
    EXPECT_TRUE(whole.done) << whole.error;
    EXPECT_EQ(whole.code, row.code);
    EXPECT_EQ(whole.body, row.body);
    // Cut once at every byte, and into three at a spread of points.
    for (size_t cut = 1; cut < row.response.size(); ++cut) {
      Outcome split = Decode(row.response, {cut});
      ASSERT_TRUE(split.done && split.body == row.body && split.code == row.code)
          << "cut at " << cut;
    }
    // a steps by 7 and b lies halfway between a and the end, giving three pieces.
    for (size_t a = 1; a < row.response.size(); a += 7) {
      size_t b = a + (row.response.size() - a) / 2;
      Outcome split = Decode(row.response, {a, b});
      ASSERT_TRUE(split.done && split.body == row.body) << "cuts at " << a << ", " << b;
    }
  }
}

TEST(HttpResponseDecoder, MalformedOrShortResponsesFail) {
  std::string gz = Deflate(kText, 31);
  // Each row must end failed, not done, and with a reason; a close inside the header, before any
  // byte, or before a body's length or last chunk is reached counts as a failure too.
  const std::pair<const char*, std::string> rows[] = {
      {"not http", "SMTP 220 ready\r\n\r\n"},
      {"status without three digits", "HTTP/1.1 2x0 OK\r\n\r\n"},
      {"status with four digits", "HTTP/1.1 2000 OK\r\n\r\n"},
      {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"},
      {"chunked without its last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
      {"chunk size that is no number",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
      {"chunk size overflowing",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n"},
      {"chunk longer than its size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"},
      {"malformed length", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\nx"},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nx"},
      {"conflicting lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy"},
      {"unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: compress\r\n\r\nx"},
      {"truncated gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz.substr(0, gz.size() / 2)},
      {"gzip that is no gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!"},
      {"closed in the header", "HTTP/1.1 200 OK\r\nContent-Le"},
      {"closed before anything", ""},
      {"header line too long", "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\n\r\n"},
      {"header block too long", "HTTP/1.1 200 OK\r\n" +
                                    [] {
                                      // 100 lines of 1,010 bytes plus line ends, about 101,200
                                      // bytes of header in all.
                                      std::string lines;
                                      for (int i = 0; i < 100; ++i)
                                        lines += "X-Filler: " + std::string(1000, 'b') + "\r\n";
                                      return lines;
                                    }() +
                                    "\r\n"},
      {"continuation before any header", "HTTP/1.1 200 OK\r\n folded\r\n\r\n"},
  };
  for (const auto& [name, response] : rows) {
    SCOPED_TRACE(name);
    Outcome outcome = Decode(response, {});
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.done);
    EXPECT_FALSE(outcome.error.empty());
  }
}

TEST(HttpResponseDecoder, BytesAfterTheBodyAreNotBody) {
  std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA";
  // Fed without a close, so only the length ends the response.
  Outcome outcome = Decode(response, {}, false);
  EXPECT_TRUE(outcome.done);
  EXPECT_EQ(outcome.body, "abc");
  // Feed reports 5 fewer bytes used than it was given: the decoder stops at the end of the body
  // and leaves "EXTRA" for the caller.
  EXPECT_EQ(outcome.used, response.size() - 5);
}

TEST(HttpResponseDecoder, HeadersAreReportedAndContinued) {
  THttpResponseDecoder decoder;
  std::vector<std::pair<std::string, std::string>> seen;
  decoder.OnHeader = [&](const std::string& n, const std::string& v) { seen.emplace_back(n, v); };
  decoder.Feed(
      "HTTP/1.1 302 Found\r\nLocation:  /next \r\nX-Long: a\r\n b\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(decoder.IsDone());
  // Header lookup ignores the case of the name, and the value is trimmed of the spaces around it.
  EXPECT_EQ(decoder.Header("location"), "/next");
  ASSERT_EQ(seen.size(), 4u);
  // The continuation line " b" is reported as an event of its own, under the previous header's
  // name and with the continued value.
  EXPECT_EQ(seen[2], (std::pair<std::string, std::string>("X-Long", "b")));
  EXPECT_EQ(decoder.StatusLine(), "HTTP/1.1 302 Found");
  EXPECT_EQ(decoder.StatusCode(), 302);
}

TEST(HttpResponseDecoder, InflatedOutputIsCapped) {
  // 4 MiB of zeros compress to a small gzip body, so only the inflated size can reach the 1 MiB
  // cap.
  std::string zeros(4 << 20, '\0');
  std::string gz = Deflate(zeros, 31);
  THttpLimits limits;
  limits.maxBody = 1 << 20;
  THttpResponseDecoder decoder(false, limits);
  int64_t delivered = 0;
  decoder.OnBody = [&](const char*, size_t size) { delivered += int64_t(size); };
  decoder.Feed("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz);
  EXPECT_TRUE(decoder.IsFailed());
  // No more than maxBody bytes reach OnBody before the failure.
  EXPECT_LE(delivered, limits.maxBody);
}

TEST(HttpResponseDecoder, FailuresInsideChunksStand) {
  // A body that crosses the cap in a chunk that then ends, and a gzip body
  // whose checksum is wrong: each keeps its own reason to the end.
  std::string gz = Deflate(kText, 31);
  gz[gz.size() - 6] ^= 0x55;  // inside the CRC-32 of the gzip trailer
  THttpLimits limits;
  limits.maxBody = 8;
  // In the first row, the data chunks carry the eight bytes that maxBody 8 allows, then one more
  // one-byte chunk goes past the cap before a proper last chunk.
  const struct {
    const char* name;
    std::string response;
    THttpLimits limits;
    const char* reason;
  } rows[] = {
      {"past the cap by one chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunked("12345678", 4).substr(0, 18) + "1\r\n9\r\n0\r\n\r\n",
       limits, "larger than 8 bytes"},
      {"gzip checksum",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunked(gz, 100),
       {},
       "checksum"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Cuts at the start, the middle and three bytes before the end make the failure arise in
    // different calls, and nothing fed after it may replace its reason.
    for (size_t cut : {size_t(0), row.response.size() / 2, row.response.size() - 3}) {
      THttpResponseDecoder decoder(false, row.limits);
      decoder.Feed(std::string_view(row.response).substr(0, cut));
      decoder.Feed(std::string_view(row.response).substr(cut));
      decoder.FeedEnd();
      EXPECT_TRUE(decoder.IsFailed()) << "cut at " << cut;
      EXPECT_NE(decoder.Error().find(row.reason), std::string::npos) << decoder.Error();
    }
  }
}

TEST(HttpResponseDecoder, HeadRequestHasNoBody) {
  THttpResponseDecoder decoder(true);
  // With true passed to the constructor, the response is done at the end of the header, ignoring
  // Content-Length 100 and with no FeedEnd.
  decoder.Feed("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  EXPECT_TRUE(decoder.IsDone());
}

TEST(HttpResponseDecoder, SuspectCloseTruncatesACloseDelimitedBody) {
  THttpResponseDecoder decoder;
  decoder.Feed("HTTP/1.1 200 OK\r\n\r\npartial");
  // FeedEnd(false) treats the close as suspect, so a body delimited only by the close fails
  // instead of finishing as in the close-delimited row.
  decoder.FeedEnd(false);
  EXPECT_TRUE(decoder.IsFailed());
}

}  // namespace
}  // namespace zelvix::netdata
