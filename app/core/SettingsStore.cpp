// Published settings state: provider keys with their Keychain status, onboarding, health and notifications.
#include "app/core/SettingsStore.hpp"

#include "core/foundation/UserDefaults.hpp"

namespace lv {

SettingsStore::SettingsStore(UserDefaults &defaults, KeychainManager &keychain, QObject *parent)
    : ObservableStore(parent),
      hasCompletedOnboarding(*this, defaults.boolValue("hasCompletedOnboarding").value_or(false)),
      keychain_(keychain) {}

void SettingsStore::loadSecrets() {
  for (std::size_t index = 0; index < std::size(kProviderKeyAccounts); ++index) {
    const auto &entry = kProviderKeyAccounts[index];
    std::optional<std::string> value;
    try {
      value = keychain_.load(kKeychainService, entry.account);
    } catch (const KeychainError &error) {
      // Nothing is known about this key or the ones after it, so a save must not remove their items.
      for (std::size_t rest = index; rest < storedKeys_.size(); ++rest)
        storedKeys_[rest] = StoredKey::unknown;
      lastLoadFailed_ = true;
      keychainStatus.set({DiagnosticSeverity::error, std::string("Keychain load failed: ") + error.what()});
      return;
    }
    storedKeys_[index] = value && !value->empty() ? StoredKey::present : StoredKey::absent;
    secrets.modify([&](KeychainSecrets &held) { held.*entry.field = value.value_or(std::string()); });
  }
  lastLoadFailed_ = false;
  keychainStatus.set({DiagnosticSeverity::success, secrets().openAIKey.empty() ? "No OpenAI key stored" : "Keychain loaded"});
}

void SettingsStore::saveSecrets() {
  if (lastLoadFailed_)
    throw KeychainError::saveRefused();
  const KeychainSecrets held = secrets();
  for (std::size_t index = 0; index < std::size(kProviderKeyAccounts); ++index) {
    const auto &entry = kProviderKeyAccounts[index];
    const std::string &text = held.*entry.field;
    if (!text.empty()) {
      keychain_.save(text, kKeychainService, entry.account);
      storedKeys_[index] = StoredKey::present;
      continue;
    }
    // Only a field that held a stored key and was cleared removes its item.
    if (storedKeys_[index] != StoredKey::present)
      continue;
    keychain_.remove(kKeychainService, entry.account);
    storedKeys_[index] = StoredKey::absent;
  }
  keychainStatus.set({DiagnosticSeverity::success, "Keychain updated"});
}

SettingsState SettingsStore::mergeSelections(std::optional<std::string> lastSelectedWatchlistID,
                                             std::optional<std::string> lastSelectedStrategyID) {
  SettingsState state{!secrets().openAIKey.empty(), std::move(lastSelectedWatchlistID), std::move(lastSelectedStrategyID)};
  persistedSettings.set(state);
  return state;
}

} // namespace lv
