// A secret store held in memory, with scripted refusals, for tests and scratch runs.
#pragma once

#include "core/settings/SecretStore.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv {

class InMemorySecretStore final : public SecretStore {
public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view bytes) override;
  void remove(std::string_view service, std::string_view account) override;

  // Every later operation on that account (any service) fails with unexpectedStatus(status).
  void failOn(std::string account, std::int32_t status);
  // Every later operation on that account (any service) fails with `error`.
  void failOn(std::string account, KeychainError error);
  void clearFailures();
  // An unlock ends the refusals of kind locked, as a real keyring's unlock does; with an answer set it
  // fails with that instead and nothing changes.
  void startUnlock(SecretChangeDone done) override;
  // Locked as a keyring the desktop locked after its keys were read: the state says so until an unlock.
  void startLockState(std::function<void(std::optional<bool>)> done) override { done(locked_); }
  void lockKeyring() { locked_ = true; }
  void answerUnlockWith(std::optional<KeychainError> error) { unlockAnswer_ = std::move(error); }
  int unlockRequests() const { return unlockRequests_; }
  // From now on an unlock answers only at releaseUnlocks(), as a keyring whose prompt is still open.
  void holdUnlocks() { holdUnlocks_ = true; }
  // Answers every held unlock as an unheld one would, and stops holding.
  void releaseUnlocks();
  // Puts bytes in place without going through refusals or the operation log.
  void seed(std::string_view service, std::string_view account, std::string bytes);
  // The bytes held, bypassing refusals and the log.
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  std::size_t itemCount() const { return items_.size(); }
  // "read OpenAI", "write FRED", "remove Infura": every operation tried, refused ones included.
  const std::vector<std::string> &operations() const { return operations_; }
  void clearOperations() { operations_.clear(); }

private:
  void note(std::string_view verb, std::string_view account);

  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::map<std::string, KeychainError> failures_;
  std::vector<std::string> operations_;
  std::optional<KeychainError> unlockAnswer_;
  int unlockRequests_ = 0;
  bool holdUnlocks_ = false;
  bool locked_ = false;
  std::vector<SecretChangeDone> heldUnlocks_;
};

} // namespace lv
