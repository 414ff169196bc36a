#include "common/net/FTPControl.h"

#include <arpa/inet.h>

#include <cerrno>

#include "platform/net/Connect.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/net/Socket.h"

namespace zelvix::common {
namespace {

using platform::MonotonicMs;
using platform::SecondsToMs;
using platform::WaitForSocket;
using platform::WaitResult;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool StartsWithCode(std::string_view line) {
  return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

void CloseFd(int& fd) {
  if (fd < 0) return;
  platform::CloseSocket(fd);
  fd = -1;
}

}  // namespace

std::optional<std::array<uint8_t, 6>> ParsePASVReply(std::string_view reply) {
  if (reply.size() < 4) return std::nullopt;
  std::string_view text = reply.substr(4);
  size_t first = 0;
  while (first < text.size() && !IsDigit(text[first]))
    ++first;
  text.remove_prefix(first);
  std::array<uint8_t, 6> numbers{};
  size_t count = 0;
  size_t pos = 0;
  while (count < 6) {
    size_t start = pos;
    int value = 0;
    while (pos < text.size() && IsDigit(text[pos]) && pos - start < 4)
      value = value * 10 + (text[pos++] - '0');
    if (pos == start || pos - start > 3 || value > 255) return std::nullopt;
    numbers[count++] = uint8_t(value);
    if (count == 6) break;
    if (pos >= text.size() || text[pos] != ',') return std::nullopt;
    ++pos;
  }
  // A seventh number means the reply is not what it claims.
  if (pos < text.size() && (text[pos] == ',' || IsDigit(text[pos]))) return std::nullopt;
  return numbers;
}

bool FTPReplyComplete(std::string_view text) {
  size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view first = text.substr(0, end);
  if (!(first.size() > 3 && first[3] == '-' && StartsWithCode(first))) return true;
  std::string_view code = first.substr(0, 3);
  size_t pos = end + 1;
  while (pos < text.size()) {
    size_t lineEnd = text.find('\n', pos);
    if (lineEnd == std::string_view::npos) return false;
    std::string_view line = text.substr(pos, lineEnd - pos);
    if (line.size() >= 4 && line.substr(0, 3) == code && line[3] == ' ') return true;
    pos = lineEnd + 1;
  }
  return false;
}

TFTPControl::TFTPControl() {
  Port = 21;
}

TFTPControl::~TFTPControl() {
  OnStatus = nullptr;
  try {
    Disconnect();
  } catch (...) {
  }
}

bool TFTPControl::Aborted() const {
  return Abort || platform::ProgramEnding();
}

bool TFTPControl::CheckArgument(std::string_view text) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) return true;
  DoStatus("Refused: an FTP argument holds a line break or NUL");
  return false;
}

bool TFTPControl::ConnectTo(const std::string& HostPort) {
  if (!CheckArgument(HostPort) || !TSocketControl::ConnectTo(HostPort)) return false;
  ReadReply();
  if (!ReplyOK()) {
    TSocketControl::Disconnect();
    return false;
  }
  return true;
}

void TFTPControl::Disconnect() {
  CloseDataConnection();
  if (loggedIn_) {
    loggedIn_ = false;
    try {
      // QUIT may not keep a closing program waiting.
      if (Connected()) TSocketControl::SendCommand("QUIT\r\n", true, kFTPCloseTimeOut);
    } catch (const ESocketError&) {
    }
  }
  TSocketControl::Disconnect();
}

std::string TFTPControl::ReadReply(int32_t TimeOut_) {
  LastReply.clear();
  const int32_t seconds = TimeOut_ == -1 ? TimeOut : TimeOut_;
  const int64_t deadline = seconds > 0 ? MonotonicMs() + int64_t(seconds) * 1000 : -1;
  std::string text = ReadLine(seconds);
  DoStatus(text);
  while (!text.empty() && !FTPReplyComplete(text) && Connected()) {
    int64_t left = deadline < 0 ? 0 : deadline - MonotonicMs();
    if (deadline >= 0 && left <= 0) break;
    std::string line = ReadLine(deadline < 0 ? 0 : int32_t((left + 999) / 1000));
    if (line.empty()) break;
    DoStatus(line);
    text += line;
    if (text.size() > kMaxFTPReply) {
      DoStatus("Reply longer than " + std::to_string(kMaxFTPReply) + " bytes");
      TSocketControl::Disconnect();
      text.clear();
      break;
    }
  }
  // A multi-line reply cut short by the deadline is no reply.
  if (!FTPReplyComplete(text)) text.clear();
  LastReply = text;
  return text;
}

bool TFTPControl::SendCommand(const std::string& Command, bool LogIt, int32_t TimeOut_) {
  PurgeInput();
  try {
    return TSocketControl::SendCommand(Command, LogIt, TimeOut_);
  } catch (const ESocketError& error) {
    DoStatus(std::string("Command failed: ") + error.what());
    return false;
  }
}

bool TFTPControl::SendPassword(const std::string& Password) {
  DoStatus("PASS ...");
  return SendCommand("PASS " + Password + "\r\n", false);
}

bool TFTPControl::Login(const std::string& User, const std::string& Password,
                        const std::string& Account) {
  if (!Connected()) return false;
  Abort = false;
  for (const std::string* argument : std::initializer_list<const std::string*>{
           &User, &Password, &Account, &FirewallUser, &FirewallPassword, &Host})
    if (!CheckArgument(*argument)) return false;
  if (FirewallMode == 1 || FirewallMode == 2) {
    if (!FirewallUser.empty()) {
      SendCommand("USER " + FirewallUser + "\r\n", true);
      if (!LastReply.empty() && LastReply[0] == '3') SendPassword(FirewallPassword);
      if (LastReply.empty() || (LastReply[0] != '1' && LastReply[0] != '2')) return false;
    }
  }
  if (FirewallMode == 2 && !SendCommand("SITE " + Host + "\r\n", true)) return false;
  if (FirewallMode == 3 && !SendCommand("OPEN " + Host + "\r\n", true)) return false;
  bool atHost = FirewallMode == 0 || FirewallMode == 1;
  SendCommand("USER " + User + (atHost ? "@" + Host : "") + "\r\n", true);
  if (LastReply.empty()) return false;
  if (LastReply[0] == '3') SendPassword(Password);
  if (LastReply.empty() || (LastReply[0] != '1' && LastReply[0] != '2')) return false;
  if (!Account.empty() && !SendCommand("ACCT " + Account + "\r\n", true)) return false;
  structure_ = 'S';
  transferType_ = 'A';
  loggedIn_ = true;
  return true;
}

bool TFTPControl::OpenDataConnection() {
  CloseDataConnection();
  std::string type(1, transferType_);
  if (transferType_ == 'L') type += '8';
  if (!SendCommand("TYPE " + type + "\r\n", true, 10)) return false;
  sockaddr_in peer{}, local{};
  if (!PeerAddress(peer) || !LocalAddress(local)) return false;
  if (Passive) {
    if (SendCommand("PASV\r\n", true)) {
      auto numbers = ParsePASVReply(LastReply);
      if (!numbers) {
        DoStatus("PASV reply is not valid");
        return false;
      }
      uint32_t named = uint32_t((*numbers)[0]) << 24 | uint32_t((*numbers)[1]) << 16 |
                       uint32_t((*numbers)[2]) << 8 | (*numbers)[3];
      // The data connection goes to the server we talk to, whatever address
      // the reply names, so that a reply can never send us elsewhere.
      if (named != ntohl(peer.sin_addr.s_addr))
        DoStatus("PASV names another address; the server's own is used");
      passivePort_ = uint16_t((*numbers)[4] << 8 | (*numbers)[5]);
      return true;
    }
    Passive = false;
  }
  sockaddr_in bindAddress = local;
  bindAddress.sin_port = 0;
  listener_ = platform::ListenOn(bindAddress);
  if (listener_ < 0) return false;
  uint32_t address = ntohl(local.sin_addr.s_addr);
  uint16_t port = ntohs(bindAddress.sin_port);
  std::string command = "PORT " + std::to_string(address >> 24) + "," +
                        std::to_string((address >> 16) & 255) + "," +
                        std::to_string((address >> 8) & 255) + "," + std::to_string(address & 255) +
                        "," + std::to_string(port >> 8) + "," + std::to_string(port & 255) + "\r\n";
  return SendCommand(command, true, 10);
}

bool TFTPControl::SendDataCommand(const std::string& Command, bool LogIt) {
  LastReply.clear();
  PurgeInput();
  try {
    if (LogIt) DoStatus(Command);
    SendString(Command);
    if (Passive) {
      sockaddr_in peer{};
      PeerAddress(peer);
      peer.sin_port = htons(passivePort_);
      dataSocket_ = platform::NewTcpSocket();
      int rc = platform::StartConnect(dataSocket_, peer);
      if (rc != 0 && errno != EINPROGRESS) {
        DoStatus("Data connection failed: error " +
                 std::to_string(platform::SocketErrorFromErrno(errno)));
        CloseFd(dataSocket_);
      }
    }
  } catch (const ESocketError& error) {
    DoStatus(std::string("Command failed: ") + error.what());
    return false;
  }
  ReadReply();
  return ReplyOK();
}

bool TFTPControl::WaitDataConnection() {
  const int64_t limit = SecondsToMs(TimeOut);
  const int64_t start = MonotonicMs();
  if (Passive) {
    if (dataSocket_ < 0) return false;
    int64_t left = limit < 0 ? -1 : std::max<int64_t>(0, limit - (MonotonicMs() - start));
    if (WaitForSocket(dataSocket_, platform::kSocketWritable, left) != WaitResult::Ready ||
        Aborted())
      return false;
    const int soError = platform::PendingConnectError(dataSocket_);
    if (soError != 0) {
      DoStatus("Data connection failed: error " +
               std::to_string(platform::SocketErrorFromErrno(soError)));
      return false;
    }
    return true;
  }
  sockaddr_in peer{};
  PeerAddress(peer);
  while (listener_ >= 0 && !Aborted()) {
    int64_t left = limit < 0 ? -1 : limit - (MonotonicMs() - start);
    if (limit >= 0 && left <= 0) break;
    if (WaitForSocket(listener_, platform::kSocketReadable, left) != WaitResult::Ready) continue;
    sockaddr_in from{};
    int fd = platform::AcceptConnection(listener_, from);
    if (fd < 0) continue;
    // Only the server may connect; anyone else is turned away.
    if (from.sin_addr.s_addr != peer.sin_addr.s_addr) {
      DoStatus("Data connection from another address refused");
      platform::CloseSocket(fd);
      continue;
    }
    dataSocket_ = fd;
    CloseFd(listener_);
    return true;
  }
  return false;
}

bool TFTPControl::ReceiveData(platform::TStream& Stream) {
  const int64_t limit = SecondsToMs(TimeOut);
  int64_t lastData = MonotonicMs();
  TBodyPace pace(TimeOut);
  char block[65536];
  bool ended = false;
  while (!Aborted()) {
    int64_t left = limit < 0 ? -1 : limit - (MonotonicMs() - lastData);
    if (limit >= 0 && left <= 0) break;
    if (pace.TooSlow()) {
      DoStatus("Data slower than " + std::to_string(kMinBodyBytesPerSecond) + " bytes a second");
      break;
    }
    if (WaitForSocket(dataSocket_, platform::kSocketReadable, left) != WaitResult::Ready) continue;
    ssize_t n = platform::ReceiveSome(dataSocket_, block, sizeof block);
    if (n > 0) {
      if (bytesReceived_ + n > MaxSize) {
        DoStatus("File larger than " + std::to_string(MaxSize) + " bytes");
        break;
      }
      Stream.WriteBuffer(block, n);
      bytesReceived_ += n;
      pace.Arrived(n);
      lastData = MonotonicMs();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    ended = n == 0;
    break;
  }
  CloseFd(dataSocket_);
  if (!ended) return false;
  ReadReply();
  DoStatus("*** Received " + std::to_string(bytesReceived_) + " bytes");
  return ReplyOK();
}

void TFTPControl::CloseDataConnection() {
  if (dataSocket_ >= 0 && Connected()) {
    CloseFd(dataSocket_);
    if (SendCommand("ABOR\r\n", true, kFTPCloseTimeOut)) {
    }
    for (int i = 0; i < 5 && !LastReply.empty() && LastReply[0] == '4'; ++i)
      ReadReply(kFTPCloseTimeOut);
  }
  CloseFd(dataSocket_);
  CloseFd(listener_);
}

bool TFTPControl::Retrieve(const std::string& Path, platform::TStream& Stream, char TransferType) {
  if (!Connected() || !CheckArgument(Path)) return false;
  Abort = false;
  transferType_ = TransferType;
  bytesReceived_ = 0;
  bool result = false;
  if (OpenDataConnection() && SendDataCommand("RETR " + Path + "\r\n", true) &&
      WaitDataConnection())
    result = ReceiveData(Stream);
  CloseDataConnection();
  return result;
}

}  // namespace zelvix::common
