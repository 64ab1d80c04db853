// The chart client of a service that lives for the whole process: always at the origin the setting names now.
#include "core/marketdata/SettingsMarketClient.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

namespace lv {

SettingsMarketClient::SettingsMarketClient(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                                           const UserDefaults &defaults)
    : http_(http), wall_(wall), steady_(steady), defaults_(defaults) {}

SettingsMarketClient::~SettingsMarketClient() = default;

std::shared_ptr<NativeMarketDataService> SettingsMarketClient::client() {
  std::optional<std::string> origin = defaults_.textValue(kChartOriginDefaultsKey);
  const std::lock_guard lock(mutex_);
  if (!client_ || origin != origin_) {
    client_ = std::make_shared<NativeMarketDataService>(http_, wall_, steady_, origin);
    origin_ = std::move(origin);
  }
  return client_;
}

SettingsMarketClient &SettingsMarketClient::process() {
  // Both live for the whole process, as the clocks do.
  static const std::shared_ptr<HttpClient> http = defaultHttpClient();
  static SettingsMarketClient client(*http, systemWallClock(), systemSteadyClock(), *UserDefaults::suite());
  return client;
}

} // namespace lv
