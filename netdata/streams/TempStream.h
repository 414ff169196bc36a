// A stream that keeps its bytes in memory until more than a threshold has
// been written, then moves everything to a temporary file and goes on there.
// The HTTP client collects compressed bodies in one before inflating them.
//
// The file is made with mkstemp (mode 0600, created and opened in one step,
// so no other process can slip a file of its own under the name) in the
// temporary folder ($TMPDIR, else /tmp), named "TMP" and six random
// characters; it is emptied and removed when the stream is destroyed. When
// no file can be made, the bytes stay in memory and nothing is reported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream/Stream.h"

namespace zelvix::netdata {

class TTempStream : public platform::TStream {
 public:
  enum class State { InMemory = 0, Spilled = 1, SpillFailed = 2 };

  explicit TTempStream(int32_t Threshold);
  ~TTempStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  // Moves to the file first when this write takes the bytes written past
  // the threshold.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;

  State GetState() const { return state_; }
  // Set once spilled.
  const std::string& FileName() const { return fileName_; }
  // The sum of what Write returned (writing over earlier bytes counts again).
  int64_t BytesWritten() const { return bytesWritten_; }

 private:
  void SpillToFile();

  std::unique_ptr<platform::TStream> inner_;
  State state_ = State::InMemory;
  int64_t bytesWritten_ = 0;
  std::string fileName_;
  int32_t threshold_;
};

}  // namespace zelvix::netdata
