// The HTTP/1.1 response decoder: fed with blocks of received bytes in any
// split, it reads the status line and headers, then the body by
// Content-Length, by chunks or up to the close, and inflates gzip and deflate
// bodies as they arrive, so that no body is ever held whole in memory.
//
// It knows nothing of sockets: the HTTP client and the HTTP/1.0 control feed
// it, tests and the fuzzer feed it directly. A malformed or short response puts it in the failed
// state with a clear message; it never throws for what a peer sends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvix::common {

// What a response body may decode to unless its caller allows more.
constexpr int64_t kDefaultMaxBody = int64_t(64) << 20;

struct THttpLimits {
  size_t maxLine = 8 * 1024;          // status line, header line, chunk-size line
  size_t maxHeaderBlock = 64 * 1024;  // all header lines of one response (and its trailers)
  // Decoded body bytes, inflated output included; a caller that expects
  // more raises it.
  int64_t maxBody = kDefaultMaxBody;
};

class THttpResponseDecoder {
 public:
  using TBodySink = std::function<void(const char* data, size_t size)>;
  using THeaderSink = std::function<void(const std::string& name, const std::string& value)>;

  // headRequest: the answer to a HEAD request has no body whatever its headers say.
  explicit THttpResponseDecoder(bool headRequest = false, THttpLimits limits = {});
  ~THttpResponseDecoder();
  THttpResponseDecoder(const THttpResponseDecoder&) = delete;
  THttpResponseDecoder& operator=(const THttpResponseDecoder&) = delete;

  // Decoded body bytes, in order.
  TBodySink OnBody;
  // Every header of the final (non-1xx) response, in order.
  THeaderSink OnHeader;
  // Each chunk-size line as it is read: the size and the line itself.
  std::function<void(int64_t size, const std::string& line)> OnChunkSize;

  // Takes the next block; returns how many of its bytes belong to this
  // response. Bytes after the end of the body are left over, never body.
  size_t Feed(std::string_view block);
  // The peer closed the connection. cleanClose false means the close itself
  // is suspect (a TLS stream without close_notify): a body that only the
  // close would end then counts as truncated.
  void FeedEnd(bool cleanClose = true);

  bool IsDone() const { return state_ == State::Done; }
  bool IsFailed() const { return state_ == State::Failed; }
  bool HeaderComplete() const { return headerComplete_; }
  const std::string& Error() const { return error_; }

  // "200": the three digits after the first blank of the status line.
  const std::string& ResponseCode() const { return responseCode_; }
  int StatusCode() const { return statusCode_; }
  const std::string& StatusLine() const { return statusLine_; }
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
  // The first header of that name (case ignored), or empty.
  std::string Header(std::string_view name) const;
  int64_t ContentLength() const { return contentLength_; }
  bool Chunked() const { return chunked_; }
  const std::string& ContentEncoding() const { return contentEncoding_; }
  // Body bytes as they came off the wire (chunk framing excluded), and as
  // handed to OnBody.
  int64_t WireBodyBytes() const { return wireBodyBytes_; }
  int64_t BodyBytes() const { return bodyBytes_; }

 private:
  enum class State {
    StatusLine,
    Headers,
    Body,
    ChunkSize,
    ChunkData,
    ChunkDataEnd,
    Trailers,
    Done,
    Failed
  };
  enum class BodyKind { None, Length, Chunked, UntilClose };
  class Inflater;

  bool TakeLine(std::string_view& in, std::string& line);
  void Fail(std::string message);
  void StatusLineRead(const std::string& line);
  void HeaderLineRead(const std::string& line);
  void HeadersEnded();
  void BodyData(const char* data, size_t size);
  void FinishBody();

  const bool headRequest_;
  const THttpLimits limits_;
  State state_ = State::StatusLine;
  BodyKind bodyKind_ = BodyKind::None;
  std::string pending_;  // a line not yet ended
  size_t headerBytes_ = 0;
  bool headerComplete_ = false;
  bool interim_ = false;  // reading the headers of a 1xx answer
  std::string error_;
  std::string responseCode_;
  int statusCode_ = 0;
  std::string statusLine_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int64_t contentLength_ = -1;
  bool lengthConflict_ = false;
  bool chunked_ = false;
  std::string transferEncoding_;
  std::string contentEncoding_;
  int64_t remaining_ = 0;  // of the body by length, or of the current chunk
  int64_t wireBodyBytes_ = 0;
  int64_t bodyBytes_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace zelvix::common
