// TFTPControl: the FTP client over TSocketControl. It reads multi-line
// replies, logs in directly or through an FTP proxy in one of its styles,
// opens the data connection passively or actively and retrieves a file into
// a stream.
//
// The data connection only ever goes to the control connection's peer: a
// PASV reply contributes its port, never its address, and the active-mode
// listener takes one connection from that peer alone. Arguments holding CR,
// LF or NUL are refused, and no password reaches OnStatus.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/net/SocketControl.h"

namespace zelvix::common {

// The six numbers of a PASV reply ("227 Entering Passive Mode
// (h1,h2,h3,h4,p1,p2)"): exactly six decimal numbers of 0-255.
std::optional<std::array<uint8_t, 6>> ParsePASVReply(std::string_view reply);
// Whether text (lines with their line ends) is a whole reply: one line
// "ddd ..." or a first line "ddd-..." up to a line "ddd ...".
bool FTPReplyComplete(std::string_view text);

// The most a multi-line reply may hold.
constexpr size_t kMaxFTPReply = 64 * 1024;
// How long QUIT and ABOR may take.
constexpr int32_t kFTPCloseTimeOut = 5;

class TFTPControl : public TSocketControl {
 public:
  TFTPControl();
  ~TFTPControl() override;

  bool ConnectTo(const std::string& HostPort) override;
  void Disconnect() override;
  std::string ReadReply(int32_t TimeOut = -1) override;
  bool SendCommand(const std::string& Command, bool LogIt, int32_t TimeOut = -1) override;
  bool Login(const std::string& User, const std::string& Password, const std::string& Account);
  bool Retrieve(const std::string& Path, platform::TStream& Stream, char TransferType);
  bool Aborted() const;

  // -1 direct; 0 USER user@host on the proxy; 1 proxy log-in, then
  // USER user@host; 2 proxy log-in, SITE host; 3 OPEN host; 4 plain USER.
  int32_t FirewallMode = -1;
  std::string FirewallUser;
  std::string FirewallPassword;
  bool Passive = true;
  bool Abort = false;
  // A retrieval that would grow beyond this fails; a caller that expects a
  // larger file raises it.
  int64_t MaxSize = kDefaultMaxBody;
  bool LoggedIn() const { return loggedIn_; }
  char TransferType() const { return transferType_; }

 private:
  bool OpenDataConnection();
  bool SendDataCommand(const std::string& Command, bool LogIt);
  bool WaitDataConnection();
  bool ReceiveData(platform::TStream& Stream);
  void CloseDataConnection();
  bool SendPassword(const std::string& Password);
  bool CheckArgument(std::string_view text);

  char structure_ = 'S';
  char transferType_ = 'A';
  bool loggedIn_ = false;
  int dataSocket_ = -1;
  int listener_ = -1;
  uint16_t passivePort_ = 0;
  int64_t bytesReceived_ = 0;
};

}  // namespace zelvix::common
