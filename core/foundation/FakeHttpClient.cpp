// The scripted HttpClient: routes by URL part, newest route first, every request recorded.
#include "core/foundation/FakeHttpClient.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lv {

void FakeHttpClient::route(std::string urlPart, Responder responder) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{std::move(urlPart), std::move(responder), std::nullopt});
}

void FakeHttpClient::route(std::string urlPart, int status, std::string body) {
  route(std::move(urlPart), [status, body = std::move(body)](const HttpRequest &request) {
    HttpResponse response;
    response.status = status;
    response.finalUrl = request.url;
    response.body = body;
    return response;
  });
}

void FakeHttpClient::fail(std::string urlPart, HttpFailure failure, std::string message) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{std::move(urlPart), nullptr, HttpError(failure, std::move(message))});
}

std::string FakeHttpClient::readFixture(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("Missing fixture " + path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

HttpResponse FakeHttpClient::send(const HttpRequest &request, const CancelToken *cancel) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (cancel && cancel->isCancelled())
      throw HttpError(HttpFailure::cancelled, "cancelled");
    auto found = routes_.rbegin();
    while (found != routes_.rend() && request.url.find(found->urlPart) == std::string::npos)
      ++found;
    if (found == routes_.rend())
      throw HttpError(HttpFailure::cannotConnect, "Could not connect to the server.",
                      "no scripted route matches " + request.url);
    if (found->failure)
      throw *found->failure;
    responder = found->responder;
  }
  // Called outside the lock so a responder may inspect the recorded requests.
  HttpResponse response = responder(request);
  if (response.finalUrl.empty())
    response.finalUrl = request.url;
  return response;
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpClient::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

} // namespace lv
