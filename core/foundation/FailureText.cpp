// The sentence a caught failure shows the user.
#include "core/foundation/FailureText.hpp"

namespace lv {

std::string failureText(const std::exception_ptr &failure, std::string_view unknown) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &error) {
    return error.what();
  } catch (...) {
    return std::string(unknown);
  }
}

} // namespace lv
