// The local API client: strict URL building, JSON bodies and readable decoding failures.
#include "core/api/NativeFeatureClient.hpp"

#include "core/api/NativeEndpointRouter.hpp"
#include "core/api/NativeFeatureError.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UrlParts.hpp"

#include <utility>

namespace lv {

Json toJson(const ProductEventRequest &value) {
  Json properties = Json::object();
  for (const auto &[key, text] : value.properties)
    properties[key] = text;
  return JsonObjectWriter().field("name", value.name).field("properties", properties).done();
}

void fromJson(const JsonReader &reader, ProductEventRequest &out) {
  out.name = reader.required<std::string>("name");
  out.properties = reader.required<std::map<std::string, std::string>>("properties");
}

Json toJson(const ProductEventAcknowledgement &value) {
  return JsonObjectWriter().field("recorded", value.recorded).done();
}

void fromJson(const JsonReader &reader, ProductEventAcknowledgement &out) {
  out.recorded = reader.required<bool>("recorded");
}

NativeFeatureClient::NativeFeatureClient(std::shared_ptr<NativeEndpointRouter> router) : router_(std::move(router)) {}

std::string NativeFeatureClient::requestURL(const std::vector<std::string> &pathSegments,
                                            const std::vector<LocalApiQueryItem> &queryItems) {
  const auto base = urlPartsAnyScheme(kBaseURL);
  if (!base)
    throw NativeFeatureError::invalidURL();
  std::string basePath = base->path;
  while (!basePath.empty() && basePath.front() == '/')
    basePath.erase(basePath.begin());
  while (!basePath.empty() && basePath.back() == '/')
    basePath.pop_back();

  std::vector<std::string> pieces;
  if (!basePath.empty())
    pieces.push_back(basePath);
  for (const auto &segment : pathSegments) {
    auto encoded = percentEncodedSegment(segment);
    if (!encoded.empty())
      pieces.push_back(std::move(encoded));
  }
  std::string url = base->scheme + "://" + base->host + "/";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0)
      url += '/';
    url += pieces[i];
  }
  if (!queryItems.empty())
    url += "?" + encodedQuery(queryItems);
  if (!urlPartsAnyScheme(url))
    throw NativeFeatureError::invalidURL();
  return url;
}

std::string NativeFeatureClient::requestURL(std::string_view path) {
  const std::size_t question = path.find('?');
  const std::string_view pathPart = path.substr(0, question);
  const std::string_view queryPart = question == std::string_view::npos ? std::string_view() : path.substr(question + 1);

  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= pathPart.size()) {
    const std::size_t end = std::min(pathPart.find('/', start), pathPart.size());
    if (end > start)
      segments.emplace_back(pathPart.substr(start, end - start));
    start = end + 1;
  }
  // The query is read as URL text; text that does not read as one gives no items.
  std::vector<LocalApiQueryItem> items;
  const auto parsed = urlPartsAnyScheme(std::string(kBaseURL) + "?" + std::string(queryPart));
  if (parsed && parsed->query)
    items = decodedQueryItems(*parsed->query);
  return requestURL(segments, items);
}

std::string NativeFeatureClient::performRawRequest(std::string_view path, std::string_view method, const Json *body) {
  const std::string url = requestURL(path);
  std::optional<std::string> bytes;
  if (body)
    bytes = writeJsonCompact(*body);
  return router_->dispatch(url, method, bytes);
}

void NativeFeatureClient::decodeInto(std::string_view data, std::string_view endpoint,
                                     const std::function<void(const JsonReader &)> &decode) {
  try {
    const Json document = parseJson(data);
    decode(JsonReader(document));
  } catch (const JsonSyntaxError &error) {
    throw NativeFeatureError::incompatibleService("Native feature " + std::string(endpoint) +
                                                  " returned malformed data: " + error.what());
  } catch (const JsonDecodeError &error) {
    throw NativeFeatureError::incompatibleService("Native feature " + std::string(endpoint) +
                                                  " returned malformed data: " + error.what());
  }
}

void NativeFeatureClient::recordProductEvent(const std::string &name,
                                             const std::map<std::string, std::string> &properties) {
  constexpr std::string_view kEndpoint = "api/product-metrics/events";
  const Json body = encodeJson(ProductEventRequest{name, properties});
  const std::string answer = performRawRequest(kEndpoint, "POST", &body);
  if (!decodeResponse<ProductEventAcknowledgement>(answer, kEndpoint).recorded)
    throw NativeFeatureError::incompatibleService("Local product event was not recorded");
}

} // namespace lv
