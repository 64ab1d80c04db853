// Reading an outside service's answer so that a body that cannot be read names the service it came from.
#pragma once

#include "core/foundation/Http.hpp"
#include "core/foundation/JsonReader.hpp"

#include <stdexcept>
#include <string_view>

namespace lv {

// An answer of an outside service that came with a 2xx status but cannot be read: what() is
// "<service> (<host>): " and the reader's own sentence ("The data is not valid JSON (byte 25).").
class ServiceAnswerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What `read` makes of an answer of `service` from `url`; a body that is not JSON, or not the JSON
// expected, fails as ServiceAnswerError naming the service. Other errors pass unchanged.
template <class Read>
auto readServiceAnswer(std::string_view service, std::string_view url, Read &&read) -> decltype(read()) {
  try {
    return read();
  } catch (const JsonSyntaxError &error) {
    throw ServiceAnswerError(namedService(service, url) + ": " + error.what());
  } catch (const JsonDecodeError &error) {
    throw ServiceAnswerError(namedService(service, url) + ": " + error.what());
  }
}

} // namespace lv
