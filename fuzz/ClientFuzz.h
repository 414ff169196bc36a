// What the fuzz targets that run the client's update steps share: the update
// server's side, which answers every request with status 200 and the input as
// its body and takes no upload, and an update context over a scratch
// installation.
#pragma once

#include <string>
#include <utility>

#include "client/engine/Listings.h"
#include "client/engine/Protocol.h"
#include "client/engine/Scheduler.h"
#include "fuzz/FuzzSupport.h"
#include "support/TempDir.h"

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

// Settings in "ini/", the program in "program/", listings in "lst/" of
// folder, installation 12; the server named is never dialled, since the
// transport answers.
inline client::TUpdateContext ScratchUpdateContext(const testing::TempDir& folder,
                                                   client::IUpdateTransport& transport,
                                                   client::TScheduler& scheduler,
                                                   const client::TClientClock& clock,
                                                   client::TLogSink log) {
  client::TUpdateContext context;
  context.iniFolder = folder.path() + "ini/";
  context.programFolder = folder.path() + "program/";
  context.settings.UserId = 12;
  context.settings.UserIdText = "12";
  context.settings.ListingPath = "lst\\";
  context.settings.ListingFolder = folder.path() + "lst/";
  context.server = "127.0.0.1:1";
  context.transport = &transport;
  context.scheduler = &scheduler;
  context.log = std::move(log);
  context.clock = clock;
  return context;
}

}  // namespace zelvix::fuzz
