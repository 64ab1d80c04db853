// The study panel's three clients, each made afresh for a run and called off the GUI thread.
#include "app/macro/MacroStudyRunner.hpp"

#include "app/core/AppDependencies.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/macro/NativeMacroService.hpp"
#include "core/macro/PublicECBMacro.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

namespace lv {

// Fetches the study's inputs, a macro series and an asset's daily bars, through clients that live
// for one call. The runner shares ownership of the transport, clocks and defaults, so a copy of it
// keeps them alive through a background run. The cancel token is passed by address and must
// outlive the call.
MacroStudyRunner::MacroStudyRunner(const AppDependencies &dependencies)
    : http_(dependencies.http), wall_(dependencies.wallClock), steady_(dependencies.steadyClock),
      defaults_(dependencies.defaults) {}

MacroCorrelationInput MacroStudyRunner::loadECB(const CancelToken &cancel) const {
  const PublicECBMacro ecb(*http_, *wall_, *defaults_);
  return ecb.load(&cancel);
}

MacroCorrelationInput MacroStudyRunner::loadFRED(const std::string &seriesID, const std::string &apiKey,
                                                 const CancelToken &cancel) const {
  NativeMacroService fred(*http_, *wall_, *steady_, *defaults_);
  MacroCorrelationInput input;
  input.series = fred.series(seriesID, apiKey, 240, &cancel);
  // The link uses the identifier the service returned, not the one the caller asked with.
  input.sourceURL = std::string(kFredSiteBase) + "/series/" + input.series.seriesId;
  // Stamped after the fetch has returned, so a failed fetch that throws leaves no stamped input.
  input.retrievedAt = formatIso8601(wall_->now());
  return input;
}

MarketCandlesResponse MacroStudyRunner::candles(const std::string &ticker, const CancelToken &cancel) const {
  NativeMarketDataService market(*http_, *wall_, *steady_, *defaults_);
  return market.candles(ticker, "1d", 3650, &cancel);
}

} // namespace lv
