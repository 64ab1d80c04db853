// The secret store of the desktop session: items in the Secret Service, reached through QtKeychain.
#pragma once

#include "app/core/SecretServicePrompt.hpp"
#include "core/settings/SecretStore.hpp"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv {

// What the session's keyring looks like, asked when a call failed or found nothing.
struct KeyringState {
  bool serviceAvailable = true;        // a Secret Service runs on the session bus, or the bus can start one
  bool serviceAnswered = true;         // it answered within the time limit
  bool defaultCollectionExists = true; // the keyring new items go to
  bool defaultCollectionLocked = false;
};

// How long the keyring is waited for: a question to the service, and the user's answer to a prompt.
// A call that may bring up a prompt (any item call: the keyring may ask to be unlocked or created)
// has both.
struct KeyringLimits {
  std::chrono::milliseconds answer{5000}; // room for the bus to start the service on the first call
  std::chrono::milliseconds prompt{std::chrono::minutes(2)};
};

// The session bus's answer, each question without blocking: `done` runs once from the event loop,
// within a little more than twice `limit`.
void startKeyringState(std::chrono::milliseconds limit, std::function<void(KeyringState)> done);
// The same waited for in a local event loop: for tests and tools, never for the window's thread.
KeyringState sessionKeyringState();

// A failed call (QtKeychain's error code and text) as what the user can be told: no keyring service,
// a service that did not answer, a locked or refusing keyring, a closed prompt (the keyring QtKeychain
// asked to create is still missing), else the raw status.
KeychainError keyringFailure(int code, const std::string &detail, const KeyringState &state);

// Never falls back to plaintext storage: without a reachable Secret Service every call fails with
// KeychainError::unavailable, a service that does not answer in time with KeychainError::timedOut, and
// other failures as keyringFailure names them. A read that finds nothing while the keyring is locked
// fails with KeychainError::locked: the item may well be there. The asynchronous calls start a job and
// return; its answer arrives through the event loop of the calling thread, within the limits, so a
// keyring that never answers blocks nothing and is told. The blocking calls wait for the answer in a
// local event loop: they are for command-line tools and tests, never for the window's thread.
//
// An unlock asks the Secret Service to unlock the default collection; when that needs the user, the
// service's prompt goes to `prompt` (the desktop's own prompter, within the prompt limit, unless a test
// answers it). An unlock asked for while one is under way waits for that one's prompt: one at a time.
using SecretPromptHandler = std::function<void(const QString &promptPath, std::function<void(PromptOutcome)> done)>;

class SecretServiceStore final : public SecretStore {
public:
  SecretServiceStore();
  explicit SecretServiceStore(KeyringLimits limits);
  explicit SecretServiceStore(SecretPromptHandler prompt, KeyringLimits limits = {});

  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view bytes) override;
  void remove(std::string_view service, std::string_view account) override;

  void startRead(std::string service, std::string account, SecretReadDone done) override;
  void startWrite(std::string service, std::string account, std::string bytes, SecretChangeDone done) override;
  void startRemove(std::string service, std::string account, SecretChangeDone done) override;
  // Without a Secret Service it fails with KeychainError::unavailable, with a silent one with timedOut;
  // a prompt closed or never shown gives KeychainError::cancelled, one with no answer in time
  // promptExpired, a refused call KeychainError::locked. No default collection: nothing to do.
  void startUnlock(SecretChangeDone done) override;
  void startLockState(std::function<void(std::optional<bool>)> done) override;

private:
  // The unlock under way and everyone waiting for its outcome.
  struct PendingUnlock {
    std::vector<SecretChangeDone> waiting;
  };

  SecretPromptHandler prompt_;
  KeyringLimits limits_;
  std::shared_ptr<PendingUnlock> unlock_ = std::make_shared<PendingUnlock>();
};

} // namespace lv
