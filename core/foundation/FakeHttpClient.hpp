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

  // Answers requests whose URL contains `urlPart` (first matching route wins; routes added later are tried first).
  void route(std::string urlPart, Responder responder);
  void route(std::string urlPart, int status, std::string body);
  // Fails requests whose URL contains `urlPart` with a transport error.
  void fail(std::string urlPart, HttpFailure failure, std::string message = "The network connection was lost.");
  // Loads a body from a file (a recorded fixture).
  static std::string readFixture(const std::string &path);

  HttpResponse send(const HttpRequest &request, const CancelToken *cancel = nullptr) override;

  std::vector<HttpRequest> requests() const;
  std::size_t requestCount() const;

private:
  struct Route {
    std::string urlPart;
    Responder responder;
    std::optional<HttpError> failure;
  };
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<HttpRequest> requests_;
};

} // namespace lv
