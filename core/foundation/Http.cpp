// The plain parts of the HTTP seam: header look-up and the transport error.
#include "core/foundation/Http.hpp"

#include "core/foundation/HttpFailureMessage.hpp"
#include "core/foundation/UrlParts.hpp"

#include <charconv>
#include <limits>

namespace lv {

std::string HttpResponse::header(const std::string &lowerCaseName) const {
  const auto found = headers.find(lowerCaseName);
  return found == headers.end() ? std::string() : found->second;
}

std::optional<std::uint64_t> HttpResponse::declaredLength() const {
  const std::string text = header("content-length");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size())
    return std::nullopt;
  // More digits than any length we could hold still declares far too much.
  if (error == std::errc::result_out_of_range)
    return std::numeric_limits<std::uint64_t>::max();
  if (error != std::errc())
    return std::nullopt;
  return value;
}

HttpResponse HttpClient::stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel,
                                const HttpHeadCheck *head) {
  HttpResponse response = send(request, cancel);
  if (response.status < 200 || response.status >= 300) {
    if (response.body.size() > kHttpErrorBodyCap)
      response.body.resize(kHttpErrorBodyCap);
    return response;
  }
  if (head) {
    HttpResponse headOnly = response;
    headOnly.body.clear();
    (*head)(headOnly);
  }
  sink(response.body);
  response.body.clear();
  return response;
}

HttpError::HttpError(HttpFailure failure, std::string message, std::string detail)
    : std::runtime_error(std::move(message)), failure(failure), detail(std::move(detail)) {}

HttpError serviceHttpError(const HttpError &error, std::string_view service, std::string_view url) {
  if (error.failure == HttpFailure::cancelled)
    return error;
  HttpError told(error.failure, namedService(service, url) + ": " + error.what(), error.detail);
  told.announced = error.announced;
  return told;
}

std::string namedService(std::string_view service, std::string_view url) {
  std::string named(service);
  if (const auto parts = urlParts(url); parts && !parts->host.empty())
    named += " (" + parts->host + ")";
  return named;
}

std::string httpFailureMessage(HttpFailure failure) {
  switch (failure) {
  case HttpFailure::timeout:
    return "The request timed out.";
  case HttpFailure::cannotConnect:
    return "Could not connect to the server.";
  case HttpFailure::dnsFailure:
    return "A server with the specified hostname could not be found.";
  case HttpFailure::connectionLost:
    return "The network connection was lost.";
  case HttpFailure::tls:
    return "An SSL error has occurred and a secure connection to the server cannot be made.";
  case HttpFailure::cancelled:
    return "cancelled";
  case HttpFailure::bodyTooLarge:
    return "The response exceeded the allowed size.";
  case HttpFailure::insecureRedirect:
    return "Redirects are only followed to https.";
  case HttpFailure::other:
    return "An unknown error occurred.";
  }
  return "An unknown error occurred.";
}

} // namespace lv
