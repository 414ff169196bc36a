// TSimpleWeb: one HTTP/1.1 request at a time over TSimpleCmd, plain or over
// TLS on the same socket, through the process's proxy (a CONNECT tunnel for
// https), following up to three redirects. The response is decoded by
// THttpResponseDecoder as it arrives: OnTransfer gets decoded body bytes,
// OnHeader every header, and every request ends complete or not with its
// status code exposed. gzip and deflate bodies are inflated piece by piece
// with an output cap; nothing collects a whole compressed body first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "netdata/http/HttpResponseDecoder.h"
#include "netdata/socket/SimpleSock.h"
#include "netdata/url/BasicURL.h"
#include "platform/stream/Stream.h"

namespace zelvix::netdata {

class TSimpleWeb;
using TOnTransfer =
    std::function<void(TSimpleWeb& Sender, int64_t XferLen, const char* Buffer, int32_t BuffLen)>;
using TOnHeader = std::function<void(TSimpleWeb& Sender, const std::string& HeaderField,
                                     const std::string& HeaderValue)>;

// Where requests find the process's proxy: true and the proxy's host and
// port when a request to host goes through one. Without a lookup the
// process's proxy settings (InternetConnection) decide. Loopback targets
// never use a proxy.
using TProxyLookup =
    std::function<bool(const std::string& host, std::string& proxyHost, int32_t& proxyPort)>;
void SetProxyLookup(TProxyLookup lookup);

// At most this many redirects are followed per request.
constexpr int kMaxRedirects = 3;

class TSimpleWeb : public TSimpleCmd {
 public:
  explicit TSimpleWeb(bool KeepData);
  ~TSimpleWeb() override;

  // TimeOut in seconds without new data: -1 DefaultTimeOut, 0 none. True
  // when a whole response arrived (any status: read ResponseCode) or the
  // caller ended the transfer; false on a connect failure, a time-out, a
  // short, malformed or undecodable response, or when the program ends.
  bool Get(const std::string& URL, int32_t TimeOut = -1);
  bool Post(const std::string& URL, const std::string& Body, int32_t TimeOut = -1);
  bool Request(const std::string& Method, const std::string& URL, const std::string& VersionText,
               const std::string& Body, const std::string& ContentType, int32_t TimeOut);

  // The kept body (KeepData), else empty.
  std::string DataText() const;
  platform::TMemoryStream* BodyStream() { return body_.get(); }
  // For an OnTransfer handler that has all it wants: the loop ends after
  // this round and the request counts as received.
  void EndTransfer();
  // An empty Value removes the header. Headers apply to the next request
  // and its redirects.
  void SetRequestHeader(const std::string& Name, const std::string& Value);
  void ClearRequestHeaders();
  void ResetResponse();
  bool GetProxy(const std::string& TargetHost, std::string& Host, int32_t& Port);
  std::string BuildHeaderLines() const;

  std::string ResponseCode;
  std::string ResponseLine;
  std::string HTTPVersion = "1.1";
  const std::vector<std::pair<std::string, std::string>>& ResponseHeaders() const {
    return responseHeaders_;
  }
  std::string ResponseHeader(const std::string& Name) const;
  // The last response arrived whole.
  bool Complete() const { return complete_; }
  // Why the last request failed, for the caller's log.
  const std::string& FailureText() const { return failure_; }
  // The URL the last response came from, after redirects.
  const std::string& FinalURL() const { return finalURL_; }

  TOnTransfer OnTransfer;
  TOnHeader OnHeader;
  THttpLimits Limits;

  bool AfterConnect() override;

 private:
  bool RequestOnce(const std::string& Method, TBasicURL& url, const std::string& Body,
                   const std::string& ContentType, int32_t TimeOut,
                   const std::weak_ptr<int>& alive);
  bool OpenTunnel(const std::string& Host, int32_t Port, int32_t TimeOut,
                  const std::weak_ptr<int>& alive);
  bool ReadResponse(int32_t TimeOut, bool HeadRequest, const std::weak_ptr<int>& alive);
  void LogRequest(const std::string& Text);
  void SetFailure(const std::string& Text);

  bool keepData_;
  std::unique_ptr<platform::TMemoryStream> body_;
  bool endOfTransfer_ = false;
  bool complete_ = false;
  std::string failure_;
  std::string finalURL_;
  std::vector<std::pair<std::string, std::string>> requestHeaders_;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
};

}  // namespace zelvix::netdata
