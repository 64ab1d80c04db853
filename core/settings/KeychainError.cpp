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
  // A prompter that cannot show (no display for it) closes the prompt as a user would: either may be so.
  return KeychainError(Kind::cancelled, "Nothing was saved because the keyring's prompt was closed or could not be "
                                        "shown. Unlock the keyring in its own manager, for example Passwords and "
                                        "Keys, and try again.");
}

KeychainError KeychainError::promptExpired() {
  return KeychainError(Kind::promptExpired, "Nothing was saved because the keyring's prompt had no answer in time. "
                                            "Unlock the keyring in its own manager, for example Passwords and Keys, "
                                            "and try again.");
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

KeychainError KeychainError::timedOut() {
  return KeychainError(Kind::timedOut, "The keyring service did not answer in time; restart it, for example GNOME "
                                       "Keyring, and try again.");
}

} // namespace lv
