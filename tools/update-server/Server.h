// The update server's listeners, connections and faults. Every connection
// runs on a thread of its own, answers one request and closes; the server
// ends by itself once no request came for the idle limit, or at its overall
// limit, and every wait inside a connection ends with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Answers.h"

namespace zelvix::updateserver {

// NAME, KIND:NAME or either with *COUNT: a fault for the requests of one kind
// (listings, chlist, upload, config, update) or of every kind it fits, for
// the first COUNT of them or all.
struct TScenario {
  std::string name;
  std::string kind;
  int remaining = -1;
};

// nullopt when text names an unknown fault or kind.
std::optional<TScenario> ParseScenario(const std::string& text);

struct TServerOptions {
  std::string portFile;
  std::string journalFile;
  std::string expectFile;
  std::string uploadDir;
  std::map<std::string, std::string> accounts;  // user id -> password; empty: all welcome
  std::optional<TMinutes> now;                  // the server's clock, UTC
  int channels = 20;
  int days = 2;
  int idleSeconds = 30;
  int maxSeconds = 900;
  std::vector<TScenario> scenarios;
  std::string deferTime = "30";
  std::string deferLoad = "95";
  std::string deferMaxLoad = "100";
  int slowMs = 3000;
  int dripMs = 9000;
  int64_t oversizeBytes = int64_t(64) << 20;
  std::string offerVersion = "9.9.9.9";
};

class TUpdateServer {
 public:
  explicit TUpdateServer(TServerOptions options);
  ~TUpdateServer();
  TUpdateServer(const TUpdateServer&) = delete;
  TUpdateServer& operator=(const TUpdateServer&) = delete;

  // Listens, writes the port file and serves until the idle or overall
  // limit; false when it could not listen or write the port file.
  bool Run(std::string& problem);

  struct TRequest;
  struct TAnswer;

 private:
  struct TWorker;
  void Serve(int fd, int listener, std::string peer);
  std::optional<TScenario> TakeScenario(const std::string& kind, int listener);
  TAnswer BuildAnswer(const TRequest& request, const std::optional<TScenario>& scenario);
  TAnswer ListingsAnswer(const TRequest& request, const std::string& fault);
  TAnswer ChannelListAnswer(const TRequest& request, const std::string& fault);
  TAnswer UploadAnswer(const TRequest& request, std::string& journalLines);
  TAnswer ConfigAnswer(const TRequest& request);
  TAnswer UpdateAnswer(const TRequest& request);
  bool AccountOk(const std::string& id, const std::string& password) const;
  TMinutes Now() const;
  void Journal(const std::string& block);
  void RecordExpectation(const std::vector<TChannelSent>& channels);
  void StoreUpload(const std::string& id, const std::string& bytes);
  std::string StoredUpload(const std::string& id);
  void Deliver(int fd, const TAnswer& answer, const std::string& fault);
  bool Pause(int fd, int64_t ms);
  bool SendAll(int fd, std::string_view bytes);
  void Touch();
  // Keeps the first record that could not be written; the run then ends
  // with that problem. Called with mutex_ held.
  void WriteFailed(const std::string& path);

  TServerOptions options_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> lastActivityMs_{0};
  std::atomic<int> requests_{0};
  int port_ = 0;
  int otherPort_ = 0;
  std::string otherHost_;
  std::mutex mutex_;  // scenarios, journal, expectation, uploads
  std::map<std::string, TChannelSent> expected_;
  std::map<std::string, std::string> uploads_;
  std::vector<std::unique_ptr<TWorker>> workers_;
  std::string writeProblem_;  // under mutex_
};

}  // namespace zelvix::updateserver
