// Loading and saving the five provider keys through the settings store, over an in-memory secret store.
#include "app/core/SettingsStore.hpp"

#include "core/foundation/UserDefaults.hpp"
#include "core/settings/InMemorySecretStore.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <array>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {
namespace {

using Items = std::map<std::string, std::string>; // account -> bytes, service "Quillmerek"

// Members are built in this order and destroyed in reverse. The keychain is made over the secret
// store, and the settings store over the defaults and the keychain, so moving a member up could
// hand out an object that is not built yet.
struct Harness {
  UserDefaults defaults;
  InMemorySecretStore secretStore;
  KeychainManager keychain{secretStore};
  SettingsStore store{defaults, keychain};

  // Puts the bytes straight into the secret store, past the settings store, which therefore does
  // not know of them until it loads.
  void seed(const Items &items) {
    for (const auto &[account, bytes] : items)
      secretStore.seed("Quillmerek", account, bytes);
  }
  // Looks up the provider accounts and leaves out those without an item, so the result compares
  // directly with the seeded map. Peeking works even for an account that is set to fail, which
  // lets a test check the contents after a refusal.
  Items items() const {
    Items held;
    for (const auto &entry : kProviderKeyAccounts)
      if (auto bytes = secretStore.peek("Quillmerek", entry.account))
        held.emplace(std::string(entry.account), *bytes);
    return held;
  }
};

// Saves through the asynchronous walk, which the in-memory store answers at once; rethrows its failure.
void saveNow(SettingsStore &store) {
  // Kept apart from the failure, because an empty failure alone could mean either success or no
  // answer at all.
  bool answered = false;
  std::exception_ptr failure;
  // The callback refers to local variables, so this helper suits just a store that answers before
  // the call returns.
  store.saveSecrets([&](std::exception_ptr error) {
    answered = true;
    failure = std::move(error);
  });
  // A failed assertion returns from this helper alone, not from the calling test. It also requires
  // the helper to return nothing, which is why failures travel as exceptions.
  ASSERT_TRUE(answered);
  if (failure)
    std::rethrow_exception(failure);
}

// A keyring that takes every request and never answers until told to.
class SilentSecretStore final : public SecretStore {
public:
  // The blocking calls throw, so a load that fell back on one of them would fail the test instead
  // of passing unnoticed.
  std::optional<std::string> read(std::string_view, std::string_view) override { throw std::logic_error("blocking read"); }
  void write(std::string_view, std::string_view, std::string_view) override { throw std::logic_error("blocking write"); }
  void remove(std::string_view, std::string_view) override { throw std::logic_error("blocking remove"); }
  // Records the request and keeps its callback without calling it. The test decides when, and
  // whether, the answer comes.
  void startRead(std::string, std::string account, SecretReadDone done) override {
    accounts.push_back(account);
    pending.push_back(std::move(done));
  }
  std::vector<std::string> accounts;
  // Answered callbacks are not taken out, so the size counts all requests so far and the last
  // entry is the newest one.
  std::vector<SecretReadDone> pending;
};

// Five different non-empty values, so that after a load an untouched field can be told from one
// that was emptied or replaced.
const KeychainSecrets kEarlier{"old-openai", "old-fd", "old-whale", "old-infura", "old-fred"};

// A load walks the accounts in a fixed order and stops at the first failure. Keys read before it
// are taken over, while the failing one and those after it keep their earlier values.
TEST(SettingsStoreKeychain, LoadFillsTheKeysAndReportsTheOutcome) {
  struct Case {
    const char *description;
    Items stored;
    const char *refusedAccount; // empty: none
    KeychainSecrets expected;
    DiagnosticStatus status;
    // The counts match one change for each key taken over plus one for the status: 5 + 1 = 6 for a
    // full load, 2 + 1 = 3 when WhaleAlert is refused, 3 + 1 = 4 when Infura does not decode.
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
    // Set before the spy exists, so this change is not counted.
    harness.store.secrets.set(kEarlier);
    QSignalSpy changes(&harness.store, &ObservableStore::changed);
    harness.store.loadSecrets();
    EXPECT_EQ(harness.store.secrets(), c.expected);
    EXPECT_EQ(harness.store.keychainStatus(), c.status);
    EXPECT_EQ(changes.count(), c.changes);
    // Loading must leave the keyring as it was, including an item that could not be read.
    EXPECT_EQ(harness.items(), c.stored);
  }
}

// A save writes every non-empty key, even an unchanged one, and removes an empty one just when the
// store knows that the keyring holds it. After a failed load it refuses before touching anything.
TEST(SettingsStoreKeychain, SaveWritesKeysAndRemovesOnlyClearedOnes) {
  struct Case {
    const char *description;
    Items stored;
    // False means saving without having read the keyring, when an empty field says nothing about
    // what is stored there.
    bool load;
    const char *refusedOnLoad; // empty: none
    KeychainSecrets edited;
    const char *refusedOnSave; // empty: none
    // The expected attempts in order. A refused one is logged too, so it is the last entry when it
    // stops the save.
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
    // The load's failure is lifted before saving. A refusal after a failed load must therefore
    // come from what the store remembers, not from a keyring that still fails.
    harness.secretStore.clearFailures();
    if (*c.refusedOnSave)
      harness.secretStore.failOn(c.refusedOnSave, 7);
    harness.store.secrets.set(c.edited);
    // Drops the reads of the load, so that the log holds the save's own operations.
    harness.secretStore.clearOperations();
    std::optional<KeychainError::Kind> failure;
    try {
      saveNow(harness.store);
    } catch (const KeychainError &error) {
      // Only the kind is kept. An exception of another type is not caught here and fails the test.
      failure = error.kind;
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(harness.secretStore.operations(), c.operations);
    // A save is not undone when it stops midway. With Infura refused, the three keys written
    // before it stay in the keyring, and FRED, which comes after it, still has its old value.
    EXPECT_EQ(harness.items(), c.after);
    // A refused save leaves the status of the load standing; the failure reaches the caller
    // through the callback instead.
    EXPECT_EQ(harness.store.keychainStatus(), c.status);
    // What the user typed stays in the fields whether the save succeeded or not.
    EXPECT_EQ(harness.store.secrets(), c.edited);
  }
}

using Known = std::array<std::optional<std::string>, std::size(kProviderKeyAccounts)>;

// Gives the store's knowledge in the order of the provider accounts: OpenAI, FinancialDatasets,
// WhaleAlert, Infura, FRED. An entry without a value means unknown, an empty text means known to
// be absent.
Known knownValues(const SettingsStore &store) {
  Known known;
  for (std::size_t index = 0; index < known.size(); ++index)
    known[index] = store.keychainValue(kProviderKeyAccounts[index].field);
  return known;
}

// The load fails on the first account, so no key becomes known. A later save must write nothing
// and must give the load's own reason where that reason helps the user.
TEST(SettingsStoreKeychain, AKeyringLockedOrMissingAtLoadKeepsTheStoredKeysAndSaysWhy) {
  struct Case {
    const char *description;
    KeychainError loadError;
    // The first three kinds come back from the save unchanged, while an unexpected status turns
    // into the general refusal.
    std::optional<KeychainError::Kind> saveFailure;
    std::string saveReason;
  };
  const Case cases[] = {
      {"locked, its unlock prompt cancelled", KeychainError::locked(), KeychainError::Kind::locked,
       KeychainError::locked().what()},
      {"no keyring service", KeychainError::unavailable(), KeychainError::Kind::unavailable,
       "No keyring service is running; install or start one, for example GNOME Keyring or KeePassXC."},
      {"access refused", KeychainError::refused(), KeychainError::Kind::refused, KeychainError::refused().what()},
      {"an unexplained status keeps the general refusal", KeychainError::unexpectedStatus(9),
       KeychainError::Kind::saveRefused, KeychainError::saveRefused().what()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Harness harness;
    harness.seed({{"OpenAI", "sk-stored"}, {"FRED", "fred-1"}});
    // OpenAI is read first, so a failure here stops the load before it learns anything, FRED
    // included.
    harness.secretStore.failOn("OpenAI", c.loadError);
    // Save asks a locked keyring to unlock; here no prompt can be had, so it stays locked.
    harness.secretStore.answerUnlockWith(KeychainError::locked());
    harness.store.loadSecrets();
    EXPECT_EQ(harness.store.loadFailure(), c.loadError.kind);
    EXPECT_EQ(harness.store.keychainStatus(),
              (DiagnosticStatus{DiagnosticSeverity::error, std::string("Keychain load failed: ") + c.loadError.what()}));
    EXPECT_EQ(harness.store.keychainValue(&KeychainSecrets::openAIKey), std::nullopt) << "not known, not empty";
    harness.store.secrets.set({"sk-typed", "", "", "", ""});
    // Clears the attempted read of the load, so that an empty log below speaks for the save alone.
    harness.secretStore.clearOperations();
    std::optional<KeychainError::Kind> failure;
    std::string reason;
    try {
      saveNow(harness.store);
    } catch (const KeychainError &error) {
      failure = error.kind;
      reason = error.what();
    }
    EXPECT_EQ(failure, c.saveFailure);
    EXPECT_EQ(reason, c.saveReason);
    // Only a locked keyring can be helped by a prompt. A missing service or a refused access must
    // not cause one.
    EXPECT_EQ(harness.secretStore.unlockRequests(), c.loadError.kind == KeychainError::Kind::locked ? 1 : 0);
    EXPECT_TRUE(harness.secretStore.operations().empty());
    // The typed key must not have replaced the stored one, since the store could not know what it
    // would overwrite.
    EXPECT_EQ(harness.items(), (Items{{"OpenAI", "sk-stored"}, {"FRED", "fred-1"}}));
  }
}

// The first load stops at WhaleAlert, the user edits, and the save then asks for the unlock, loads
// again and writes. The reload must not overwrite typed values, and it must fill fields that were
// empty merely because they had not been read.
TEST(SettingsStoreKeychain, SavingOverALockedKeyringUnlocksItReadsTheKeysAgainAndKeepsWhatWasTyped) {
  struct Case {
    const char *description;
    std::optional<KeychainError> unlockAnswer; // nothing: the keyring unlocks
    const char *stillRefused;                  // refused after the unlock too; empty: none
    std::vector<std::string> operations;
    Items after;
    std::optional<KeychainError::Kind> failure;
    // The fields after the save. Only the first row fills in Infura and FRED; the others leave the
    // typed values as they were.
    KeychainSecrets secretsAfter;
  };
  const Items stored{{"OpenAI", "sk-stored"}, {"FinancialDatasets", "fd-1"}, {"WhaleAlert", "wa-1"},
                     {"Infura", "inf-1"}, {"FRED", "fred-1"}};
  // Read before the lock stopped the load: OpenAI (cleared by the user) and FinancialDatasets.
  const KeychainSecrets typed{"", "fd-1", "wa-new", "", ""};
  // A full reload starts again from the first account, although the first two keys were already
  // read before the lock.
  const std::vector<std::string> reads{"read OpenAI", "read FinancialDatasets", "read WhaleAlert", "read Infura",
                                       "read FRED"};
  // Reading comes first, then one operation for each key. OpenAI is removed because it was read
  // and then cleared. Infura and FRED were empty in the form but are written, because the reload
  // filled them with inf-1 and fred-1.
  std::vector<std::string> readsThenSave = reads;
  for (const char *operation :
       {"remove OpenAI", "write FinancialDatasets", "write WhaleAlert", "write Infura", "write FRED"})
    readsThenSave.emplace_back(operation);
  const Case cases[] = {
      {"unlocked: read again, the cleared key removed, the typed one written, the unread ones kept",
       std::nullopt, "", readsThenSave,
       {{"FinancialDatasets", "fd-1"}, {"WhaleAlert", "wa-new"}, {"Infura", "inf-1"}, {"FRED", "fred-1"}},
       std::nullopt, {"", "fd-1", "wa-new", "inf-1", "fred-1"}},
      {"the prompt dismissed: nothing read, nothing written", KeychainError::cancelled(), "", {}, stored,
       KeychainError::Kind::cancelled, typed},
      {"no prompt to be had: still locked", KeychainError::locked(), "", {}, stored, KeychainError::Kind::locked, typed},
      {"unlocked, but the reload is refused further on: nothing written", std::nullopt, "Infura",
       {"read OpenAI", "read FinancialDatasets", "read WhaleAlert", "read Infura"}, stored,
       KeychainError::Kind::saveRefused, {"", "fd-1", "wa-new", "", ""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Harness harness;
    harness.seed(stored);
    // Nothing in the test clears this failure later. In the rows that unlock, the unlock itself
    // has to lift it for the second read of WhaleAlert to get through.
    harness.secretStore.failOn("WhaleAlert", KeychainError::locked());
    harness.store.loadSecrets();
    // The rest of the test makes sense only after a load that stopped at the lock, so another
    // outcome ends it here.
    ASSERT_EQ(harness.store.loadFailure(), KeychainError::Kind::locked);
    harness.store.secrets.set(typed);
    harness.secretStore.answerUnlockWith(c.unlockAnswer);
    // Infura comes after WhaleAlert, so the first load did not get that far and this failure
    // strikes during the reload.
    if (*c.stillRefused)
      harness.secretStore.failOn(c.stillRefused, 3);
    harness.secretStore.clearOperations();
    std::optional<KeychainError::Kind> failure;
    try {
      saveNow(harness.store);
    } catch (const KeychainError &error) {
      failure = error.kind;
    }
    // One request in every row: neither a dismissed prompt nor a failed reload may lead to a
    // second one.
    EXPECT_EQ(harness.secretStore.unlockRequests(), 1);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(harness.secretStore.operations(), c.operations);
    // With a refused reload the keyring stays as seeded. No key is written before all five have
    // been read.
    EXPECT_EQ(harness.items(), c.after);
    // In the last row WhaleAlert was read again before Infura failed, yet the field still shows
    // the typed wa-new and not wa-1.
    EXPECT_EQ(harness.store.secrets(), c.secretsAfter);
  }
}

// The store remembers for each key what the keyring holds, and compares the fields with that to
// tell whether something is unsaved. The rows follow this knowledge through loads, edits, saves
// and failures.
TEST(SettingsStoreKeychain, KnowsWhatTheKeychainHoldsAfterLoadsAndSaves) {
  struct Case {
    const char *description;
    Items stored;
    bool load;
    const char *refusedOnLoad; // empty: none
    // Without a value the fields stay as the load left them; a value replaces all five.
    std::optional<KeychainSecrets> edited;
    bool save;
    const char *refusedOnSave; // empty: none
    Known known;
    bool unsaved;
  };
  // No value stands for a key whose stored state is unknown, the empty text below for one known
  // not to be stored. A save may remove a key only if it is known to be there.
  const std::optional<std::string> none;
  const std::optional<std::string> empty{""};
  const Case cases[] = {
      {"nothing read yet, nothing typed", {{"OpenAI", "sk-1"}}, false, "", std::nullopt, false, "",
       {none, none, none, none, none}, false},
      {"nothing read yet, a key typed", {}, false, "", KeychainSecrets{"sk-9", "", "", "", ""}, false, "",
       {none, none, none, none, none}, true},
      {"loaded as stored", {{"OpenAI", "sk-1"}, {"FRED", "fred-1"}}, true, "", std::nullopt, false, "",
       {"sk-1", empty, empty, empty, "fred-1"}, false},
      {"a loaded key edited", {{"OpenAI", "sk-1"}}, true, "", KeychainSecrets{"sk-1", "", "", "", "fred-2"}, false, "",
       {"sk-1", empty, empty, empty, empty}, true},
      {"an edit put back by hand matches again", {{"OpenAI", "sk-1"}}, true, "", KeychainSecrets{"sk-1", "", "", "", ""},
       false, "", {"sk-1", empty, empty, empty, empty}, false},
      {"saved edits are known", {{"OpenAI", "sk-1"}, {"Infura", "inf-1"}}, true, "",
       KeychainSecrets{"sk-2", "", " ", "", "fred-2"}, true, "", {"sk-2", empty, " ", empty, "fred-2"}, false},
      {"a refused write keeps what was stored before it", {{"FRED", "fred-1"}}, true, "",
       KeychainSecrets{"sk-1", "fd-1", "", "inf-1", ""}, true, "Infura", {"sk-1", "fd-1", empty, empty, "fred-1"}, true},
      {"a failed load forgets the key it failed on and the rest", {{"OpenAI", "sk-1"}, {"FRED", "fred-1"}}, true,
       "WhaleAlert", std::nullopt, false, "", {"sk-1", empty, none, none, none}, false},
      {"after a failed load a key typed into an unknown slot is unsaved", {{"OpenAI", "sk-1"}}, true, "WhaleAlert",
       KeychainSecrets{"sk-1", "", "", "", "fred-3"}, false, "", {"sk-1", empty, none, none, none}, true},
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
    // Edits come after the load, which would otherwise overwrite them.
    if (c.edited)
      harness.store.secrets.set(*c.edited);
    if (c.save) {
      if (*c.refusedOnSave)
        harness.secretStore.failOn(c.refusedOnSave, 7);
      // Created after the edits, so that it counts the changes of the save alone.
      QSignalSpy changes(&harness.store, &ObservableStore::changed);
      // The lambda runs at once and turns a thrown error into true, so both sides say whether the
      // save was refused.
      EXPECT_EQ(*c.refusedOnSave != 0, [&] {
        try {
          saveNow(harness.store);
        } catch (const KeychainError &) {
          return true;
        }
        return false;
      }());
      // Success announces the status; a refusal announces the keys stored before it.
      EXPECT_EQ(changes.count(), 1);
    }
    // In the row with Infura refused, OpenAI and FinancialDatasets are known with their new
    // values, Infura is still known as empty, and FRED keeps fred-1 because the save did not reach
    // it.
    EXPECT_EQ(knownValues(harness.store), c.known);
    // An unknown key with an empty field counts as saved, but text typed into it counts as
    // unsaved. That is why fred-3 after the failed load gives true and the same load without edits
    // gives false.
    EXPECT_EQ(harness.store.hasUnsavedSecrets(), c.unsaved);
  }
}

// The key gets into the keyring through a save, not a load. The save must record it as stored, or
// clearing it afterwards would remove nothing.
TEST(SettingsStoreKeychain, KeysSavedThisSessionCanBeClearedAgain) {
  Harness harness;
  // Loading the empty keyring first makes all five keys known as absent.
  harness.store.loadSecrets();
  harness.store.secrets.set({"", "", "", "inf-1", ""});
  saveNow(harness.store);
  harness.store.secrets.set({});
  harness.secretStore.clearOperations();
  saveNow(harness.store);
  // The other four fields are empty too, but nothing is stored for them, so they cause no
  // operation.
  EXPECT_EQ(harness.secretStore.operations(), std::vector<std::string>{"remove Infura"});
  EXPECT_TRUE(harness.items().empty());
}

// A failed load blocks saving until a later load succeeds; the refusal is not permanent for the
// session.
TEST(SettingsStoreKeychain, ASuccessfulReloadLiftsTheRefusal) {
  Harness harness;
  harness.seed({{"OpenAI", "sk-1"}, {"FRED", "fred-1"}});
  harness.secretStore.failOn("Infura", 3);
  harness.store.loadSecrets();
  // The save is refused although nothing was edited, because the last load stopped at Infura.
  EXPECT_THROW(saveNow(harness.store), KeychainError);
  harness.secretStore.clearFailures();
  harness.store.loadSecrets();
  EXPECT_EQ(harness.store.secrets(), (KeychainSecrets{"sk-1", "", "", "", "fred-1"}));
  // Changes one field and leaves the reloaded OpenAI key in place, so the save has one key to
  // write and one to remove.
  harness.store.secrets.modify([](KeychainSecrets &secrets) { secrets.fredApiKey.clear(); });
  saveNow(harness.store);
  EXPECT_EQ(harness.items(), (Items{{"OpenAI", "sk-1"}}));
  EXPECT_EQ(harness.store.keychainStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Keychain updated"}));
}

// The settings store lives in an inner scope, while the secret store and the keychain outlive it.
// That allows a request to be answered after the settings store is gone.
TEST(SettingsStoreKeychain, AKeyringThatDoesNotAnswerBlocksNothing) {
  UserDefaults defaults;
  SilentSecretStore silent;
  KeychainManager keychain{silent};
  // Declared outside the inner scope because the callbacks refer to it and the last answer arrives
  // after that scope has ended.
  bool loaded = false;
  {
    SettingsStore store{defaults, keychain};
    store.loadSecrets([&] { loaded = true; });
    // Returned at once with the first request outstanding; nothing published yet.
    EXPECT_EQ(silent.accounts, std::vector<std::string>{"OpenAI"});
    EXPECT_FALSE(loaded);
    // The status is still the one from before the load, so waiting for the keyring looks like
    // neither a failure nor a finished load.
    EXPECT_EQ(store.keychainStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "No keys saved yet"}));
    // The answers arrive one by one, each asking for the next key.
    for (std::size_t answered = 0; answered < std::size(kProviderKeyAccounts); ++answered) {
      // One request is out at a time: before answer 0 there has been one, before answer 4 five.
      // The assertion also guards the access to the last entry below.
      ASSERT_EQ(silent.pending.size(), answered + 1);
      // The first answer delivers a key and the others report that no item exists. The null second
      // argument means there was no error.
      silent.pending.back()(answered == 0 ? std::optional<std::string>("sk-late") : std::nullopt, nullptr);
    }
    EXPECT_TRUE(loaded);
    EXPECT_EQ(store.secrets().openAIKey, "sk-late");
    EXPECT_EQ(store.keychainStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Keychain loaded"}));
    loaded = false;
    // Starts another load and leaves its first request unanswered, so the store is destroyed in
    // the middle of a walk.
    store.loadSecrets([&] { loaded = true; });
  }
  // An answer for a store that is gone is dropped.
  silent.pending.back()(std::optional<std::string>("sk-2"), nullptr);
  // The completion callback must not run either: with the store gone, the late answer neither goes
  // on to the next key nor reports the load as finished.
  EXPECT_FALSE(loaded);
}

} // namespace
} // namespace lv
