// The failures of the local API router and its client.
#include "core/api/NativeFeatureError.hpp"

#include <utility>

namespace lv {

NativeFeatureError NativeFeatureError::serverError(std::string message) {
  return NativeFeatureError(Kind::serverError, message);
}

NativeFeatureError NativeFeatureError::incompatibleService(std::string message) {
  return NativeFeatureError(Kind::incompatibleService, message);
}

NativeFeatureError NativeFeatureError::nativeFeatureUnavailable(std::string path) {
  NativeFeatureError error(Kind::nativeFeatureUnavailable, path + " has not yet been migrated to the native engine.");
  error.path = std::move(path);
  return error;
}

NativeFeatureError NativeFeatureError::invalidURL() {
  return NativeFeatureError(Kind::invalidURL, "Invalid native feature route");
}

NativeFeatureError NativeFeatureError::invalidResponse() {
  return NativeFeatureError(Kind::invalidResponse, "Invalid native feature response");
}

NativeFeatureError NativeFeatureError::invalidRequest(std::string message) {
  return NativeFeatureError(Kind::invalidRequest, message);
}

} // namespace lv
