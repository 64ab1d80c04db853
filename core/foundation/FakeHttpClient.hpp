// A scripted HttpClient for tests: answers by URL match, records every request.
#pragma once

#include "core/foundation/Http.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class FakeHttpClient final : public HttpClient {
public:
  using Responder = std::function<HttpResponse(const HttpRequest &)>;
  // Answers a streamed request: hands body pieces to the sink itself and returns the rest.
  using StreamResponder = std::function<HttpResponse(const HttpRequest &, const HttpBodySink &)>;

  // Answers requests whose URL contains `urlPart` (first matching route wins; routes added later are tried first).
  void route(std::string urlPart, Responder responder);
  void route(std::string urlPart, int status, std::string body);
  // A route whose body arrives in pieces through stream(); send() collects the pieces into the body.
  void routeStream(std::string urlPart, StreamResponder responder);
  // Fails requests whose URL contains `urlPart` with a transport error.
  void fail(std::string urlPart, HttpFailure failure, std::string message = "The network connection was lost.");
  // Loads a body from a file (a recorded fixture).
  static std::string readFixture(const std::string &path);

  HttpResponse send(const HttpRequest &request, const CancelToken *cancel = nullptr) override;
  // Routes added with route() hand over their whole body in one piece (for a 2xx status), after
  // `head` saw the answer. A stream route's pieces count as a 2xx body: `head` sees status 200
  // without headers (final URL: the request's) before the first piece, or the route's answer when it sent none. With send()
  // and stream() alike they refuse an answer whose Content-Length header passes the request's
  // body cap, before any body, as HttpError bodyTooLarge marked `announced`.
  HttpResponse stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel = nullptr,
                      const HttpHeadCheck *head = nullptr) override;

  std::vector<HttpRequest> requests() const;
  std::size_t requestCount() const;

private:
  struct Route {
    std::string urlPart;
    Responder responder;
    std::optional<HttpError> failure;
    StreamResponder streamResponder;
  };
  // Records the request and finds its route; throws what a failing route or no route gives.
  Route match(const HttpRequest &request, const CancelToken *cancel);
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<HttpRequest> requests_;
};

} // namespace lv
