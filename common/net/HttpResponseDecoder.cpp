/*
 * Decodes one HTTP/1.1 response incrementally. Feed runs a state machine from the status line
 * through the headers to a body read by length, by chunks or until the close, and FeedEnd decides
 * what a close means in each state. Line-based states go through TakeLine, which keeps an
 * unfinished line in pending_ and enforces maxLine, while headerBytes_ counts the header block and
 * is reset when headers end and before trailers. HeadersEnded chooses the body kind and an
 * optional Inflater, and BodyData feeds wire bytes through that Inflater to a lambda that caps
 * decoded output at maxBody before OnBody. Fail keeps the first error, and the Failed state stops
 * all further feeding.
 */
#include "common/net/HttpResponseDecoder.h"

#include <zlib.h>

#include <algorithm>

namespace zelvix::common {
namespace {

// Output buffer for each inflate step; Run holds it on the stack, so every call takes 64 KiB of
// stack.
constexpr size_t kInflateBlock = 64 * 1024;
// A chunk size beyond this is no file the system fetches; refusing it keeps
// the arithmetic far from overflow.
constexpr int64_t kMaxChunkSize = int64_t(1) << 40;

// Lowers ASCII letters only, with no locale involved, so header names compare the same everywhere.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = LowerAscii(c);
  return out;
}

// Strips only blanks and tabs; TakeLine has already removed the CR and LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Returns -1 for anything that is not a hex digit, which ends the chunk-size digit scan.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// gzip (RFC 1952) or deflate, the latter in both forms that servers send:
// with the zlib wrapper of RFC 1950 and as bare RFC 1951 data.
class THttpResponseDecoder::Inflater {
 public:
  enum class Kind { Gzip, Deflate };
  explicit Inflater(Kind kind) : kind_(kind) {}
  ~Inflater() {
    if (started_) inflateEnd(&stream_);
  }

  // Returns an error text, or empty.
  std::string Push(const char* data, size_t size,
                   const std::function<void(const char*, size_t)>& out) {
    if (finished_) return {};  // bytes after the end of the compressed data are ignored
    // The bytes wait in head_ because the deflate form is chosen from the first two bytes, so a
    // one-byte first block returns without output. Example: 0x78 0x9C has low nibble 8 and 0x789C
    // = 30876 = 31 × 996, so it is read as zlib-wrapped (windowBits 15); otherwise bare deflate
    // (-15).
    if (!started_) {
      head_.append(data, size);
      if (kind_ == Kind::Deflate && head_.size() < 2) return {};
      // 15 + 16 makes zlib expect a gzip header; gzip needs no peek, so it starts on the first
      // block of any size.
      int windowBits = 15 + 16;
      if (kind_ == Kind::Deflate) {
        unsigned b0 = uint8_t(head_[0]), b1 = uint8_t(head_[1]);
        bool zlibWrapped = (b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0;
        windowBits = zlibWrapped ? 15 : -15;
      }
      if (inflateInit2(&stream_, windowBits) != Z_OK) return "Could not start the decompressor";
      started_ = true;
      // Moving head_ into a local leaves head_ empty once the stream has started.
      std::string head = std::move(head_);
      return Run(head.data(), head.size(), out);
    }
    return Run(data, size, out);
  }
  bool Finished() const { return finished_; }

 private:
  // Feeds the input to inflate in steps of one output buffer and hands each step's output to out
  // at once. Z_BUF_ERROR with no output and all input used only means zlib wants more input, so it
  // is not an error.
  std::string Run(const char* data, size_t size,
                  const std::function<void(const char*, size_t)>& out) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = uInt(size);
    char buffer[kInflateBlock];
    // Once the stream has ended, the loop stops and any remaining input is left unread.
    while (stream_.avail_in > 0 && !finished_) {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      int rc = inflate(&stream_, Z_NO_FLUSH);
      size_t produced = sizeof buffer - stream_.avail_out;
      if (produced > 0) out(buffer, produced);
      if (rc == Z_STREAM_END) {
        finished_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced == 0 && stream_.avail_in == 0)) {
        // zlib checks the gzip trailer's CRC-32 and the zlib wrapper's
        // Adler-32; a mismatch is damage in transit, not a short body.
        if (stream_.msg && std::string_view(stream_.msg) == "incorrect data check")
          return "Compressed body fails its checksum";
        // Any other failure returns zlib's own message.
        return std::string("Compressed body does not decode: ") +
               (stream_.msg ? stream_.msg : "data error");
      }
      if (produced == 0 && rc == Z_BUF_ERROR) break;
    }
    return {};
  }

  Kind kind_;
  z_stream stream_{};
  // inflateEnd runs only after inflateInit2 has succeeded.
  bool started_ = false;
  bool finished_ = false;
  std::string head_;
};

THttpResponseDecoder::THttpResponseDecoder(bool headRequest, THttpLimits limits)
    : headRequest_(headRequest), limits_(limits) {}

THttpResponseDecoder::~THttpResponseDecoder() = default;

// Linear scan that lowercases every stored name. A folded continuation is stored as a later entry
// under the same name, so the first match is the header's first line.
std::string THttpResponseDecoder::Header(std::string_view name) const {
  std::string wanted = Lower(name);
  for (const auto& [n, v] : headers_)
    if (Lower(n) == wanted) return v;
  return {};
}

void THttpResponseDecoder::Fail(std::string message) {
  // Only the first failure is kept; later ones, such as a deliver call after an inflate error, do
  // not overwrite it.
  if (state_ == State::Failed) return;
  state_ = State::Failed;
  error_ = std::move(message);
}

// One line ending in LF (a CR before it is dropped); false while the line is
// still open. A line longer than the limit fails the response.
bool THttpResponseDecoder::TakeLine(std::string_view& in, std::string& line) {
  size_t lf = in.find('\n');
  size_t take = lf == std::string_view::npos ? in.size() : lf + 1;
  // The two extra bytes allow for CRLF. With maxLine 8192, a line of 8192 characters plus CRLF
  // (8194 bytes) passes, and 8193 characters fail. The check also covers a fragment without LF, so
  // pending_ never grows past the limit. On failure, in is left unconsumed.
  if (pending_.size() + take > limits_.maxLine + 2) {
    Fail("Response line is longer than " + std::to_string(limits_.maxLine) + " bytes");
    return false;
  }
  pending_.append(in.substr(0, take));
  in.remove_prefix(take);
  if (lf == std::string_view::npos) return false;
  line = std::move(pending_);
  pending_.clear();
  // Drops the LF, then an optional CR.
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Each pass handles one line or one run of body bytes, so a state change in the middle of a block
// takes effect for the rest of it. The loop stops at Done, and the bytes after that are returned
// to the caller as not belonging to this response.
size_t THttpResponseDecoder::Feed(std::string_view block) {
  const size_t total = block.size();
  std::string line;
  while (!block.empty() && state_ != State::Done && state_ != State::Failed) {
    switch (state_) {
      case State::StatusLine:
      case State::Headers:
      case State::Trailers: {
        size_t before = block.size();
        bool complete = TakeLine(block, line);
        // Counts every byte of the status, header and trailer lines, including unfinished
        // fragments.
        headerBytes_ += before - block.size();
        if (headerBytes_ > limits_.maxHeaderBlock) {
          Fail("Response header is longer than " + std::to_string(limits_.maxHeaderBlock) +
               " bytes");
          break;
        }
        // An unfinished line has used up the block, so the loop ends.
        if (!complete) break;
        if (state_ == State::StatusLine)
          StatusLineRead(line);
        else if (state_ == State::Trailers)
          state_ = line.empty() ? State::Done : State::Trailers;
        else
          HeaderLineRead(line);
        break;
      }
      case State::Body: {
        size_t take = block.size();
        // Length bodies take only what remains, leaving later bytes to the caller; UntilClose
        // bodies take the whole block.
        if (bodyKind_ == BodyKind::Length)
          take = size_t(std::min<int64_t>(remaining_, int64_t(take)));
        BodyData(block.data(), take);
        block.remove_prefix(take);
        if (bodyKind_ == BodyKind::Length) {
          remaining_ -= int64_t(take);
          // FinishBody may still fail here if a compressed body has not reached its end.
          if (remaining_ == 0) FinishBody();
        }
        break;
      }
      case State::ChunkSize: {
        if (!TakeLine(block, line)) break;
        std::string_view text = Trim(line);
        int64_t size = 0;
        size_t digits = 0;
        // The loop breaks as soon as the size passes 2^40, so one more digit can take it at most
        // to about 2^44. Example: "1a;ext=x" gives 26 with digits 2, and ';' is accepted; "1g"
        // fails.
        for (; digits < text.size() && HexValue(text[digits]) >= 0; ++digits) {
          size = size * 16 + HexValue(text[digits]);
          if (size > kMaxChunkSize) break;
        }
        if (digits == 0 || size > kMaxChunkSize ||
            (digits < text.size() && text[digits] != ';' && text[digits] != ' ' &&
             text[digits] != '\t')) {
          Fail("Malformed chunk size: " + std::string(text.substr(0, 40)));
          break;
        }
        remaining_ = size;
        // The callback gets the raw line, with any chunk extensions.
        if (OnChunkSize) OnChunkSize(size, line);
        if (size == 0) {
          // Trailers get a fresh header-block budget.
          headerBytes_ = 0;
          state_ = State::Trailers;
          FinishBody();
          // FinishBody sets Done when the inflater is satisfied, but the trailers must still be
          // read up to their blank line. A failure stays Failed.
          if (state_ == State::Done) state_ = State::Trailers;
        } else {
          state_ = State::ChunkData;
        }
        break;
      }
      case State::ChunkData: {
        // Takes the rest of the current chunk, or the whole block if it is shorter.
        size_t take = size_t(std::min<int64_t>(remaining_, int64_t(block.size())));
        BodyData(block.data(), take);
        block.remove_prefix(take);
        remaining_ -= int64_t(take);
        // A body past the cap or a checksum that fails has ended the
        // response; the end of its chunk must not bring it back.
        if (state_ == State::Failed) break;
        if (remaining_ == 0) state_ = State::ChunkDataEnd;
        break;
      }
      case State::ChunkDataEnd:
        // Chunk data must be followed by an empty line; any text there means the data ran past its
        // size.
        if (!TakeLine(block, line)) break;
        if (!line.empty())
          Fail("Chunk data is longer than its size");
        else
          state_ = State::ChunkSize;
        break;
      case State::Done:
      case State::Failed:
        break;
    }
  }
  return total - block.size();
}

void THttpResponseDecoder::StatusLineRead(const std::string& line) {
  // Blank lines before a status line are tolerated (left over from an
  // earlier answer's body end).
  if (line.empty()) return;
  // Requires "HTTP/", a blank, three digits, then the end or a blank. Example: "HTTP/1.1 200 OK"
  // has its blank at 8, digits "200", and a blank at 12; "HTTP/1.1 200" passes with size 12 ==
  // blank + 4.
  size_t blank = line.find(' ');
  if (line.compare(0, 5, "HTTP/") != 0 || blank == std::string::npos || line.size() < blank + 4 ||
      !std::all_of(line.begin() + long(blank) + 1, line.begin() + long(blank) + 4,
                   [](char c) { return c >= '0' && c <= '9'; }) ||
      (line.size() > blank + 4 && line[blank + 4] != ' ')) {
    Fail("Malformed status line: " + line.substr(0, 80));
    return;
  }
  statusLine_ = line;
  responseCode_ = line.substr(blank + 1, 3);
  // stoi cannot throw here because the three digits were checked.
  statusCode_ = std::stoi(responseCode_);
  interim_ = statusCode_ >= 100 && statusCode_ < 200;
  state_ = State::Headers;
}

void THttpResponseDecoder::HeaderLineRead(const std::string& line) {
  if (line.empty()) {
    HeadersEnded();
    return;
  }
  // Headers of a 1xx answer are neither stored nor passed to OnHeader.
  if (interim_) return;
  std::string name, value;
  size_t colon = line.find(':');
  // A line that starts with a blank, or has no colon, is read as a continuation.
  bool folded = line[0] == ' ' || line[0] == '\t' || colon == std::string::npos;
  if (folded) {
    // A continuation keeps the previous header's name.
    if (headers_.empty()) {
      Fail("Header line without a name: " + line.substr(0, 80));
      return;
    }
    name = headers_.back().first;
    value = Trim(line);
  } else {
    name = Trim(std::string_view(line).substr(0, colon));
    value = Trim(std::string_view(line).substr(colon + 1));
  }
  headers_.emplace_back(name, value);
  std::string key = Lower(name);
  if (key == "content-length") {
    int64_t length = 0;
    // At most 18 digits, so stoll cannot overflow. An invalid value sets -2 and a conflict; a
    // repeated equal value is accepted. Example: "10" then "10" passes, while "10" then "12"
    // conflicts.
    bool valid =
        !value.empty() && value.size() <= 18 &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (valid) length = std::stoll(value);
    if (!valid || (contentLength_ >= 0 && contentLength_ != length)) lengthConflict_ = true;
    contentLength_ = valid ? length : contentLength_;
    if (!valid) contentLength_ = -2;
  } else if (key == "transfer-encoding") {
    // Several Transfer-Encoding headers are joined, so "gzip" and "chunked" on two lines read as
    // "gzip,chunked".
    transferEncoding_ += (transferEncoding_.empty() ? "" : ",") + Lower(value);
  } else if (key == "content-encoding") {
    // A later Content-Encoding replaces an earlier one.
    contentEncoding_ = Lower(value);
  }
  if (OnHeader) OnHeader(name, value);
}

void THttpResponseDecoder::HeadersEnded() {
  // Each response, including the one after a 1xx answer, gets its own header-block budget.
  headerBytes_ = 0;
  if (interim_) {
    // 1xx answers come before the real one and carry nothing for the caller.
    state_ = State::StatusLine;
    interim_ = false;
    return;
  }
  headerComplete_ = true;
  // Transfer codings: the last must be chunked; gzip or deflate before it
  // are decoded like a content coding.
  std::string compression = contentEncoding_;
  if (!transferEncoding_.empty()) {
    std::vector<std::string> codings;
    size_t pos = 0;
    while (pos <= transferEncoding_.size()) {
      size_t comma = transferEncoding_.find(',', pos);
      std::string coding(Trim(std::string_view(transferEncoding_).substr(pos, comma - pos)));
      if (!coding.empty() && coding != "identity") codings.push_back(coding);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    // Example: "gzip, chunked" gives chunked with gzip compression; "gzip" alone fails because its
    // last coding is not chunked. Empty and identity codings are skipped.
    for (size_t i = 0; i < codings.size(); ++i) {
      bool last = i + 1 == codings.size();
      if (codings[i] == "chunked" && last)
        chunked_ = true;
      else if (!last && (codings[i] == "gzip" || codings[i] == "x-gzip" || codings[i] == "deflate"))
        compression = codings[i];
      else {
        Fail("Unsupported transfer encoding: " + transferEncoding_);
        return;
      }
    }
  }
  // A conflicting length is ignored when the body is chunked.
  if (!chunked_ && lengthConflict_) {
    Fail("Malformed or conflicting Content-Length");
    return;
  }
  if (compression == "gzip" || compression == "x-gzip")
    inflater_ = std::make_unique<Inflater>(Inflater::Kind::Gzip);
  else if (compression == "deflate")
    inflater_ = std::make_unique<Inflater>(Inflater::Kind::Deflate);

  // These answers have no body, so they are Done at once and Feed returns the bytes after the
  // header.
  if (headRequest_ || statusCode_ == 204 || statusCode_ == 304) {
    bodyKind_ = BodyKind::None;
    state_ = State::Done;
  } else if (chunked_) {
    bodyKind_ = BodyKind::Chunked;
    state_ = State::ChunkSize;
  } else if (contentLength_ >= 0) {
    // Without an inflater, the decoded size equals the length, so an oversized body fails before
    // any byte arrives. Compressed output is capped in deliver instead.
    if (!inflater_ && contentLength_ > limits_.maxBody) {
      Fail("Body is larger than " + std::to_string(limits_.maxBody) + " bytes");
      return;
    }
    bodyKind_ = BodyKind::Length;
    remaining_ = contentLength_;
    state_ = State::Body;
    // No Feed call will come for an empty body, so it is settled here.
    if (remaining_ == 0) FinishBody();
  } else {
    bodyKind_ = BodyKind::UntilClose;
    state_ = State::Body;
  }
}

void THttpResponseDecoder::BodyData(const char* data, size_t size) {
  if (size == 0) return;
  // Raw bytes are counted before decoding; deliver counts the decoded ones.
  wireBodyBytes_ += int64_t(size);
  auto deliver = [this](const char* bytes, size_t count) {
    if (state_ == State::Failed) return;
    // Example: with the default cap of 67,108,864, a count of 67,108,000 plus a 1,000-byte piece
    // fails, and nothing more reaches OnBody.
    if (bodyBytes_ + int64_t(count) > limits_.maxBody) {
      Fail("Body is larger than " + std::to_string(limits_.maxBody) + " bytes");
      return;
    }
    bodyBytes_ += int64_t(count);
    if (OnBody) OnBody(bytes, count);
  };
  if (!inflater_) {
    deliver(data, size);
    return;
  }
  std::string error = inflater_->Push(data, size, deliver);
  if (!error.empty()) Fail(error);
}

void THttpResponseDecoder::FinishBody() {
  if (state_ == State::Failed) return;
  // A compressed body must have reached its stream end before the response counts as done.
  if (inflater_ && !inflater_->Finished()) {
    Fail("Compressed body is truncated");
    return;
  }
  state_ = State::Done;
}

void THttpResponseDecoder::FeedEnd(bool cleanClose) {
  switch (state_) {
    case State::Done:
    case State::Failed:
      return;
    case State::Body:
      if (bodyKind_ == BodyKind::UntilClose) {
        if (!cleanClose)
          Fail("Connection ended without a proper close; the body may be truncated");
        else
          FinishBody();
        return;
      }
      Fail("Body is shorter than its Content-Length (" + std::to_string(wireBodyBytes_) + " of " +
           std::to_string(contentLength_) + " bytes)");
      return;
    case State::Trailers:
      // The last chunk arrived; a missing end of the trailers loses nothing.
      state_ = State::Done;
      return;
    case State::ChunkSize:
    case State::ChunkData:
    case State::ChunkDataEnd:
      Fail("Chunked body ended before its last chunk");
      return;
    case State::StatusLine:
    case State::Headers:
      // No status line and no header bytes means nothing of the response arrived.
      Fail(statusLine_.empty() && headerBytes_ == 0
               ? "Connection closed without a response"
               : "Connection closed inside the response header");
      return;
  }
}

}  // namespace zelvix::common
