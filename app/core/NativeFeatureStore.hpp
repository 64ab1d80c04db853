// Holder of the local API client that onboarding sends its requests through; publishes nothing.
#pragma once

#include <memory>
#include <utility>

namespace lv {

class NativeFeatureClient;

// Not observable and not forwarded.
class NativeFeatureStore final {
public:
  explicit NativeFeatureStore(std::shared_ptr<NativeFeatureClient> client) : client(std::move(client)) {}

  const std::shared_ptr<NativeFeatureClient> client;
};

} // namespace lv
