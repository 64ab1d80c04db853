// Collects one company's SEC facts and daily prices at a request's cutoff and turns them into a snapshot.
#pragma once

#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <string>
#include <string_view>

namespace lv {

class CancelToken;
class NativeMarketDataService;
class NativeXBRLService;
class UserDefaults;
class WallClock;

// The defaults keys of the link bases in selection facts, and the bases used when a key is unset.
inline constexpr std::string_view kSecWebBaseDefaultsKey = "sec.webBase";
inline constexpr std::string_view kQuoteWebBaseDefaultsKey = "marketData.quoteWebBase";
inline constexpr std::string_view kDefaultSecWebBase = "https://www.sec.gov";
inline constexpr std::string_view kDefaultQuoteWebBase = "https://finance.yahoo.com";

// The two link bases from the settings; an unset or non-https value selects its default.
SelectionSourceLinks selectionSourceLinks(const UserDefaults &defaults);

class NativeSelectionService {
public:
  NativeSelectionService(NativeMarketDataService &market, NativeXBRLService &xbrl, const WallClock &wall,
                         SelectionSourceLinks links);

  NativeSelectionService(const NativeSelectionService &) = delete;
  NativeSelectionService &operator=(const NativeSelectionService &) = delete;

  // The SEC facts (10-K, 10-Q and their amendments, 40 periods, filed by request.asOf), then ten
  // years of daily candles, then the engine's snapshot. Throws only TaskCancelled: before anything
  // is fetched, and after both answers arrived. Any other failure of either client comes back as a
  // snapshot carrying its message; a failed SEC fetch sends no price request.
  SelectionSnapshot snapshot(const SelectionRequest &request, const std::string &ticker,
                             const CancelToken *cancel = nullptr);

  // The snapshot of a company whose evidence could not be fetched.
  static SelectionSnapshot failureSnapshot(const SelectionRequest &request, const std::string &ticker,
                                           std::string message);

private:
  NativeMarketDataService &market_;
  NativeXBRLService &xbrl_;
  const WallClock &wall_;
  SelectionSourceLinks links_;
};

} // namespace lv
