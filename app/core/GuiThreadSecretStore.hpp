// A secret store that runs every call of another store on the application's GUI thread.
#pragma once

#include "core/settings/SecretStore.hpp"

#include <memory>

namespace lv {

// The Secret Service store answers only on the GUI thread; services that read keys from worker threads
// (the local API router) go through this. A blocking call from a worker starts the inner store's
// asynchronous call on the GUI thread and waits for its answer; a call made on the GUI thread itself,
// or while no application exists, goes straight to the inner store.
class GuiThreadSecretStore final : public SecretStore {
public:
  explicit GuiThreadSecretStore(std::shared_ptr<SecretStore> inner);

  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view bytes) override;
  void remove(std::string_view service, std::string_view account) override;

private:
  std::shared_ptr<SecretStore> inner_;
};

} // namespace lv
