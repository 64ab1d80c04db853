// The failures of the local API router and its client; what() is the sentence the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class NativeFeatureError : public std::runtime_error {
public:
  enum class Kind { serverError, incompatibleService, nativeFeatureUnavailable, invalidURL, invalidResponse, invalidRequest };

  // The message itself.
  static NativeFeatureError serverError(std::string message);
  static NativeFeatureError incompatibleService(std::string message);
  // "<path> has not yet been migrated to the native engine."
  static NativeFeatureError nativeFeatureUnavailable(std::string path);
  // "Invalid native feature route"
  static NativeFeatureError invalidURL();
  // "Invalid native feature response"
  static NativeFeatureError invalidResponse();
  // A request the router refuses before any service sees it; the message itself.
  static NativeFeatureError invalidRequest(std::string message);

  Kind kind;
  std::string path;   // nativeFeatureUnavailable only

private:
  NativeFeatureError(Kind kind, const std::string &description) : std::runtime_error(description), kind(kind) {}
};

} // namespace lv
