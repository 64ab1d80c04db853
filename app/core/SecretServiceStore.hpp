// The secret store of the desktop session: items in the Secret Service, reached through QtKeychain.
#pragma once

#include "app/core/SecretServicePrompt.hpp"
#include "core/settings/SecretStore.hpp"

#include <QString>

#include <functional>
#include <string>

namespace lv {

// What the session's keyring looks like, asked when a call failed or found nothing.
struct KeyringState {
  bool serviceAvailable = true;        // a Secret Service runs on the session bus, or the bus can start one
  bool defaultCollectionExists = true; // the keyring new items go to
  bool defaultCollectionLocked = false;
};

// The session bus's answer, each question with a short timeout.
KeyringState sessionKeyringState();

// A failed call (QtKeychain's error code and text) as what the user can be told: no keyring service,
// a locked or refusing keyring, a dismissed prompt (the keyring QtKeychain asked to create is still
// missing), else the raw status.
KeychainError keyringFailure(int code, const std::string &detail, const KeyringState &state);

// Never falls back to plaintext storage: without a reachable Secret Service every call fails with
// KeychainError::unavailable, and other failures as keyringFailure names them. A read that finds
// nothing while the keyring is locked fails with KeychainError::locked: the item may well be there. The asynchronous calls start a
// job and return; its answer arrives through the event loop of the calling thread, so a keyring that
// never answers blocks nothing. The blocking calls wait for the answer in a local event loop: they
// are for command-line tools and tests, never for the window's thread.
//
// An unlock asks the Secret Service to unlock the default collection; when that needs the user, the
// service's prompt goes to `prompt` (the desktop's own prompter unless a test answers it).
using SecretPromptHandler = std::function<void(const QString &promptPath, std::function<void(PromptOutcome)> done)>;

class SecretServiceStore final : public SecretStore {
public:
  SecretServiceStore();
  explicit SecretServiceStore(SecretPromptHandler prompt);

  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view bytes) override;
  void remove(std::string_view service, std::string_view account) override;

  void startRead(std::string service, std::string account, SecretReadDone done) override;
  void startWrite(std::string service, std::string account, std::string bytes, SecretChangeDone done) override;
  void startRemove(std::string service, std::string account, SecretChangeDone done) override;
  // Without a Secret Service it fails with KeychainError::unavailable; a dismissed prompt gives
  // KeychainError::cancelled, a refused call or a prompt nobody showed KeychainError::locked. No default
  // collection: nothing to do.
  void startUnlock(SecretChangeDone done) override;

private:
  SecretPromptHandler prompt_;
};

} // namespace lv
