// The HTTP seam: requests, answers, transport failures and cancellation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

// Shared cancellation flag; a request checks it while it runs.
class CancelToken {
public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }

private:
  std::atomic<bool> cancelled_{false};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The whole request, redirects and a streamed body included (a time-out failure once it passes),
  // unless `wholeTransferDeadline` is false.
  std::chrono::milliseconds timeout{30'000};
  // stream() only: false makes `timeout` bound connecting alone, for a large download that may take
  // hours on a slow link; `stallTimeout` then ends a transfer that stopped moving.
  bool wholeTransferDeadline = true;
  // stream(): the transfer fails with a time-out once less than a byte a second arrived over this long.
  std::chrono::seconds stallTimeout{60};
  std::size_t bodyCap = 64u * 1024u * 1024u;  // the answer's body may not exceed this
  // Names of headers that carry a secret (an API key). They are dropped, like Authorization,
  // Cookie and Proxy-Authorization, when a redirect leads to another origin.
  std::vector<std::string> credentialHeaders;
};

// stream(): an answer that is not 2xx keeps at most this much of its body; the rest is not read.
inline constexpr std::size_t kHttpErrorBodyCap = 1u << 20;

struct HttpResponse {
  int status = 0;
  // Header names lower-cased; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::string finalUrl;
  std::string body;

  std::string header(const std::string &lowerCaseName) const;
  // The Content-Length the answer declares; nothing when it declares none or no plain decimal number,
  // the largest value for one too long to hold.
  std::optional<std::uint64_t> declaredLength() const;
};

enum class HttpFailure { timeout, cannotConnect, dnsFailure, connectionLost, tls, cancelled, bodyTooLarge, insecureRedirect, other };

// A transport failure (no HTTP answer). what() is a short user-facing sentence; detail is for logs.
class HttpError : public std::runtime_error {
public:
  HttpError(HttpFailure failure, std::string message, std::string detail = {});
  HttpFailure failure;
  std::string detail;
  // bodyTooLarge only: the answer announced a Content-Length over the cap, so no body byte was taken.
  bool announced = false;
};

// The same failure told with the service it came from, "<service> (<host>): <sentence>", so a bare
// transport sentence says what could not be reached. The host is left out when `url` has none; a
// cancellation is returned unchanged.
HttpError serviceHttpError(const HttpError &error, std::string_view service, std::string_view url);
// "<service> (<host>)", or the service alone when `url` has no host.
std::string namedService(std::string_view service, std::string_view url);


// Receives an answer's body piece by piece while it arrives; it may throw to end the transfer.
using HttpBodySink = std::function<void(std::string_view piece)>;
// Sees a 2xx answer's status, headers and final URL (no body) before its first piece reaches the sink;
// it may throw to end the transfer.
using HttpHeadCheck = std::function<void(const HttpResponse &head)>;

class HttpClient {
public:
  virtual ~HttpClient() = default;
  // Sends the request and returns any HTTP answer (every status, 4xx and 5xx included);
  // throws HttpError when no answer arrives. Thread-safe.
  virtual HttpResponse send(const HttpRequest &request, const CancelToken *cancel = nullptr) = 0;
  // Like send(), but the body of a 2xx answer goes to `sink` while it arrives and is not kept in the
  // response, after `head` (when given) has seen its status and headers; other answers keep at
  // most kHttpErrorBodyCap of their body. The body cap counts the streamed bytes. An exception
  // from the sink or the head check ends the transfer and propagates unchanged. This default
  // receives the whole answer first and hands its body over in one piece.
  virtual HttpResponse stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel = nullptr,
                              const HttpHeadCheck *head = nullptr);
};

// libcurl: TLS verification on, redirects followed only to https (at most 5), body cap
// enforced while reading, cancellation polled while transferring, credentials kept to their origin.
class CurlHttpClient final : public HttpClient {
public:
  CurlHttpClient();
  // Tests against a loopback server may allow plain http for 127.0.0.1 only.
  explicit CurlHttpClient(bool allowLoopbackHttp);
  HttpResponse send(const HttpRequest &request, const CancelToken *cancel = nullptr) override;
  HttpResponse stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel = nullptr,
                      const HttpHeadCheck *head = nullptr) override;

private:
  HttpResponse perform(const HttpRequest &request, const HttpBodySink *sink, const HttpHeadCheck *head, const CancelToken *cancel);

  bool allowLoopbackHttp_ = false;
};

// The production client shared by services that are given none.
std::shared_ptr<HttpClient> defaultHttpClient();

} // namespace lv
