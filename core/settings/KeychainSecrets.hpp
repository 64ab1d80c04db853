// The five provider keys held in memory, and the Keychain account of each.
#pragma once

#include "core/settings/HashCombine.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace lv {

// An empty text means no key is held for that provider. No JSON form: the keys live only in the Keychain.
struct KeychainSecrets {
  std::string openAIKey;
  std::string financialDatasetsKey;
  std::string whaleAlertKey;
  std::string infuraKey;
  std::string fredApiKey;

  bool operator==(const KeychainSecrets &) const = default;
};

// The service of every provider-key item.
inline constexpr std::string_view kKeychainService = "Quillmerek";

struct ProviderKeyAccount {
  std::string KeychainSecrets::*field;
  std::string_view account;
};

// The provider keys in the order in which they are loaded and saved.
inline constexpr ProviderKeyAccount kProviderKeyAccounts[] = {
    {&KeychainSecrets::openAIKey, "OpenAI"},
    {&KeychainSecrets::financialDatasetsKey, "FinancialDatasets"},
    {&KeychainSecrets::whaleAlertKey, "WhaleAlert"},
    {&KeychainSecrets::infuraKey, "Infura"},
    {&KeychainSecrets::fredApiKey, "FRED"},
};

} // namespace lv

template <> struct std::hash<lv::KeychainSecrets> {
  std::size_t operator()(const lv::KeychainSecrets &secrets) const noexcept {
    std::size_t seed = 0;
    for (const auto &entry : lv::kProviderKeyAccounts)
      seed = lv::hashCombine(seed, std::hash<std::string>{}(secrets.*entry.field));
    return seed;
  }
};
