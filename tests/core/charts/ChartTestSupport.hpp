// Candles for the chart rule tests: daily hand-made series, the recorded AAPL answer, a pinned locale.
#pragma once

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

#include <unicode/locid.h>

#include <optional>
#include <string>
#include <vector>

namespace lv::testing {

// The process's ICU locale for one test; the previous one comes back at the end.
class ScopedIcuLocale {
public:
  explicit ScopedIcuLocale(const char *name) : previous_(icu::Locale::getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
  }
  ~ScopedIcuLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previous_, status);
  }
  ScopedIcuLocale(const ScopedIcuLocale &) = delete;
  ScopedIcuLocale &operator=(const ScopedIcuLocale &) = delete;

private:
  icu::Locale previous_;
};

// "2024-01-01" plus `index` days.
inline std::string chartDayText(int index) { return formatDayGMT(dateFromUnixSeconds(1704067200.0 + 86400.0 * index)); }

inline MarketCandle closeCandle(std::string date, double close) {
  return {std::move(date), close, close, close, close, 1'000, std::nullopt};
}

// One candle a day from 2024-01-01 with the given closes.
inline std::vector<MarketCandle> dailyCloses(const std::vector<double> &closes) {
  std::vector<MarketCandle> candles;
  for (std::size_t i = 0; i < closes.size(); ++i)
    candles.push_back(closeCandle(chartDayText(static_cast<int>(i)), closes[i]));
  return candles;
}

// `count` daily candles closing at 100, 101, 102, ...
inline std::vector<MarketCandle> risingDays(int count) {
  std::vector<double> closes;
  for (int i = 0; i < count; ++i)
    closes.push_back(100.0 + i);
  return dailyCloses(closes);
}

// The recorded daily AAPL answer (126 bars) as the market data client decodes it.
inline std::vector<MarketCandle> recordedAaplDailyCandles() {
  FakeHttpClient http;
  ManualClock clock;
  NativeMarketDataService service(http, clock, clock.steady());
  http.route("/v8/finance/chart/", 200,
             FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/yfinance-rs__history_chart_AAPL.json"));
  return service.candles("AAPL", "1d", 180).candles;
}

} // namespace lv::testing
