// The blocking forms as the asynchronous ones, for stores that answer at once.
#include "core/settings/SecretStore.hpp"

namespace lv {

void SecretStore::startRead(std::string service, std::string account, SecretReadDone done) {
  std::optional<std::string> bytes;
  try {
    bytes = read(service, account);
  } catch (const KeychainError &) {
    done(std::nullopt, std::current_exception());
    return;
  }
  done(std::move(bytes), nullptr);
}

void SecretStore::startWrite(std::string service, std::string account, std::string bytes, SecretChangeDone done) {
  try {
    write(service, account, bytes);
  } catch (const KeychainError &) {
    done(std::current_exception());
    return;
  }
  done(nullptr);
}

void SecretStore::startUnlock(SecretChangeDone done) { done(nullptr); }

void SecretStore::startLockState(std::function<void(std::optional<bool>)> done) { done(false); }

void SecretStore::startRemove(std::string service, std::string account, SecretChangeDone done) {
  try {
    remove(service, account);
  } catch (const KeychainError &) {
    done(std::current_exception());
    return;
  }
  done(nullptr);
}

} // namespace lv
