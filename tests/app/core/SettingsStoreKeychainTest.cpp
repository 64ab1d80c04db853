// Loading and saving the five provider keys through the settings store, over an in-memory secret store.
#include "app/core/SettingsStore.hpp"

#include "core/foundation/UserDefaults.hpp"
#include "core/settings/InMemorySecretStore.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lv {
namespace {

using Items = std::map<std::string, std::string>; // account -> bytes, service "Quillmerek"

struct Harness {
  UserDefaults defaults;
  InMemorySecretStore secretStore;
  KeychainManager keychain{secretStore};
  SettingsStore store{defaults, keychain};

  void seed(const Items &items) {
    for (const auto &[account, bytes] : items)
      secretStore.seed("Quillmerek", account, bytes);
  }
  Items items() const {
    Items held;
    for (const auto &entry : kProviderKeyAccounts)
      if (auto bytes = secretStore.peek("Quillmerek", entry.account))
        held.emplace(std::string(entry.account), *bytes);
    return held;
  }
};

const KeychainSecrets kEarlier{"old-openai", "old-fd", "old-whale", "old-infura", "old-fred"};

TEST(SettingsStoreKeychain, LoadFillsTheKeysAndReportsTheOutcome) {
  struct Case {
    const char *description;
    Items stored;
    const char *refusedAccount; // empty: none
    KeychainSecrets expected;
    DiagnosticStatus status;
    int changes;
  };
  const Case cases[] = {
      {"clean first launch", {}, "", {}, {DiagnosticSeverity::success, "No OpenAI key stored"}, 6},
      {"only FRED stored", {{"FRED", "fred-1"}}, "", {"", "", "", "", "fred-1"},
       {DiagnosticSeverity::success, "No OpenAI key stored"}, 6},
      {"only OpenAI stored", {{"OpenAI", "sk-1"}}, "", {"sk-1", "", "", "", ""},
       {DiagnosticSeverity::success, "Keychain loaded"}, 6},
      {"reading WhaleAlert refused",
       {{"OpenAI", "sk-2"}, {"FinancialDatasets", "fd-2"}, {"WhaleAlert", "wa-2"}, {"FRED", "fred-2"}},
       "WhaleAlert",
       {"sk-2", "fd-2", "old-whale", "old-infura", "old-fred"},
       {DiagnosticSeverity::error, "Keychain load failed: The keychain answered with the unexpected status 3."},
       3},
      {"Infura item not UTF-8",
       {{"OpenAI", "sk-3"}, {"Infura", std::string("\xff\xfe")}},
       "",
       {"sk-3", "", "", "old-infura", "old-fred"},
       {DiagnosticSeverity::error, "Keychain load failed: The keychain item does not hold UTF-8 text."},
       4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Harness harness;
    harness.seed(c.stored);
    if (*c.refusedAccount)
      harness.secretStore.failOn(c.refusedAccount, 3);
    harness.store.secrets.set(kEarlier);
    QSignalSpy changes(&harness.store, &ObservableStore::changed);
    harness.store.loadSecrets();
    EXPECT_EQ(harness.store.secrets(), c.expected);
    EXPECT_EQ(harness.store.keychainStatus(), c.status);
    EXPECT_EQ(changes.count(), c.changes);
    EXPECT_EQ(harness.items(), c.stored);
  }
}

TEST(SettingsStoreKeychain, SaveWritesKeysAndRemovesOnlyClearedOnes) {
  struct Case {
    const char *description;
    Items stored;
    bool load;
    const char *refusedOnLoad; // empty: none
    KeychainSecrets edited;
    const char *refusedOnSave; // empty: none
    std::vector<std::string> operations;
    Items after;
    std::optional<KeychainError::Kind> failure;
    DiagnosticStatus status;
  };
  const DiagnosticStatus updated{DiagnosticSeverity::success, "Keychain updated"};
  const Case cases[] = {
      {"new key written, cleared key removed, never-stored keys untouched",
       {{"OpenAI", "sk-1"}, {"Infura", "inf-1"}}, true, "",
       {"sk-2", "", "", "", ""}, "",
       {"write OpenAI", "remove Infura"},
       {{"OpenAI", "sk-2"}}, std::nullopt, updated},
      {"unchanged keys are written again in place",
       {{"FRED", "fred-1"}}, true, "",
       {"", "", "", "", "fred-1"}, "",
       {"write FRED"},
       {{"FRED", "fred-1"}}, std::nullopt, updated},
      {"a key of one blank is stored as it is",
       {}, true, "",
       {"", "", " ", "", ""}, "",
       {"write WhaleAlert"},
       {{"WhaleAlert", " "}}, std::nullopt, updated},
      {"without a load an empty field removes nothing",
       {{"FRED", "fred-1"}}, false, "",
       {"sk-9", "", "", "", ""}, "",
       {"write OpenAI"},
       {{"OpenAI", "sk-9"}, {"FRED", "fred-1"}}, std::nullopt, updated},
      {"after a failed load saving is refused and nothing is touched",
       {{"OpenAI", "sk-1"}, {"WhaleAlert", "wa-1"}, {"Infura", "inf-1"}, {"FRED", "fred-1"}}, true, "WhaleAlert",
       {"", "", "", "inf-2", ""}, "",
       {},
       {{"OpenAI", "sk-1"}, {"WhaleAlert", "wa-1"}, {"Infura", "inf-1"}, {"FRED", "fred-1"}},
       KeychainError::Kind::saveRefused,
       {DiagnosticSeverity::error, "Keychain load failed: The keychain answered with the unexpected status 3."}},
      {"a refused write stops the save; later keys untouched, status kept",
       {{"FRED", "fred-1"}}, true, "",
       {"sk-1", "fd-1", "wa-1", "inf-1", ""}, "Infura",
       {"write OpenAI", "write FinancialDatasets", "write WhaleAlert", "write Infura"},
       {{"OpenAI", "sk-1"}, {"FinancialDatasets", "fd-1"}, {"WhaleAlert", "wa-1"}, {"FRED", "fred-1"}},
       KeychainError::Kind::unexpectedStatus,
       {DiagnosticSeverity::success, "No OpenAI key stored"}},
      {"a refused removal ends the save with the earlier keys written",
       {{"OpenAI", "sk-1"}, {"WhaleAlert", "wa-1"}}, true, "",
       {"sk-2", "", "", "", ""}, "WhaleAlert",
       {"write OpenAI", "remove WhaleAlert"},
       {{"OpenAI", "sk-2"}, {"WhaleAlert", "wa-1"}},
       KeychainError::Kind::unexpectedStatus,
       {DiagnosticSeverity::success, "Keychain loaded"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Harness harness;
    harness.seed(c.stored);
    if (*c.refusedOnLoad)
      harness.secretStore.failOn(c.refusedOnLoad, 3);
    if (c.load)
      harness.store.loadSecrets();
    harness.secretStore.clearFailures();
    if (*c.refusedOnSave)
      harness.secretStore.failOn(c.refusedOnSave, 7);
    harness.store.secrets.set(c.edited);
    harness.secretStore.clearOperations();
    std::optional<KeychainError::Kind> failure;
    try {
      harness.store.saveSecrets();
    } catch (const KeychainError &error) {
      failure = error.kind;
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(harness.secretStore.operations(), c.operations);
    EXPECT_EQ(harness.items(), c.after);
    EXPECT_EQ(harness.store.keychainStatus(), c.status);
    EXPECT_EQ(harness.store.secrets(), c.edited);
  }
}

TEST(SettingsStoreKeychain, KeysSavedThisSessionCanBeClearedAgain) {
  Harness harness;
  harness.store.loadSecrets();
  harness.store.secrets.set({"", "", "", "inf-1", ""});
  harness.store.saveSecrets();
  harness.store.secrets.set({});
  harness.secretStore.clearOperations();
  harness.store.saveSecrets();
  EXPECT_EQ(harness.secretStore.operations(), std::vector<std::string>{"remove Infura"});
  EXPECT_TRUE(harness.items().empty());
}

TEST(SettingsStoreKeychain, ASuccessfulReloadLiftsTheRefusal) {
  Harness harness;
  harness.seed({{"OpenAI", "sk-1"}, {"FRED", "fred-1"}});
  harness.secretStore.failOn("Infura", 3);
  harness.store.loadSecrets();
  EXPECT_THROW(harness.store.saveSecrets(), KeychainError);
  harness.secretStore.clearFailures();
  harness.store.loadSecrets();
  EXPECT_EQ(harness.store.secrets(), (KeychainSecrets{"sk-1", "", "", "", "fred-1"}));
  harness.store.secrets.modify([](KeychainSecrets &secrets) { secrets.fredApiKey.clear(); });
  harness.store.saveSecrets();
  EXPECT_EQ(harness.items(), (Items{{"OpenAI", "sk-1"}}));
  EXPECT_EQ(harness.store.keychainStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Keychain updated"}));
}

} // namespace
} // namespace lv
