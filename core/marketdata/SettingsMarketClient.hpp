// The chart client of a service that lives for the whole process: always at the origin the setting names now.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lv {

class HttpClient;
class NativeMarketDataService;
class SteadyClock;
class UserDefaults;
class WallClock;

// Reads the setting "marketData.chartOrigin" at every `client()`, so a changed origin takes effect with
// the next request, as it does for the chart screens. The seams must outlive this object.
class SettingsMarketClient {
public:
  SettingsMarketClient(HttpClient &http, const WallClock &wall, const SteadyClock &steady, const UserDefaults &defaults);
  ~SettingsMarketClient();
  SettingsMarketClient(const SettingsMarketClient &) = delete;
  SettingsMarketClient &operator=(const SettingsMarketClient &) = delete;

  // The client for the current origin: the same one (and its short-lived cache) while the setting stays,
  // a new one after it changed. A request already under way keeps the client it started with.
  std::shared_ptr<NativeMarketDataService> client();

  // The process's client over the production HTTP client and the standard settings suite.
  static SettingsMarketClient &process();

private:
  HttpClient &http_;
  const WallClock &wall_;
  const SteadyClock &steady_;
  const UserDefaults &defaults_;
  std::mutex mutex_;
  std::optional<std::string> origin_;
  std::shared_ptr<NativeMarketDataService> client_;
};

} // namespace lv
