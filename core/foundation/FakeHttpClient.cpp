// The scripted HttpClient: routes by URL part, newest route first, every request recorded.
#include "core/foundation/FakeHttpClient.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lv {

namespace {

// As the real client does before any body byte: a declared Content-Length over the cap.
void refuseAnnouncedOverCap(const HttpRequest &request, const HttpResponse &response) {
  // A missing length counts as 0 and passes. With a cap of 10, a declared 10 still passes and 11
  // throws.
  if (response.declaredLength().value_or(0) <= request.bodyCap)
    return;
  HttpError error(HttpFailure::bodyTooLarge, "The response exceeded the allowed size.", "announced length over the cap");
  error.announced = true;
  throw error;
}

} // namespace

void FakeHttpClient::route(std::string urlPart, Responder responder) {
  std::lock_guard lock(mutex_);
  // The stream responder stays empty, which is how send() and stream() know to call the plain one.
  routes_.push_back(Route{std::move(urlPart), std::move(responder), std::nullopt});
}

void FakeHttpClient::route(std::string urlPart, int status, std::string body) {
  // Takes no lock here: the overload it calls locks the same non-recursive mutex.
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
  // The null responder is never called, because match() throws the stored failure first.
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

void FakeHttpClient::routeStream(std::string urlPart, StreamResponder responder) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{std::move(urlPart), nullptr, std::nullopt, std::move(responder)});
}

FakeHttpClient::Route FakeHttpClient::match(const HttpRequest &request, const CancelToken *cancel) {
  std::lock_guard lock(mutex_);
  // Recorded before any throw below, so cancelled, failing and unmatched requests are counted too.
  requests_.push_back(request);
  if (cancel && cancel->isCancelled())
    throw HttpError(HttpFailure::cancelled, "cancelled");
  // Walks from the newest route back. With "/a" added before "/a/b", a URL holding "/a/b" gets the
  // second; added the other way round, "/a" takes it.
  auto found = routes_.rbegin();
  while (found != routes_.rend() && request.url.find(found->urlPart) == std::string::npos)
    ++found;
  if (found == routes_.rend())
    throw HttpError(HttpFailure::cannotConnect, "Could not connect to the server.", "no scripted route matches " + request.url);
  if (found->failure)
    throw *found->failure;
  // A copy, because the responder runs after the lock is released and may itself add routes, which
  // can move the vector's elements.
  return *found;
}

HttpResponse FakeHttpClient::send(const HttpRequest &request, const CancelToken *cancel) {
  const Route route = match(request, cancel);
  // Called outside the lock so a responder may inspect the recorded requests.
  HttpResponse response;
  if (route.streamResponder) {
    std::string body;
    response = route.streamResponder(request, [&](std::string_view piece) { body.append(piece); });
    // Pieces come first, then whatever the responder returned: "ab" and "c" sent with "d" returned
    // give "abcd".
    response.body = body + response.body;
  } else {
    response = route.responder(request);
    refuseAnnouncedOverCap(request, response);
  }
  if (response.finalUrl.empty())
    response.finalUrl = request.url;
  return response;
}

HttpResponse FakeHttpClient::stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel,
                                    const HttpHeadCheck *head) {
  const Route route = match(request, cancel);
  // Without a head check this starts out true, so the null pointer is never dereferenced.
  bool headChecked = head == nullptr;
  const auto checkHead = [&](const HttpResponse &answer) {
    if (headChecked)
      return;
    // Set before the call, so the check runs at most once however many pieces follow.
    headChecked = true;
    HttpResponse headOnly = answer;
    headOnly.body.clear();
    (*head)(headOnly);
  };
  HttpResponse response;
  if (route.streamResponder) {
    response = route.streamResponder(request, [&](std::string_view piece) {
      HttpResponse assumed;
      assumed.status = 200;
      assumed.finalUrl = request.url;
      checkHead(assumed);
      sink(piece);
    });
  } else {
    response = route.responder(request);
    refuseAnnouncedOverCap(request, response);
  }
  if (response.finalUrl.empty())
    response.finalUrl = request.url;
  const bool success = response.status >= 200 && response.status < 300;
  // Does nothing if a piece already triggered it. It has to precede the sink call below, so that a
  // head check that throws keeps the body from the sink.
  if (success)
    checkHead(response);
  if (success && !route.streamResponder) {
    sink(response.body);
    response.body.clear();
  }
  // An error body stays in the response, cut to the cap, instead of going to the sink.
  if (!success && response.body.size() > kHttpErrorBodyCap)
    response.body.resize(kHttpErrorBodyCap);
  return response;
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
  // The copy is made under the lock, so the caller can read it while other threads send.
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpClient::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

} // namespace lv
