// The channel-list step: one visit to the update server that uploads the
// configuration backup when one is due and fetches the list of stations,
// kept as the station list "CHANNELS.xml" in the listing folder and named in
// [Client] Channels of every settings file, where the applet's station
// search finds it. The list is replaced whole, and only by an answer that
// holds stations: a failed, empty or broken answer keeps the old one. A list
// or settings file that cannot be written ends the step without failing the
// update that runs it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/engine/Listings.h"

namespace zelvix::client {

// The backup archive to send, as the backup side built it: its bytes, and
// the file it was written to, which names it in the log.
struct TArchiveToSend {
  std::string path;
  std::string bytes;
};
// nullopt when no backup is due.
using TBackupProvider = std::function<std::optional<TArchiveToSend>()>;
// How the upload of that archive went: whether it was sent, and the HTTP
// status of the server's answer (0 without one).
using TUploadReport = std::function<void(bool sent, int status)>;

class TChannelListUpdate {
 public:
  TChannelListUpdate(TUpdateContext context, TConfigHooks hooks, TBackupProvider backup = {},
                     TUploadReport uploaded = {});

  // The whole step after the user-id check.
  void Run(bool askList);

  bool UploadSent() const { return uploadSent_; }
  // The station list's path as the settings files name it.
  std::string StationListText() const;

 private:
  TUpdateContext context_;
  TConfigHooks hooks_;
  TBackupProvider backup_;
  TUploadReport uploaded_;
  bool uploadSent_ = false;
};

}  // namespace zelvix::client
