// The sentence an outside service puts in the JSON body of a refusal, read for the user.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv {

// The text at `path` (object keys from the top) of a JSON answer body, with control characters
// turned into spaces, runs of spaces kept to one, and the ends trimmed. Nothing when the body is no
// JSON, the path leads to no text, or the text is blank. A text longer than 600 bytes is cut at a
// character boundary and ends with "…". Never throws.
std::optional<std::string> providerErrorText(std::string_view body, std::initializer_list<std::string_view> path);
// As above, with each of `secrets` (a key and the forms it was sent in) replaced by "…" before the text
// is tidied or cut, so a cut never splits one; a piece of one of at least four bytes that stands at
// either end of the provider's text or of the cut is dropped too. Empty secrets are skipped.
std::optional<std::string> providerErrorText(std::string_view body, std::initializer_list<std::string_view> path,
                                             std::span<const std::string> secrets);

// `text` with every occurrence of `secret` replaced by "…"; unchanged for an empty secret.
std::string withoutSecret(std::string text, std::string_view secret);

} // namespace lv
