// The secret store of the desktop session: items in the Secret Service, reached through QtKeychain.
#pragma once

#include "core/settings/SecretStore.hpp"

namespace lv {

// Never falls back to plaintext storage: without a reachable Secret Service every call fails with
// KeychainError::unexpectedStatus carrying QtKeychain's error code. Each call blocks in a local event
// loop until the service answers, so use it on the GUI thread of a running application object.
class SecretServiceStore final : public SecretStore {
public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view bytes) override;
  void remove(std::string_view service, std::string_view account) override;
};

} // namespace lv
