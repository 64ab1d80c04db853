// Messages of the secret-store failures.
#include "core/settings/KeychainError.hpp"

namespace lv {

KeychainError::KeychainError(Kind kind, const std::string &message) : std::runtime_error(message), kind(kind) {}

KeychainError KeychainError::unexpectedStatus(std::int32_t status, std::string detail) {
  KeychainError error(Kind::unexpectedStatus,
                      "The keychain answered with the unexpected status " + std::to_string(status) + ".");
  error.status = status;
  error.detail = std::move(detail);
  return error;
}

KeychainError KeychainError::invalidData() {
  return KeychainError(Kind::invalidData, "The keychain item does not hold UTF-8 text.");
}

KeychainError KeychainError::saveRefused() {
  return KeychainError(Kind::saveRefused,
                       "The stored keys could not be loaded, so saving is refused to keep them. Reload the keys first.");
}

KeychainError KeychainError::cancelled() {
  return KeychainError(Kind::cancelled, "Nothing was saved because the keyring's prompt was cancelled.");
}

KeychainError KeychainError::locked() {
  return KeychainError(Kind::locked, "The keyring is locked; unlock it when it asks, or in its own manager, and try again.");
}

KeychainError KeychainError::refused() {
  return KeychainError(Kind::refused, "The keyring refused this program access to the keys.");
}

KeychainError KeychainError::unavailable() {
  return KeychainError(Kind::unavailable, "No keyring service is running; install or start one, for example "
                                          "GNOME Keyring or KeePassXC.");
}

} // namespace lv
