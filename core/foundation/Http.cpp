// The plain parts of the HTTP seam: header look-up and the transport error.
#include "core/foundation/Http.hpp"

namespace lv {

std::string HttpResponse::header(const std::string &lowerCaseName) const {
  const auto found = headers.find(lowerCaseName);
  return found == headers.end() ? std::string() : found->second;
}

HttpError::HttpError(HttpFailure failure, std::string message, std::string detail)
    : std::runtime_error(std::move(message)), failure(failure), detail(std::move(detail)) {}

} // namespace lv
