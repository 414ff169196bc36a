#include "client/engine/StationList.h"

#include "common/log/Debug.h"
#include "common/shm/FileMapping.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::client {

namespace {

constexpr std::string_view kAnswerDumpName = "$client.zl";

// The station list's file name in the folder: the one that exists in any
// case, so that it is always replaced and never written beside itself.
std::string StationListName(const std::string& folder) {
  const std::optional<std::string> found =
      platform::FindExistingNoCase(folder + std::string(kStationListName));
  if (!found) return std::string(kStationListName);
  const size_t slash = found->find_last_of('/');
  return slash == std::string::npos ? *found : found->substr(slash + 1);
}

}  // namespace

TChannelListUpdate::TChannelListUpdate(TUpdateContext context, TConfigHooks hooks,
                                       TBackupProvider backup, TUploadReport uploaded)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      backup_(std::move(backup)),
      uploaded_(std::move(uploaded)) {}

std::string TChannelListUpdate::StationListText() const {
  return context_.settings.ListingPath + StationListName(context_.settings.ListingFolder);
}

void TChannelListUpdate::Run(bool askList) {
  const TLogSink& log = context_.log;
  if (context_.server.empty()) {
    log("Cannot find server for " + context_.server);
    return;
  }
  const std::string base = BaseURL(context_.server);
  const std::optional<TArchiveToSend> backup = backup_ ? backup_() : std::nullopt;
  TParsedAnswer parsed;

  if (backup) {
    int status = 0;
    uploadSent_ = context_.transport->Upload(
        {base,
         {context_.settings.UserIdText, context_.settings.Password, askList, context_.debug},
         backup->bytes,
         backup->path,
         &status});
    if (uploaded_) uploaded_(uploadSent_, status);
  }
  if (askList) {
    const std::string url =
        ChannelListURL(context_.server, context_.settings.UserIdText, context_.settings.Password,
                       true, context_.debug, context_.options.Compress);
    common::Debug().Log("URL-Get: " + url);
    THttpAnswer answer = context_.transport->Get(url);
    // An exit asked during the wait: nothing more is written.
    if (platform::ProgramEnding()) throw common::EAbort();
    if (answer.received && common::Debug().Enabled()) {
      // The answer as it came, for diagnosis: beside the log, private, since
      // it may hold a pushed configuration.
      try {
        platform::AtomicWriteFile(context_.programFolder + std::string(kAnswerDumpName),
                                  answer.body, 0600, true);
      } catch (const std::exception&) {
      }
    }
    try {
      UsableBody(answer);
      parsed = ParseAnswer(std::move(answer.body), context_.answerProbe);
    } catch (const EUpdateError& e) {
      if (answer.received) log(answer.statusLine);
      common::Debug().Log(platform::EscapeControlBytes(std::string("Exception: ") + e.what()));
      parsed = {};
    }
    if (parsed.textBytes == 0) {
      log("Could not retrieve channels");
      return;
    }
  }
  if (parsed.textBytes == 0) return;

  netdata::TXMLParser& parser = *parsed.parser;
  netdata::TXMLSymbol* const top = SingleTopElement(parser);
  if (!uploadSent_ && top != nullptr && hooks_.applyPushedConfig &&
      hooks_.applyPushedConfig(parser, *top)) {
    return;
  }
  int stations = 0;
  if (top != nullptr) {
    for (netdata::TXMLSymbol* channel = parser.Find(top, "CHANNEL", "", -1); channel != nullptr;
         channel = parser.FindNext(top, channel, "CHANNEL", "", true)) {
      ++stations;
    }
  }
  if (stations < 1) {
    log("No channels available");
    return;
  }
  log("Generating database of " + std::to_string(stations) + " channel(s)");
  const std::string& folder = context_.settings.ListingFolder;
  try {
    platform::AtomicWriteFile(folder + StationListName(folder), parser.AsXML());
    PublishClientPath(context_.iniFolder, "Channels", StationListText());
  } catch (const std::exception& e) {
    // Ends this step only: the listings update that called it goes on to its
    // own request, and the station list written before stays in place. The
    // reason goes to the diagnostic log; the log window shows no line.
    common::Debug().Log(platform::EscapeControlBytes(std::string("Exception: ") + e.what()));
  }
}

}  // namespace zelvix::client
