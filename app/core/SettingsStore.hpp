// Published settings state: provider keys with their Keychain status, onboarding, health and notifications.
#pragma once

#include "app/core/Published.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/research/AppSecretsStatus.hpp"
#include "core/settings/KeychainManager.hpp"
#include "core/settings/KeychainSecrets.hpp"
#include "core/settings/SettingsState.hpp"

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class UserDefaults;

class SettingsStore final : public ObservableStore {
public:
  // Reads "hasCompletedOnboarding" from the defaults once (false when missing or not a boolean).
  SettingsStore(UserDefaults &defaults, KeychainManager &keychain, QObject *parent = nullptr);

  Published<SettingsState> persistedSettings{*this, {}};
  Published<KeychainSecrets> secrets{*this, {}};
  Published<bool> hasCompletedOnboarding;
  Published<DiagnosticStatus> healthStatus{*this, {DiagnosticSeverity::info, "Not yet checked"}};
  Published<std::string> lightpandaStatus{*this, "unknown"};
  Published<DiagnosticStatus> keychainStatus{*this, {DiagnosticSeverity::info, "No keys saved yet"}};
  Published<std::optional<AppSecretsStatus>> backendSecretsStatus{*this, std::nullopt};
  Published<DiagnosticStatus> notificationStatus{*this, {DiagnosticSeverity::info, "Not yet requested"}};
  // One sentence per settings file that could not be read at start: which file, where it was kept
  // and that its settings started on the defaults. Stays for the session; the toast is only the first word.
  Published<std::vector<std::string>> unreadableSettingsFiles{*this, {}};
  // True when the keyring was found locked after a load that read it whole (the desktop locks it on
  // its own); cleared by the next whole load. A failed load tells its own cause instead.
  Published<bool> keyringLockedSinceLoad{*this, false};

  // Reads the five keys in account order, each stored in `secrets` as its own write, through the
  // keychain's asynchronous calls: it returns at once and `done` runs when the walk has ended (at
  // once with a store that answers at once; never when this store is gone first). Never throws: the
  // first failure stops the walk (earlier keys stay read, later ones keep their values) and shows
  // "Keychain load failed: " with the error in `keychainStatus`.
  void loadSecrets(std::function<void()> done = {});
  // Writes every non-empty key and removes the item of a key the user cleared; sets "Keychain updated".
  // A key whose item could not be loaded is never removed. `done` gets the first KeychainError (later
  // keys untouched, status unchanged); while the last load had failed on a locked keyring or one that
  // did not answer, it first unlocks and reloads as unlockAndReload does and saves once that load is
  // whole. While the last load
  // had failed otherwise (or still fails), nothing is written and it gets that load's error when it
  // names a cause the user can mend (locked, refused, no keyring service, a service that did not
  // answer) and KeychainError::saveRefused otherwise; a failed unlock gives its own error. Nothing on
  // success. It runs once, as loadSecrets' does.
  void saveSecrets(std::function<void(std::exception_ptr failure)> done);
  // Asks the keyring to unlock (the desktop's own prompt) and then reads the keys again. What the user
  // typed stays: a key read before the failed load keeps its edit, a later one its typed text, and only
  // an empty field takes the stored key. `done` gets the unlock's error (nothing read then), else
  // nothing; the load's own outcome is in `keychainStatus` and loadFailure(). It runs once.
  void unlockAndReload(std::function<void(std::exception_ptr failure)> done);
  // Asks the keyring, without blocking, whether it is locked now, and keeps the answer in
  // keyringLockedSinceLoad; an answer that cannot be had changes nothing.
  void recheckKeyringLock();
  // Stores and returns a new state: the OpenAI flag recomputed from `secrets`, the two given identifiers.
  SettingsState mergeSelections(std::optional<std::string> lastSelectedWatchlistID,
                                std::optional<std::string> lastSelectedStrategyID);

  // What the Keychain is known to hold for one key of `secrets`: the text this store last loaded from
  // its item or saved to it, an empty text when it is known to hold no item, and nothing while it is not
  // known (before that key was read, and from the key whose read failed onwards). Each change comes
  // with a change of the store: the key's own write during a load, a status write after a save.
  std::optional<std::string> keychainValue(std::string KeychainSecrets::*field) const;
  // True while any key of `secrets` differs from what the Keychain is known to hold. A key whose stored
  // value is not known counts only when it holds text: nothing typed, nothing unsaved.
  bool hasUnsavedSecrets() const;
  // Why the last load stopped (a locked keyring, no keyring service, ...); nothing after a full load.
  std::optional<KeychainError::Kind> loadFailure() const { return loadFailure_; }

private:

  void loadSecretFrom(std::size_t index, std::function<void()> done);
  void failLoadFrom(std::size_t index, const std::exception_ptr &failure);
  // Ends a save refused by the last load's failure, with the error saveSecrets names.
  void refuseSave(const std::function<void(std::exception_ptr)> &done) const;
  void saveSecretFrom(std::size_t index, KeychainSecrets held, std::function<void(std::exception_ptr)> done);

  KeychainManager &keychain_;
  std::array<std::optional<std::string>, std::size(kProviderKeyAccounts)> keychainValues_{};
  std::optional<KeychainError::Kind> loadFailure_;
  std::exception_ptr loadError_;
};

} // namespace lv
