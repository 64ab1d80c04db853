// Reading an outside service's own refusal sentence out of its answer body.
#include "core/foundation/ProviderErrorText.hpp"

#include "core/foundation/JsonKit.hpp"

#include <algorithm>

namespace lv {

namespace {

constexpr std::size_t kLongestProviderText = 600;
// Shorter pieces of a key say next to nothing about it, and ordinary words end in them.
constexpr std::size_t kShortestKeyPiece = 4;

// The text without a piece of a secret at its end (a beginning of one) or at its start (an ending of
// one), so a text cut inside a key, by the provider or here, keeps no part of it.
void dropSecretPiecesAtEnds(std::string &text, std::span<const std::string> secrets) {
  for (const std::string &secret : secrets) {
    for (std::size_t length = std::min(secret.size(), text.size()); length >= kShortestKeyPiece; --length) {
      if (std::string_view(text).ends_with(std::string_view(secret).substr(0, length))) {
        text.resize(text.size() - length);
        break;
      }
    }
    for (std::size_t length = std::min(secret.size(), text.size()); length >= kShortestKeyPiece; --length) {
      if (std::string_view(text).starts_with(std::string_view(secret).substr(secret.size() - length))) {
        text.erase(0, length);
        break;
      }
    }
  }
}

std::string tidied(std::string_view raw, std::span<const std::string> secrets) {
  std::string text;
  text.reserve(raw.size());
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    const bool blank = byte < 0x20 || byte == 0x7f || c == ' ';
    if (blank) {
      if (!text.empty() && text.back() != ' ')
        text.push_back(' ');
      continue;
    }
    text.push_back(c);
  }
  dropSecretPiecesAtEnds(text, secrets);
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  while (!text.empty() && text.front() == ' ')
    text.erase(0, 1);
  if (text.size() <= kLongestProviderText)
    return text;
  std::size_t cut = kLongestProviderText;
  // Back up over UTF-8 continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  text.resize(cut);
  dropSecretPiecesAtEnds(text, secrets);
  return text + "\u2026";
}

} // namespace

std::optional<std::string> providerErrorText(std::string_view body, std::initializer_list<std::string_view> path) {
  return providerErrorText(body, path, {});
}

std::optional<std::string> providerErrorText(std::string_view body, std::initializer_list<std::string_view> path,
                                             std::span<const std::string> secrets) {
  Json document;
  try {
    document = parseJson(body);
  } catch (const std::exception &) {
    return std::nullopt;
  }
  const Json *value = &document;
  for (const std::string_view key : path) {
    if (!value->is_object())
      return std::nullopt;
    const auto found = value->find(key);
    if (found == value->end())
      return std::nullopt;
    value = &*found;
  }
  if (!value->is_string())
    return std::nullopt;
  std::string told = value->get_ref<const std::string &>();
  for (const std::string &secret : secrets)
    told = withoutSecret(std::move(told), secret);
  std::string text = tidied(told, secrets);
  if (text.empty())
    return std::nullopt;
  return text;
}

std::string withoutSecret(std::string text, std::string_view secret) {
  if (secret.empty())
    return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "\u2026");
  return text;
}

} // namespace lv
