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

} // namespace lv
