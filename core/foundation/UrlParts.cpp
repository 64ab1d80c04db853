// URL splitting over libcurl's CURLU handle.
#include "core/foundation/UrlParts.hpp"

#include <curl/curl.h>

#include <memory>

namespace lv {

std::optional<UrlParts> urlParts(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  const std::string text(url);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char *value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK)
      return std::nullopt;
    std::string copy = value;
    curl_free(value);
    return copy;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part(CURLUPART_PATH, 0);
  if (!scheme || !host || host->empty() || !port || !path)
    return std::nullopt;
  return UrlParts{std::move(*scheme), std::move(*host), std::move(*port), std::move(*path), part(CURLUPART_USER, 0),
                  part(CURLUPART_PASSWORD, 0)};
}

} // namespace lv
