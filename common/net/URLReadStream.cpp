/*
 * Fetches a URL in full when constructed and then serves it as a stream. ftp and http URLs are
 * downloaded into a memory stream through controls made from the connection settings, by default
 * the process's. Any other text is opened as a local file if it exists. Read, Write and Seek
 * forward to the file stream when there is one, else to the memory stream, else return 0. A failed
 * download leaves an empty memory stream at position 0.
 */
#include "common/net/URLReadStream.h"

#include "common/log/Debug.h"
#include "common/net/FTPControl.h"
#include "common/net/InternetConnection.h"
#include "common/net/SocketControl.h"
#include "common/net/URLText.h"
#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {
namespace {

void Log(const std::string& text) {
  // Every log line passes through RedactSecrets, since the lines carry the URL and the user name.
  Debug().Log(RedactSecrets(text));
}

// host, and ":" with the port unless it is the scheme's own: the request
// line that a proxy gets names the URL as it was written.
std::string WithPort(const std::string& host, int32_t port, int32_t schemePort) {
  // Host "srv" with port 21 for ftp stays "srv"; port 2121 gives "srv:2121".
  return port == schemePort ? host : host + ":" + std::to_string(port);
}

}  // namespace

TURLReadStream::TURLReadStream(std::string URL) : url_(std::move(URL)) {
  // Uses the process-wide settings and kURLReadTimeOut.
  Open(InternetConnection(), kURLReadTimeOut);
}

TURLReadStream::TURLReadStream(std::string URL, const TInternetConnection& settings,
                               int32_t timeOut)
    : url_(std::move(URL)) {
  Open(settings, timeOut);
}

TURLReadStream::~TURLReadStream() = default;

void TURLReadStream::Open(const TInternetConnection& settings, int32_t timeOut) {
  Log("Creating URL read stream for " + url_);
  std::string scheme = ExtractURLScheme(url_);
  try {
    if (platform::AnsiSameText(scheme, "ftp")) {
      Log("Getting FTP Control");
      // A URL without a host falls back to 127.0.0.1. The host, without its port, decides whether
      // the proxy is bypassed.
      std::string host = ExtractURLHost(url_, "127.0.0.1");
      auto control = settings.CreateFTPControl(host);
      control->TimeOut = timeOut;
      Log("Connecting to FTP Server " + host);
      // The URL's own port is kept; the control's default is only the fallback.
      if (control->ConnectTo(WithPort(host, ExtractURLPort(url_, 21), 21))) {
        std::string user = ExtractURLUser(url_, "");
        std::string password = ExtractURLPassword(url_, "");
        // Without a user the log-in is anonymous with kAnonymousPassword, and a password given
        // alone is dropped.
        if (user.empty()) {
          user = "anonymous";
          password = kAnonymousPassword;
        }
        Log("Logging in under " + user);
        if (control->Login(user, password, "")) {
          std::string path = ExtractURLPath(url_);
          Log("Receiving file " + path);
          memory_ = std::make_unique<platform::TMemoryStream>();
          // 'I' requests binary (image) transfer, so the bytes arrive unchanged.
          if (!control->Retrieve(path, *memory_, 'I')) {
            Log("Retrieval failed: " + path);
            // A failed retrieval leaves an empty stream rather than partial data.
            memory_->Clear();
          }
          memory_->SetPosition(0);
          Log("File size is " + std::to_string(memory_->Size()));
        }
      }
    } else if (platform::AnsiSameText(scheme, "http")) {
      Log("Getting HTTP Control");
      std::string host = ExtractURLHost(url_, "127.0.0.1");
      auto control = settings.CreateHTTPControl(host);
      control->TimeOut = timeOut;
      // Host carries any non-default port, while the control's Port stays its default.
      control->Host = WithPort(host, ExtractURLPort(url_, 80), 80);
      Log("Connecting to HTTP Server " + host);
      if (control->Connect()) {
        std::string path = ExtractURLPath(url_);
        Log("Receiving file " + path);
        memory_ = std::make_unique<platform::TMemoryStream>();
        std::string headers;
        if (!control->Get(path, "", headers, *memory_)) {
          Log("Retrieval failed: " + path);
          memory_->Clear();
        }
        memory_->SetPosition(0);
        Log("File size is " + std::to_string(memory_->Size()));
      }
    } else {
      Log("Opening File Stream");
      // A missing file leaves both streams null, so every Read returns 0.
      if (platform::FileExists(url_))
        file_ =
            std::make_unique<platform::TFileStream>(url_, platform::TFileStream::Mode::OpenRead);
    }
  } catch (const std::exception& error) {
    Log(std::string("Exception: ") + error.what());
    // Any std::exception leaves an empty memory stream, if one was made.
    if (memory_) memory_->Clear();
  }
}

int64_t TURLReadStream::Read(void* buffer, int64_t count) {
  if (file_) return file_->Read(buffer, count);
  if (memory_) return memory_->Read(buffer, count);
  return 0;
}

int64_t TURLReadStream::Write(const void* buffer, int64_t count) {
  if (file_) return file_->Write(buffer, count);
  if (memory_) return memory_->Write(buffer, count);
  return 0;
}

int64_t TURLReadStream::Seek(int64_t offset, platform::SeekOrigin origin) {
  if (file_) return file_->Seek(offset, origin);
  if (memory_) return memory_->Seek(offset, origin);
  return 0;
}

}  // namespace zelvix::common
