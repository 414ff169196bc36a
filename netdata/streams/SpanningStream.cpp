#include "netdata/streams/SpanningStream.h"

namespace zelvix::netdata {

using platform::SeekOrigin;
using platform::TStream;

TSpanningStream::TSpanningStream(std::unique_ptr<TStream> SubStream)
    : subStream_(SubStream.get()), owned_(std::move(SubStream)) {}

TSpanningStream::TSpanningStream(TStream& SubStream) : subStream_(&SubStream) {}

// The finished total must stay where the new sub-stream begins in the span,
// which Seek relies on: the old one's length up to its position (a seek
// within it makes that differ from the bytes counted through it).
bool TSpanningStream::NextStream() {
  int64_t length = currentCount_;
  if (subStream_) {
    try {
      length = subStream_->Position();
    } catch (const platform::EStreamError&) {
    }
  }
  TStream* const old = subStream_;
  const bool more = OnNextStream ? OnNextStream(subStream_) : false;
  // A handler that declines and leaves the stream in place has not moved
  // the span on.
  if (more || subStream_ != old) {
    finishedTotal_ += length;
    currentCount_ = 0;
  }
  return more;
}

// Moves count bytes through as many sub-streams as it takes. A handler that
// says "go on" but whose stream then moves nothing ends the call: it would
// otherwise be asked again and again without end.
template <typename Move>
int64_t TSpanningStream::Span(int64_t count, Move move) {
  int64_t done = 0;
  bool afterSwitch = false;
  while (subStream_ && done < count) {
    const int64_t moved = move(*subStream_, done, count - done);
    if (moved > 0) {
      done += moved;
      currentCount_ += moved;
    } else if (afterSwitch) {
      break;
    }
    if (done >= count || !NextStream()) break;
    afterSwitch = true;
  }
  return done;
}

int64_t TSpanningStream::Read(void* buffer, int64_t count) {
  if (Limit != -1 && Limit < count) count = Limit;
  auto* bytes = static_cast<char*>(buffer);
  const int64_t done = Span(count, [bytes](TStream& stream, int64_t at, int64_t rest) {
    return stream.Read(bytes + at, rest);
  });
  if (Limit != -1) Limit -= int32_t(done);
  return done;
}

int64_t TSpanningStream::Write(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  return Span(count, [bytes](TStream& stream, int64_t at, int64_t rest) {
    return stream.Write(bytes + at, rest);
  });
}

int64_t TSpanningStream::Seek(int64_t offset, SeekOrigin origin) {
  if (!subStream_) return 0;
  if (origin == SeekOrigin::Beginning) offset -= finishedTotal_;
  return subStream_->Seek(offset, origin) + finishedTotal_;
}

}  // namespace zelvix::netdata
