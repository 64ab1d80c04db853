// Load, save and delete of one provider-key text per service and account, over the injected secret store.
#include "core/settings/KeychainManager.hpp"

#include "core/foundation/Text.hpp"

namespace lv {

std::optional<std::string> KeychainManager::load(std::string_view service, std::string_view account) const {
  auto bytes = store_.read(service, account);
  if (bytes && !isValidUtf8(*bytes))
    throw KeychainError::invalidData();
  return bytes;
}

void KeychainManager::save(std::string_view value, std::string_view service, std::string_view account) const {
  store_.write(service, account, value);
}

void KeychainManager::remove(std::string_view service, std::string_view account) const {
  store_.remove(service, account);
}

void KeychainManager::startLoad(std::string_view service, std::string_view account, SecretReadDone done) const {
  store_.startRead(std::string(service), std::string(account),
                   [done = std::move(done)](std::optional<std::string> bytes, std::exception_ptr failure) {
                     if (!failure && bytes && !isValidUtf8(*bytes)) {
                       done(std::nullopt, std::make_exception_ptr(KeychainError::invalidData()));
                       return;
                     }
                     done(std::move(bytes), failure);
                   });
}

void KeychainManager::startSave(std::string_view value, std::string_view service, std::string_view account,
                                SecretChangeDone done) const {
  store_.startWrite(std::string(service), std::string(account), std::string(value), std::move(done));
}

void KeychainManager::startUnlock(SecretChangeDone done) const { store_.startUnlock(std::move(done)); }

void KeychainManager::startLockState(std::function<void(std::optional<bool>)> done) const {
  store_.startLockState(std::move(done));
}

void KeychainManager::startRemove(std::string_view service, std::string_view account, SecretChangeDone done) const {
  store_.startRemove(std::string(service), std::string(account), std::move(done));
}

} // namespace lv
