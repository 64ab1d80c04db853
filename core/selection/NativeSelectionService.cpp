// The selection service: two fetches in turn, the engine's snapshot, and failures kept as evidence.
#include "core/selection/NativeSelectionService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/TaskCancelled.hpp"

#include <exception>

namespace lv {
namespace {

// Gathers the evidence for one company and hands it to the selection engine, turning provider
// failures into snapshots instead of exceptions. The SEC facts are fetched first, then the
// candles, both with the same cancel token. Cancellation is the one failure that leaves as an
// exception. The link bases are read from the settings separately and passed in at construction.
constexpr std::string_view kSelectionForms = "10-K,10-K/A,10-Q,10-Q/A";
constexpr std::int64_t kSelectionFactLimit = 40;
constexpr std::string_view kSelectionPriceInterval = "1d";
constexpr std::int64_t kSelectionPriceDays = 3650;

std::string linkBaseOrDefault(const UserDefaults &defaults, std::string_view key, std::string_view fallback) {
  std::string base = trimmed(defaults.textValue(key).value_or(std::string()));
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  if (base.rfind("https://", 0) != 0 || base.size() <= 8)
    return std::string(fallback);
  return base;
}

} // namespace

SelectionSourceLinks selectionSourceLinks(const UserDefaults &defaults) {
  return {linkBaseOrDefault(defaults, kSecWebBaseDefaultsKey, kDefaultSecWebBase),
          linkBaseOrDefault(defaults, kQuoteWebBaseDefaultsKey, kDefaultQuoteWebBase)};
}

NativeSelectionService::NativeSelectionService(NativeMarketDataService &market, NativeXBRLService &xbrl,
                                               const WallClock &wall, SelectionSourceLinks links)
    : market_(market), xbrl_(xbrl), wall_(wall), links_(std::move(links)) {}

SelectionSnapshot NativeSelectionService::failureSnapshot(const SelectionRequest &request, const std::string &ticker,
                                                          std::string message) {
  // The ticker stands in for the unknown company name. A set providerError keeps the company out
  // of the comparison and makes an uncancelled run partial.
  SelectionSnapshot failed;
  failed.ticker = ticker;
  failed.companyName = ticker;
  failed.asOf = request.asOf;
  failed.providerError = std::move(message);
  return failed;
}

SelectionSnapshot NativeSelectionService::snapshot(const SelectionRequest &request, const std::string &ticker,
                                                   const CancelToken *cancel) {
  throwIfCancelled(cancel);
  try {
    const XBRLFinancials financials = xbrl_.financials(ticker, kSelectionForms, kSelectionFactLimit, request.asOf, cancel);
    // This request carries no cutoff; the engine drops candles dated after the cutoff day.
    const MarketCandlesResponse market = market_.candles(ticker, kSelectionPriceInterval, kSelectionPriceDays, cancel);
    throwIfCancelled(cancel);
    return SelectionEngine::snapshot(request, financials, market, wall_.now(), links_);
  } catch (const TaskCancelled &) {
    // TaskCancelled is a std::exception too, so without this earlier handler a cancel would be
    // recorded as a provider failure.
    throw;
  } catch (const std::exception &error) {
    // An interrupted transfer is a provider failure too; the caller's next check sees the cancel.
    return failureSnapshot(request, ticker, error.what());
  }
}

} // namespace lv
