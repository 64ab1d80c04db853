// The secret store of the desktop session: items in the Secret Service, reached through QtKeychain.
#pragma once

#include "core/settings/SecretStore.hpp"

namespace lv {

// Never falls back to plaintext storage: without a reachable Secret Service every call fails with
// KeychainError::unexpectedStatus carrying QtKeychain's error code. The asynchronous calls start a
// job and return; its answer arrives through the event loop of the calling thread, so a keyring that
// never answers blocks nothing. The blocking calls wait for the answer in a local event loop: they
// are for command-line tools and tests, never for the window's thread.
class SecretServiceStore final : public SecretStore {
public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view bytes) override;
  void remove(std::string_view service, std::string_view account) override;

  void startRead(std::string service, std::string account, SecretReadDone done) override;
  void startWrite(std::string service, std::string account, std::string bytes, SecretChangeDone done) override;
  void startRemove(std::string service, std::string account, SecretChangeDone done) override;
};

} // namespace lv
