// A read-only stream over a URL: an "ftp" or "http" URL is fetched whole
// into memory when the stream is made (through the process's proxy
// settings), any other text is opened as a local file. It never throws: what
// cannot be fetched or opened reads as an empty stream, and a retrieval that
// fails part-way leaves nothing behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream/Stream.h"

namespace zelvix::common {

class TInternetConnection;

// The password sent for an anonymous FTP log-in.
constexpr const char* kAnonymousPassword = "zelvix@localhost.invalid";
// The controls' own default: no wait between arrivals is longer, and a body
// slower than their minimum pace ends one such stretch after it slowed.
constexpr int32_t kURLReadTimeOut = 60;

class TURLReadStream : public platform::TStream {
 public:
  explicit TURLReadStream(std::string URL);
  // With the given settings in place of the process's, and the controls'
  // time-out in seconds.
  TURLReadStream(std::string URL, const TInternetConnection& settings,
                 int32_t timeOut = kURLReadTimeOut);
  ~TURLReadStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;

 private:
  void Open(const TInternetConnection& settings, int32_t timeOut);

  std::string url_;
  std::unique_ptr<platform::TFileStream> file_;
  std::unique_ptr<platform::TMemoryStream> memory_;
};

}  // namespace zelvix::common
