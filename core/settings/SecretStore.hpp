// The seam to the platform's secret storage: one byte value per service and account.
#pragma once

#include "core/settings/KeychainError.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv {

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
};

} // namespace lv
