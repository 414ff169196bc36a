// The update server's side for the fuzz targets that run the client's update
// steps: every request is answered with status 200 and the input as its body,
// and nothing is uploaded.
#pragma once

#include <string>
#include <utility>

#include "client/engine/Protocol.h"

namespace zelvix::fuzz {

class AnswerTransport final : public client::IUpdateTransport {
 public:
  explicit AnswerTransport(std::string body) : body_(std::move(body)) {}
  client::THttpAnswer Get(const std::string&) override {
    return {true, "200", "HTTP/1.1 200 OK", body_, ""};
  }
  bool Upload(const client::TUploadRequest&) override { return false; }

 private:
  std::string body_;
};

}  // namespace zelvix::fuzz
