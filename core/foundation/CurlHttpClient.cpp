// The libcurl HttpClient: https only, redirects followed by hand so each hop's scheme is checked.
#include "core/foundation/Http.hpp"

#include "core/foundation/HttpFailureMessage.hpp"

#include "core/foundation/UrlParts.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

namespace lv {

namespace {

constexpr int kMaxRedirects = 5;
// How often a waiting transfer looks at its cancel token.
constexpr int kPollMilliseconds = 50;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError failureError(HttpFailure failure, std::string detail) {
  return HttpError(failure, httpFailureMessage(failure), std::move(detail));
}

struct CurlFailureCase {
  CURLcode code;
  HttpFailure failure;
};

constexpr CurlFailureCase kCurlFailures[] = {
    {CURLE_OPERATION_TIMEDOUT, HttpFailure::timeout},
    {CURLE_COULDNT_CONNECT, HttpFailure::cannotConnect},
    {CURLE_COULDNT_RESOLVE_HOST, HttpFailure::dnsFailure},
    {CURLE_RECV_ERROR, HttpFailure::connectionLost},
    {CURLE_SEND_ERROR, HttpFailure::connectionLost},
    {CURLE_GOT_NOTHING, HttpFailure::connectionLost},
    {CURLE_PARTIAL_FILE, HttpFailure::connectionLost},
    {CURLE_SSL_CONNECT_ERROR, HttpFailure::tls},
    {CURLE_PEER_FAILED_VERIFICATION, HttpFailure::tls},
    {CURLE_SSL_ENGINE_NOTFOUND, HttpFailure::tls},
    {CURLE_SSL_ENGINE_SETFAILED, HttpFailure::tls},
    {CURLE_SSL_CERTPROBLEM, HttpFailure::tls},
    {CURLE_SSL_CIPHER, HttpFailure::tls},
    {CURLE_USE_SSL_FAILED, HttpFailure::tls},
    {CURLE_SSL_ENGINE_INITFAILED, HttpFailure::tls},
    {CURLE_SSL_CACERT_BADFILE, HttpFailure::tls},
    {CURLE_SSL_SHUTDOWN_FAILED, HttpFailure::tls},
    {CURLE_SSL_CRL_BADFILE, HttpFailure::tls},
    {CURLE_SSL_ISSUER_ERROR, HttpFailure::tls},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, HttpFailure::tls},
    {CURLE_SSL_INVALIDCERTSTATUS, HttpFailure::tls},
    {CURLE_SSL_CLIENTCERT, HttpFailure::tls},
    {CURLE_FILESIZE_EXCEEDED, HttpFailure::bodyTooLarge},
};

HttpFailure failureOf(CURLcode code) {
  for (const auto &entry : kCurlFailures)
    if (entry.code == code)
      return entry.failure;
  return HttpFailure::other;
}

std::string headerLowerCased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view headerTrimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool isLoopbackHost(const std::string &host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameName(std::string_view a, std::string_view b) { return headerLowerCased(a) == headerLowerCased(b); }

// Credentials a redirect must not carry to another origin: the standard ones and those the request marks.
bool isCredentialHeader(const std::string &name, const std::vector<std::string> &marked) {
  if (sameName(name, "authorization") || sameName(name, "proxy-authorization") || sameName(name, "cookie"))
    return true;
  return std::any_of(marked.begin(), marked.end(), [&](const std::string &other) { return sameName(name, other); });
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// What one hop collects while curl runs.
struct Transfer {
  std::size_t bodyCap = 0;
  const CancelToken *cancel = nullptr;
  std::string body;
  std::map<std::string, std::string> headers;
  bool bodyTooLarge = false;
  bool cancelled = false;
  // Streaming: a 2xx body goes to the sink instead of `body`, after the head check saw the head;
  // any other body is kept only up to its own small cap.
  CURL *easy = nullptr;
  const HttpBodySink *sink = nullptr;
  const HttpHeadCheck *head = nullptr;
  bool headChecked = false;
  std::string url;  // the address of the hop being read: the head's final URL
  bool errorBodyCut = false;
  std::size_t streamed = 0;
  std::exception_ptr sinkFailure;
};

// Hands the head of a 2xx answer to the head check once; false when the check ended the transfer.
bool checkHead(Transfer &transfer, long status) {
  if (transfer.headChecked || !transfer.head)
    return true;
  transfer.headChecked = true;
  HttpResponse head;
  head.status = int(status);
  head.headers = transfer.headers;
  head.finalUrl = transfer.url;
  try {
    (*transfer.head)(head);
  } catch (...) {
    transfer.sinkFailure = std::current_exception();
    return false;
  }
  return true;
}

// Hands a piece of a 2xx body to the sink; false ends the transfer. The sink's exception is kept
// for the caller, since it must not cross curl.
bool streamPiece(Transfer &transfer, const char *data, size_t length) {
  if (length > transfer.bodyCap - transfer.streamed) {
    transfer.bodyTooLarge = true;
    return false;
  }
  try {
    (*transfer.sink)(std::string_view(data, length));
  } catch (...) {
    transfer.sinkFailure = std::current_exception();
    return false;
  }
  transfer.streamed += length;
  return true;
}

size_t writeBody(char *data, size_t size, size_t count, void *user) {
  auto *transfer = static_cast<Transfer *>(user);
  const size_t length = size * count;
  if (transfer->sink) {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300)
      return checkHead(*transfer, status) && streamPiece(*transfer, data, length) ? length : 0;
    // An error answer is read for its first part only; a huge one must not fill memory.
    const std::size_t cap = std::min(transfer->bodyCap, kHttpErrorBodyCap);
    if (length > cap - transfer->body.size()) {
      transfer->body.append(data, cap - transfer->body.size());
      transfer->errorBodyCut = true;
      return 0;
    }
    transfer->body.append(data, length);
    return length;
  }
  if (length > transfer->bodyCap - transfer->body.size()) {
    transfer->bodyTooLarge = true;
    return 0;
  }
  transfer->body.append(data, length);
  return length;
}

size_t collectHeader(char *data, size_t size, size_t count, void *user) {
  auto *transfer = static_cast<Transfer *>(user);
  const size_t length = size * count;
  const std::string_view line = headerTrimmed(std::string_view(data, length));
  // A new status line (after "100 Continue") starts a fresh header block.
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos)
    return length;
  transfer->headers[headerLowerCased(headerTrimmed(line.substr(0, colon)))] = std::string(headerTrimmed(line.substr(colon + 1)));
  return length;
}

int pollCancel(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto *transfer = static_cast<Transfer *>(user);
  if (transfer->cancel && transfer->cancel->isCancelled()) {
    transfer->cancelled = true;
    return 1;
  }
  return 0;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Runs one transfer on a multi handle so a cancel is seen within a poll interval even
// while the server is silent.
CURLcode performCancellable(CURL *easy, Transfer &transfer) {
  MultiHandle multi(curl_multi_init(), curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
    return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int queued = 0;
      CURLMsg *message = curl_multi_info_read(multi.get(), &queued);
      result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
      break;
    }
    if (transfer.cancel && transfer.cancel->isCancelled()) {
      transfer.cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
  }
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

bool sendsBody(const std::string &method, const std::string &body) {
  return !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
}

void configureMethod(CURL *easy, const std::string &method, const std::string *body) {
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
  }
  if (method != "GET" && !(method == "POST" && body))
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

HeaderList headerList(const std::vector<std::pair<std::string, std::string>> &headers) {
  HeaderList list(nullptr, curl_slist_free_all);
  auto append = [&](const std::string &line) {
    curl_slist *grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
      throw failureError(HttpFailure::other, "out of memory building headers");
    list.release();
    list.reset(grown);
  };
  for (const auto &[name, value] : headers)
    append(value.empty() ? name + ";" : name + ": " + value);
  // curl would otherwise wait for "100 Continue" before sending a large body.
  append("Expect:");
  return list;
}

std::string curlDetail(CURLcode code, const char *errorBuffer) {
  std::string detail = "curl " + std::to_string(int(code)) + ": ";
  detail += errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
  return detail;
}

} // namespace

CurlHttpClient::CurlHttpClient() = default;

CurlHttpClient::CurlHttpClient(bool allowLoopbackHttp) : allowLoopbackHttp_(allowLoopbackHttp) {}

HttpResponse CurlHttpClient::send(const HttpRequest &request, const CancelToken *cancel) {
  return perform(request, nullptr, nullptr, cancel);
}

HttpResponse CurlHttpClient::stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel,
                                    const HttpHeadCheck *head) {
  return perform(request, &sink, head, cancel);
}

HttpResponse CurlHttpClient::perform(const HttpRequest &request, const HttpBodySink *sink, const HttpHeadCheck *head,
                                     const CancelToken *cancel) {
  initialiseCurlOnce();
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  auto schemeAllowed = [&](const UrlOrigin &parts) {
    return parts.scheme == "https" || (allowLoopbackHttp_ && parts.scheme == "http" && isLoopbackHost(parts.host));
  };

  auto parts = urlOrigin(request.url);
  if (!parts)
    throw HttpError(HttpFailure::other, "unsupported URL", "not an absolute URL");
  if (!schemeAllowed(*parts))
    throw HttpError(HttpFailure::other, "unsupported URL", "scheme " + parts->scheme + " is not sent");
  for (const auto &[name, value] : request.headers)
    if (hasLineBreak(name) || hasLineBreak(value))
      throw failureError(HttpFailure::other, "a request header holds a line break");

  EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy)
    throw failureError(HttpFailure::other, "curl_easy_init failed");
  CURL *handle = easy.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.bodyCap = request.bodyCap;
  transfer.cancel = cancel;
  transfer.easy = handle;
  transfer.sink = sink;
  transfer.head = head;

  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, pollCancel);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // A long download opts out of the total deadline and is bounded by its progress instead: only a
  // stalled one fails. A stream's cap is left to the write callback, so an error answer with a long
  // body keeps its status.
  const bool bounded = !sink || request.wholeTransferDeadline;
  if (sink) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(std::max<std::int64_t>(1, request.stallTimeout.count())));
  } else if (request.bodyCap > 0) {
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.bodyCap));
  }

  std::string url = request.url;
  std::string method = request.method;
  bool withBody = sendsBody(method, request.body);
  auto headers = request.headers;

  for (int redirects = 0;; ++redirects) {
    if (cancel && cancel->isCancelled())
      throw failureError(HttpFailure::cancelled, "cancelled before sending");
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (bounded && remaining.count() <= 0)
      throw failureError(HttpFailure::timeout, "deadline passed between redirects");

    const HeaderList list = headerList(headers);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, parts->scheme.c_str());
    // Loopback traffic never goes through a proxy from the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, isLoopbackHost(parts->host) ? "" : nullptr);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, bounded ? long(remaining.count()) : 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
    configureMethod(handle, method, withBody ? &request.body : nullptr);
    transfer.body.clear();
    transfer.headers.clear();
    transfer.url = url;
    transfer.errorBodyCut = false;
    errorBuffer[0] = '\0';

    CURLcode code = performCancellable(handle, transfer);
    if (transfer.errorBodyCut && code == CURLE_WRITE_ERROR)
      code = CURLE_OK;
    if (transfer.sinkFailure)
      std::rethrow_exception(transfer.sinkFailure);
    if (transfer.cancelled)
      throw failureError(HttpFailure::cancelled, "cancelled while transferring");
    if (transfer.bodyTooLarge)
      throw failureError(HttpFailure::bodyTooLarge, "body passed " + std::to_string(request.bodyCap) + " bytes");
    if (code != CURLE_OK) {
      HttpError error = failureError(failureOf(code), curlDetail(code, errorBuffer));
      error.announced = code == CURLE_FILESIZE_EXCEEDED;
      throw error;
    }

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char *location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (!isRedirectStatus(status) || !location) {
      // An empty 2xx body never reached the write callback.
      if (sink && status >= 200 && status < 300 && !checkHead(transfer, status))
        std::rethrow_exception(transfer.sinkFailure);
      char *effective = nullptr;
      curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
      HttpResponse response;
      response.status = int(status);
      response.headers = std::move(transfer.headers);
      response.finalUrl = effective ? effective : url;
      response.body = std::move(transfer.body);
      return response;
    }
    if (redirects == kMaxRedirects)
      throw HttpError(HttpFailure::other, "too many HTTP redirects", "more than 5 redirects");

    const std::string next = location;
    const auto nextParts = urlOrigin(next);
    if (!nextParts || !schemeAllowed(*nextParts))
      throw failureError(HttpFailure::insecureRedirect,
                         "redirect to " + (nextParts ? nextParts->scheme + "://" + nextParts->host : "a malformed address") +
                             " refused");
    // A redirect that leaves the origin drops the credentials.
    if (!(*nextParts == *parts))
      std::erase_if(headers, [&](const auto &header) { return isCredentialHeader(header.first, request.credentialHeaders); });
    // Browsers' rule: 303 always, and 301/302 after a POST, continue as GET without the body.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      withBody = false;
      std::erase_if(headers, [](const auto &header) { return sameName(header.first, "content-type"); });
    }
    url = next;
    parts = nextParts;
  }
}

std::shared_ptr<HttpClient> defaultHttpClient() {
  static const std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
  return client;
}

} // namespace lv
