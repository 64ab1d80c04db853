// The checks of the free verification mode: the macro study and the sourced SEC exposures.
#include "core/verify/NativeFreeVerification.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/macro/MacroAssetCorrelation.hpp"
#include "core/macro/PublicECBMacro.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/PortfolioExposures.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"

#include <algorithm>

namespace lv {

namespace {

bool holdsExposure(const std::vector<SourcedExposure> &exposures, std::string_view dimension,
                   const std::function<bool(const std::string &)> &labelMatches) {
  return std::any_of(exposures.begin(), exposures.end(), [&](const SourcedExposure &exposure) {
    return exposure.dimension == dimension && labelMatches(exposure.label) && exposure.weight == 0.5;
  });
}

} // namespace

std::string NativeFreeVerification::macro() const {
  const PublicECBMacro ecb(seams_.http, seams_.wall);
  const MacroCorrelationInput input = ecb.load();
  NativeMarketDataService market(seams_.http, seams_.wall, seams_.steady);
  const MarketCandlesResponse candles = market.candles("SPY", "1d", 3650);
  const MacroAssetCorrelation study = MacroAssetCorrelation::calculate(input, candles, seams_.wall.now());
  writeFileAtomically(root_ / "macro-study.json", SelectionHash::data(encodeJson(study)));
  return std::to_string(study.pairs.size()) + " complete monthly ECB/SPY pairs; frozen inputs and source hash exported";
}

std::string NativeFreeVerification::exposures() const {
  SECRequestThrottle throttle(seams_.steady);
  NativeXBRLService sec(seams_.http, seams_.wall, throttle);
  const HoldingClassification classification = sec.classification("AAPL");
  classification.validate(seams_.wall.now(), sec.endpoints().dataHost);
  writeFileAtomically(root_ / "classification.json", SelectionHash::data(encodeJson(classification)));

  NativeMarketDataService market(seams_.http, seams_.wall, seams_.steady);
  const MarketCandlesResponse valuation = market.candles("AAPL", "1d", 30);
  if (valuation.currency != std::optional<std::string>("USD") || valuation.candles.empty())
    throw SelectionError::invalid("Observed USD valuation missing");
  const MarketCandle &last = valuation.candles.back();

  // One share worth exactly the cash: each group the share falls in weighs one half.
  const std::string now = formatIso8601(seams_.wall.now());
  NativePortfolioState state = newLedgerState(now);
  state.cash = last.close;
  NativePortfolioState::Position position;
  position.ticker = "AAPL";
  position.quantity = 1;
  position.averageCost = last.close;
  position.currentPrice = last.close;
  position.thesis = "Observed close; virtual one-share exposure validation";
  position.updatedAt = now;
  position.priceObservedAt = last.date;
  state.positions = {position};
  state.classifications = std::vector<HoldingClassification>{classification};

  const std::vector<SourcedExposure> exposures = PortfolioExposures::make(state, seams_.wall.now());
  if (!holdsExposure(exposures, kIndustryDimension, [](const std::string &label) { return label.starts_with("SIC 3571"); }))
    throw SelectionError::invalid("Observed SEC industry did not map correctly");
  // The detail claims the address grouping too, so it is held to the same half.
  if (!classification.businessLocation ||
      !holdsExposure(exposures, kLocationDimension,
                     [&](const std::string &label) { return label == *classification.businessLocation; }))
    throw SelectionError::invalid("Observed SEC business address did not map correctly");
  writeFileAtomically(root_ / "exposure-grouping.json", SelectionHash::data(encodeJson(exposures)));
  return "Real SEC AAPL source/hash; SIC and business address grouping checked on one virtual share at an observed "
         "USD close";
}

} // namespace lv
