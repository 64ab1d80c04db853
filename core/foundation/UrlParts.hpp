// A URL split into its parts by libcurl's URL API: the one URL parser of the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// Parts as libcurl keeps them: the scheme lower-cased, the host as written, the path still
// percent-encoded ("/" when the URL names none), the port the scheme's default when none is given.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
  std::optional<std::string> user;     // present, possibly empty, when the URL carries "…@"
  std::optional<std::string> password;
  std::optional<std::string> query;    // still percent-encoded, without the "?"; absent when the URL has none

  bool operator==(const UrlParts &) const = default;
};

// Where a request goes: scheme, host and port, letters lower-cased so that two spellings of one
// origin compare equal.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const UrlOrigin &) const = default;
};

// Nothing for text libcurl does not read as an absolute URL with a scheme it knows and a host.
std::optional<UrlParts> urlParts(std::string_view url);
// The same for any well-formed scheme, one libcurl has no handler for included; `port` is then empty
// unless the URL names one.
std::optional<UrlParts> urlPartsAnyScheme(std::string_view url);
// The origin of what urlParts() reads; nothing where it reads nothing.
std::optional<UrlOrigin> urlOrigin(std::string_view url);

} // namespace lv
