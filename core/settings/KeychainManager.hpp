// Load, save and delete of one provider-key text per service and account, over the injected secret store.
#pragma once

#include "core/settings/SecretStore.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// Keeps no state of its own; the blocking calls block for as long as the store takes. Never logs a value.
class KeychainManager {
public:
  explicit KeychainManager(SecretStore &store) : store_(store) {}

  // The item's text, or nothing when there is no item. Throws KeychainError: unexpectedStatus
  // when the store refuses, invalidData when the stored bytes are not UTF-8.
  std::optional<std::string> load(std::string_view service, std::string_view account) const;
  // Creates the item or replaces its value in place (never a second item); the text is stored as UTF-8.
  void save(std::string_view value, std::string_view service, std::string_view account) const;
  // Removes the item; an item that is not there counts as removed.
  void remove(std::string_view service, std::string_view account) const;

  // The same through the store's asynchronous calls: `done` runs once with what the blocking form
  // would return or throw (stored bytes that are not UTF-8 fail with invalidData).
  void startLoad(std::string_view service, std::string_view account, SecretReadDone done) const;
  void startSave(std::string_view value, std::string_view service, std::string_view account, SecretChangeDone done) const;
  void startRemove(std::string_view service, std::string_view account, SecretChangeDone done) const;
  // The store's unlock of its keyring, as SecretStore::startUnlock answers it.
  void startUnlock(SecretChangeDone done) const;
  // The store's answer to whether its keyring is locked now, as SecretStore::startLockState gives it.
  void startLockState(std::function<void(std::optional<bool>)> done) const;

private:
  SecretStore &store_;
};

} // namespace lv
