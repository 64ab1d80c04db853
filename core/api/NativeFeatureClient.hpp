// The object screens call the local API through: request URLs, JSON bodies and answer decoding.
#pragma once

#include "core/api/LocalApiUrl.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class NativeEndpointRouter;

struct ProductEventRequest {
  std::string name;
  std::map<std::string, std::string> properties;
  bool operator==(const ProductEventRequest &) const = default;
};

struct ProductEventAcknowledgement {
  bool recorded = false;
  bool operator==(const ProductEventAcknowledgement &) const = default;
};

// Both keys always written.
Json toJson(const ProductEventRequest &value);
void fromJson(const JsonReader &reader, ProductEventRequest &out);
// "recorded" required.
Json toJson(const ProductEventAcknowledgement &value);
void fromJson(const JsonReader &reader, ProductEventAcknowledgement &out);

// Holds no request state; may be called from several threads at once.
class NativeFeatureClient {
public:
  static constexpr std::string_view kBaseURL = "native://lumbrevault";

  explicit NativeFeatureClient(std::shared_ptr<NativeEndpointRouter> router);

  // The URL of unencoded segments (empty ones left out) and query items; no "?" without items.
  // Throws NativeFeatureError::invalidURL when the URL cannot be built.
  static std::string requestURL(const std::vector<std::string> &pathSegments,
                                const std::vector<LocalApiQueryItem> &queryItems);
  // The URL of "a/b?x=1": the path part is unencoded text (a "%" is itself encoded), the query part
  // already-encoded URL text.
  static std::string requestURL(std::string_view path);

  // The router's answer bytes, unchanged; the router's and the services' errors pass out unchanged.
  std::string performRawRequest(std::string_view path, std::string_view method, const Json *body = nullptr);

  // Decodes an answer; on failure throws incompatibleService("Native feature <endpoint> returned
  // malformed data: <cause>").
  template <class T> static T decodeResponse(std::string_view data, std::string_view endpoint) {
    T value{};
    decodeInto(data, endpoint, [&value](const JsonReader &reader) { fromJson(reader, value); });
    return value;
  }

  // Posts one product event; throws what the request throws, or incompatibleService("Local product
  // event was not recorded") when the answer says so.
  void recordProductEvent(const std::string &name, const std::map<std::string, std::string> &properties);

private:
  static void decodeInto(std::string_view data, std::string_view endpoint,
                         const std::function<void(const JsonReader &)> &decode);

  std::shared_ptr<NativeEndpointRouter> router_;
};

} // namespace lv
