// The seam to the platform's secret storage: one byte value per service and account.
#pragma once

#include "core/settings/KeychainError.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// The outcome of an asynchronous call: the bytes (reads only), or the error that ended it.
using SecretReadDone = std::function<void(std::optional<std::string> bytes, std::exception_ptr failure)>;
using SecretChangeDone = std::function<void(std::exception_ptr failure)>;

// Implementations never log or show the values they hold. Every failure is a KeychainError.
class SecretStore {
public:
  virtual ~SecretStore() = default;
  // The stored bytes, or nothing when no item exists; throws unexpectedStatus on a refusal.
  virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its value in place; throws unexpectedStatus on a refusal.
  virtual void write(std::string_view service, std::string_view account, std::string_view bytes) = 0;
  // Removes the item; a missing item counts as removed. Throws unexpectedStatus on a refusal.
  virtual void remove(std::string_view service, std::string_view account) = 0;

  // The same without blocking the caller: `done` runs once with the outcome, on the caller's thread,
  // before these return or later. A store that answers at once keeps the defaults (the calls above).
  virtual void startRead(std::string service, std::string account, SecretReadDone done);
  virtual void startWrite(std::string service, std::string account, std::string bytes, SecretChangeDone done);
  virtual void startRemove(std::string service, std::string account, SecretChangeDone done);
  // Asks for the keyring new items go to to be unlocked, which may bring up the desktop's own prompt;
  // `done` runs once: nothing once it is unlocked (or has no lock), KeychainError::cancelled when the
  // prompt was closed or could not be shown, promptExpired when it had no answer in time, another
  // KeychainError when it could not be asked. The default has no lock.
  virtual void startUnlock(SecretChangeDone done);
  // Whether the keyring new items go to is locked now, asked without blocking: `done` runs once with
  // the answer, or nothing when it could not be learnt. The default has no lock.
  virtual void startLockState(std::function<void(std::optional<bool> locked)> done);
};

} // namespace lv
