// The alert rule store's error texts.
#include "core/alerts/NativeAlertError.hpp"

#include <utility>

namespace lv {

// Turns the ways the rule store refuses a request into one exception type, through factories that
// pair a complete sentence for what() with the bare detail kept in payload.
NativeAlertError::NativeAlertError(Kind kind, std::string payload, const std::string &description)
    : std::runtime_error(description), kind(kind), payload(std::move(payload)) {}

NativeAlertError NativeAlertError::invalidRule(std::string message) {
  // The sentence is composed first because the return's braces are evaluated left to right: after
  // std::move(message) has filled payload, message can no longer be relied on.
  const std::string text = "Alert rejected: " + message + ".";
  return {Kind::invalidRule, std::move(message), text};
}

NativeAlertError NativeAlertError::notFound(std::string id) {
  const std::string text = "Alert " + id + " no longer exists.";
  return {Kind::notFound, std::move(id), text};
}

NativeAlertError NativeAlertError::unsupportedSchema(int version) {
  const std::string number = std::to_string(version);
  return {Kind::unsupportedSchema, number, "Unsupported alert file schema version " + number + "."};
}

NativeAlertError NativeAlertError::staleObservation(std::string message) {
  const std::string text = "No recent market observation: " + message + ".";
  return {Kind::staleObservation, std::move(message), text};
}

} // namespace lv
