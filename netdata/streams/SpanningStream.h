// A stream that reads and writes through a current sub-stream, which a
// handler may replace with the next one when the current one runs short, and
// that can stop reading after a given number of bytes.
//
// The sub-stream is either owned (given as unique_ptr, freed with the
// spanning stream) or borrowed (given by reference, left to its owner): a
// spanning stream laid over a caller's stream for a bounded read must not
// free what the caller still holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/stream/Stream.h"

namespace zelvix::netdata {

class TSpanningStream : public platform::TStream {
 public:
  // Asked for the next sub-stream when the current one moved fewer bytes
  // than asked; it may put another stream into SubStream and says whether to
  // go on. The streams a handler puts in place stay the handler's; the one
  // given to own is freed with the spanning stream, whether or not it is
  // still the current one.
  using TNextStreamEvent = std::function<bool(platform::TStream*& SubStream)>;

  explicit TSpanningStream(std::unique_ptr<platform::TStream> SubStream);
  explicit TSpanningStream(platform::TStream& SubStream);
  ~TSpanningStream() override = default;

  // The limit applies to reads only.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // From the beginning: relative to where the current sub-stream begins in
  // the span; other origins go to the sub-stream unchanged. 0 without one.
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;

  virtual bool NextStream();

  // Bytes that may still be read; -1 = no limit.
  int32_t Limit = -1;
  TNextStreamEvent OnNextStream;

 private:
  template <typename Move>
  int64_t Span(int64_t count, Move move);

  int64_t finishedTotal_ = 0;  // where the current sub-stream begins
  int64_t currentCount_ = 0;   // moved through the current sub-stream
  platform::TStream* subStream_ = nullptr;
  std::unique_ptr<platform::TStream> owned_;  // the stream given to own, if any
};

}  // namespace zelvix::netdata
