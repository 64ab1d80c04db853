// URL splitting over libcurl's CURLU handle.
#include "core/foundation/UrlParts.hpp"

#include <curl/curl.h>

#include <memory>

namespace lv {

namespace {

std::optional<UrlParts> splitUrlWithCurl(std::string_view url, bool anyScheme) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  const std::string text(url);
  // Another scheme's path is kept as written: no dot segments removed.
  const unsigned setFlags = anyScheme ? (CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) : 0u;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), setFlags) != CURLUE_OK)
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
  if (!port && anyScheme)
    port = std::string();
  auto path = part(CURLUPART_PATH, 0);
  if (!scheme || !host || host->empty() || !port || !path)
    return std::nullopt;
  return UrlParts{std::move(*scheme), std::move(*host), std::move(*port), std::move(*path), part(CURLUPART_USER, 0),
                  part(CURLUPART_PASSWORD, 0), part(CURLUPART_QUERY, 0)};
}

} // namespace

std::optional<UrlParts> urlParts(std::string_view url) { return splitUrlWithCurl(url, false); }

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
  const auto parts = urlParts(url);
  if (!parts)
    return std::nullopt;
  const auto lowered = [](std::string text) {
    for (char &c : text)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  return UrlOrigin{lowered(parts->scheme), lowered(parts->host), parts->port};
}

std::optional<UrlParts> urlPartsAnyScheme(std::string_view url) {
  // libcurl reads "x:/h" and "x:///h" as naming host h; without a handler for the scheme that
  // leniency would turn a URL without a host into one with a host.
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  const std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//") || rest.starts_with("///"))
    return std::nullopt;
  return splitUrlWithCurl(url, true);
}

} // namespace lv
