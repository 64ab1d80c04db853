// The alert rule store's error: its what() is the sentence the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class NativeAlertError : public std::runtime_error {
public:
  enum class Kind { invalidRule, notFound, unsupportedSchema, staleObservation };

  // "Alert rejected: <message>."
  static NativeAlertError invalidRule(std::string message);
  // "Alert <id> no longer exists."
  static NativeAlertError notFound(std::string id);
  // "Unsupported alert file schema version <version>."
  static NativeAlertError unsupportedSchema(int version);
  // "No recent market observation: <message>."
  static NativeAlertError staleObservation(std::string message);

  Kind kind;
  std::string payload; // the message, the id or the version as text

private:
  NativeAlertError(Kind kind, std::string payload, const std::string &description);
};

} // namespace lv
