// The parts of an absolute URL that the workbench checks before it trusts or fetches a source.
#include "core/intel/SourceUrl.hpp"

namespace lv {

namespace {

// Splits an address into its scheme, its host and two flags for user information, without decoding
// or normalising anything. Parsing rejects unsuitable bytes first, then checks the scheme, and
// looks for a host only after "//". The https check builds on that result and adds its own demands
// on scheme and host.
bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeChar(char c) { return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool isUrlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F;
}

// True for empty text, so a host followed by a bare colon passes.
bool allPortDigits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

} // namespace

std::optional<SourceUrl> parseSourceUrl(std::string_view text) {
  for (const char c : text)
    if (!isUrlByte(c))
      return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isSchemeStart(text[0]))
    return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i)
    if (!isSchemeChar(text[i]))
      return std::nullopt;
  SourceUrl url;
  url.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // A scheme without "//", as in mailto, is accepted with an empty host.
  if (rest.substr(0, 2) != "//")
    return url;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the user information. For the authority u:p@h:8 both flags become true and
  // h:8 goes on to the host step, which keeps h.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    const std::size_t separator = userInfo.find(':');
    url.hasUser = !userInfo.substr(0, separator).empty();
    url.hasPassword = separator != std::string_view::npos && separator + 1 < userInfo.size();
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // A bracketed IPv6 address has colons of its own, so a port is looked for only after ']'. The
  // brackets stay in the host.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos)
      return std::nullopt;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || !allPortDigits(after.substr(1))))
      return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (const std::size_t portColon = host.find(':'); portColon != std::string_view::npos) {
    if (!allPortDigits(host.substr(portColon + 1)))
      return std::nullopt;
    host = host.substr(0, portColon);
  }
  url.host = std::string(host);
  return url;
}

bool isHttpsSourceWithHost(std::string_view text) {
  const auto url = parseSourceUrl(text);
  return url && url->scheme == "https" && !url->host.empty();
}

} // namespace lv
