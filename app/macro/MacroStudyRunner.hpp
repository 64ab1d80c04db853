// The study panel's three clients, each made afresh for a run and called off the GUI thread.
#pragma once

#include "core/macro/MacroAssetCorrelation.hpp"

#include <memory>
#include <string>

namespace lv {

class CancelToken;
class HttpClient;
class SteadyClock;
class UserDefaults;
class WallClock;
struct AppDependencies;

// The FRED web site whose "/series/" pages are cited as a fetched series' source.
inline constexpr const char *kFredSiteBase = "https://fred.stlouisfed.org";

// Shares no client with the coordinator; only its transport, clocks and defaults. Safe to call from a
// background thread: every call builds its own client.
class MacroStudyRunner {
public:
  explicit MacroStudyRunner(const AppDependencies &dependencies);

  // The ECB deposit facility rate; throws the client's SelectionError or HttpError.
  MacroCorrelationInput loadECB(const CancelToken &cancel) const;
  // Up to 240 observations of `seriesID` with `apiKey`, sourced to the series' FRED page, stamped now.
  MacroCorrelationInput loadFRED(const std::string &seriesID, const std::string &apiKey,
                                 const CancelToken &cancel) const;
  // Ten years of daily bars.
  MarketCandlesResponse candles(const std::string &ticker, const CancelToken &cancel) const;

  const WallClock &wall() const { return *wall_; }

private:
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<const WallClock> wall_;
  std::shared_ptr<const SteadyClock> steady_;
  std::shared_ptr<UserDefaults> defaults_;
};

} // namespace lv
