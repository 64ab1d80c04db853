// Published settings state: provider keys with their Keychain status, onboarding, health and notifications.
#pragma once

#include "app/core/DiagnosticStatus.hpp"
#include "app/core/Published.hpp"
#include "core/research/AppSecretsStatus.hpp"
#include "core/settings/KeychainManager.hpp"
#include "core/settings/KeychainSecrets.hpp"
#include "core/settings/SettingsState.hpp"

#include <array>
#include <optional>
#include <string>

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

  // Reads the five keys in account order, each stored in `secrets` as its own write. Never throws:
  // the first failure stops the walk (earlier keys stay read, later ones keep their values) and
  // shows "Keychain load failed: " with the error in `keychainStatus`.
  void loadSecrets();
  // Writes every non-empty key and removes the item of a key the user cleared; sets "Keychain updated".
  // A key whose item could not be loaded is never removed. Throws the first KeychainError (later keys
  // untouched, status unchanged), and KeychainError::saveRefused while the last load had failed.
  void saveSecrets();
  // Stores and returns a new state: the OpenAI flag recomputed from `secrets`, the two given identifiers.
  SettingsState mergeSelections(std::optional<std::string> lastSelectedWatchlistID,
                                std::optional<std::string> lastSelectedStrategyID);

private:
  // What the Keychain is known to hold for each provider account, in account order.
  enum class StoredKey { unknown, absent, present };

  KeychainManager &keychain_;
  std::array<StoredKey, std::size(kProviderKeyAccounts)> storedKeys_{};
  bool lastLoadFailed_ = false;
};

} // namespace lv
