// The parts of an absolute URL that the workbench checks before it trusts or fetches a source.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lv {

struct SourceUrl {
  std::string scheme; // as written, letter case kept
  std::string host;   // empty when the address names none
  bool hasUser = false;
  bool hasPassword = false;
};

// Nothing when the text is not an absolute URL: no "scheme:" prefix, or a space, control
// character or byte outside ASCII anywhere, or a malformed port.
std::optional<SourceUrl> parseSourceUrl(std::string_view text);

// True for an address whose scheme is exactly "https" (lower case) and which has a host.
bool isHttpsSourceWithHost(std::string_view text);

} // namespace lv
