// The settings record's strict JSON form and the provider-key set with its accounts.
#include "core/settings/KeychainSecrets.hpp"
#include "core/settings/SettingsState.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

std::string decodeFailure(const char *text) {
  try {
    decodeJsonText<SettingsState>(text);
    return "decoded";
  } catch (const JsonDecodeError &error) {
    return error.what();
  }
}

TEST(SettingsState, DecodesStrictly) {
  struct Case {
    const char *description;
    const char *json;
    SettingsState expected;
  };
  const Case cases[] = {
      {"only the flag", R"({"openAIAPIKeyPresent":true})", {true, std::nullopt, std::nullopt}},
      {"both identifiers", R"({"openAIAPIKeyPresent":false,"lastSelectedWatchlistID":"w1","lastSelectedStrategyID":"s1"})",
       {false, "w1", "s1"}},
      {"null identifier is absent", R"({"openAIAPIKeyPresent":false,"lastSelectedWatchlistID":null})",
       {false, std::nullopt, std::nullopt}},
      {"empty identifier kept", R"({"openAIAPIKeyPresent":true,"lastSelectedStrategyID":""})", {true, std::nullopt, ""}},
      {"unknown keys ignored", R"({"openAIAPIKeyPresent":true,"theme":"dark"})", {true, std::nullopt, std::nullopt}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(decodeJsonText<SettingsState>(c.json), c.expected);
  }
}

TEST(SettingsState, RefusesMalformedObjects) {
  struct Case {
    const char *description;
    const char *json;
    const char *message;
  };
  const Case cases[] = {
      {"flag missing though identifiers present", R"({"lastSelectedWatchlistID":"w","lastSelectedStrategyID":"s"})",
       "expected value at openAIAPIKeyPresent"},
      {"flag null", R"({"openAIAPIKeyPresent":null})", "expected value at openAIAPIKeyPresent"},
      {"flag as text", R"({"openAIAPIKeyPresent":"true"})", "expected boolean at openAIAPIKeyPresent"},
      {"flag as number", R"({"openAIAPIKeyPresent":1})", "expected boolean at openAIAPIKeyPresent"},
      {"identifier as number", R"({"openAIAPIKeyPresent":true,"lastSelectedWatchlistID":5})",
       "expected string at lastSelectedWatchlistID"},
      {"not an object", R"([true])", "expected object at the top level"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(decodeFailure(c.json), c.message);
  }
}

TEST(SettingsState, EncodesOnlyPresentIdentifiers) {
  EXPECT_EQ(encodeJsonText(SettingsState{true, std::nullopt, std::nullopt}), R"({"openAIAPIKeyPresent":true})");
  EXPECT_EQ(encodeJsonText(SettingsState{false, "w", "s"}),
            R"({"lastSelectedStrategyID":"s","lastSelectedWatchlistID":"w","openAIAPIKeyPresent":false})");
  const SettingsState withWatchlist{false, "w", std::nullopt};
  const SettingsState withStrategy{false, std::nullopt, "w"};
  EXPECT_NE(withWatchlist, withStrategy);
  EXPECT_NE(std::hash<SettingsState>{}(withWatchlist), std::hash<SettingsState>{}(withStrategy));
}

TEST(KeychainSecrets, AccountsAndFieldIdentity) {
  const char *accounts[] = {"OpenAI", "FinancialDatasets", "WhaleAlert", "Infura", "FRED"};
  ASSERT_EQ(std::size(kProviderKeyAccounts), std::size(accounts));
  KeychainSecrets secrets;
  for (std::size_t index = 0; index < std::size(accounts); ++index) {
    SCOPED_TRACE(accounts[index]);
    EXPECT_EQ(kProviderKeyAccounts[index].account, accounts[index]);
    secrets.*kProviderKeyAccounts[index].field = accounts[index];
  }
  EXPECT_EQ(secrets, (KeychainSecrets{"OpenAI", "FinancialDatasets", "WhaleAlert", "Infura", "FRED"}));
  EXPECT_EQ(kKeychainService, "Quillmerek");

  // The same key held under another provider is a different set.
  const KeychainSecrets asOpenAI{"sk-1", "", "", "", ""};
  const KeychainSecrets asFred{"", "", "", "", "sk-1"};
  EXPECT_NE(asOpenAI, asFred);
  EXPECT_NE(std::hash<KeychainSecrets>{}(asOpenAI), std::hash<KeychainSecrets>{}(asFred));
  EXPECT_EQ(std::hash<KeychainSecrets>{}(asOpenAI), std::hash<KeychainSecrets>{}(KeychainSecrets{"sk-1", "", "", "", ""}));
}

} // namespace
} // namespace lv
