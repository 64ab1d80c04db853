// The general validation and archive error and its user-facing texts.
#include "core/foundation/SelectionError.hpp"

#include <utility>

namespace lv {

SelectionError::SelectionError(Kind kindValue, std::string textValue, const std::string &description)
    : std::runtime_error(description), kind(kindValue), text(std::move(textValue)) {}

SelectionError SelectionError::invalid(std::string message) {
  const std::string description = message;
  return SelectionError(Kind::invalid, std::move(message), description);
}

SelectionError SelectionError::immutable(std::string identifier) {
  const std::string description = "Run " + identifier + " is immutable. Create a new run.";
  return SelectionError(Kind::immutable, std::move(identifier), description);
}

SelectionError SelectionError::corrupt(std::string detail) {
  const std::string description = "Selection archive failed verification: " + detail;
  return SelectionError(Kind::corrupt, std::move(detail), description);
}

} // namespace lv
