// The frozen market snapshot: shapes, normalisation, the content hash and the rows it leaves out.
#include "core/backtest/FrozenMarketSnapshot.hpp"

#include "tests/core/backtest/BacktestSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace lv {
namespace {

MarketCandle candle(const char *date, double close, std::int64_t volume = 100) {
  MarketCandle bar;
  bar.date = date;
  bar.open = close - 0.5;
  bar.high = close + 1;
  bar.low = close - 1;
  bar.close = close;
  bar.volume = volume;
  return bar;
}

FrozenMarketSeries series(const char *ticker, std::vector<MarketCandle> candles, const char *interval = "1d") {
  FrozenMarketSeries frozen;
  frozen.ticker = ticker;
  frozen.interval = interval;
  frozen.source = "backtest_input";
  frozen.candles = std::move(candles);
  return frozen;
}

bool isLowerHex64(const std::string &text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(FrozenMarketSnapshot, JsonShapes) {
  test::checkRecordShape<FrozenMarketSeries>({"series",
                                              test::frozenSeriesSample(),
                                              {"ticker", "interval", "source", "candles"},
                                              {"provenance", "warning", "currency", "exchange", "instrumentType"}});
  test::checkRecordShape<FrozenMarketSnapshot>(
      {"snapshot",
       test::frozenSnapshotSample(),
       {"schemaVersion", "capturedAt", "requestedStartDate", "requestedEndDate", "series", "contentSHA256"},
       {}});
}

TEST(FrozenMarketSnapshot, CandleCount) {
  struct Case {
    const char *description;
    std::vector<std::size_t> sizes;
    std::int64_t expected;
  };
  const Case cases[] = {{"no series", {}, 0}, {"only empty series", {0, 0}, 0}, {"3, 0 and 5", {3, 0, 5}, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FrozenMarketSnapshot snapshot;
    for (const std::size_t size : c.sizes)
      snapshot.series.push_back(series("X", std::vector<MarketCandle>(size, candle("2025-01-02", 1))));
    EXPECT_EQ(snapshot.candleCount(), c.expected);
  }
}

TEST(FrozenMarketSnapshot, HashIsTheDigestOfTheCompactSortedPayloadWithoutCaptureTime) {
  FrozenMarketSeries input = series("aapl", {});
  input.warning = "w";
  MarketCandle later{.date = "2025-01-03", .open = 2, .high = 3, .low = 1, .close = 2.5, .volume = 100};
  MarketCandle earlier{
      .date = "2025-01-02", .open = 1, .high = 2, .low = 0.5, .close = 1.5, .volume = 200, .adjustedClose = 1.25};
  input.candles = {later, earlier};

  const auto snapshot = makeFrozenMarketSnapshot("2025-02-01T09:30:00Z", "2025-01-01", "2025-01-31", {input});
  const std::string payload =
      R"({"requestedEndDate":"2025-01-31","requestedStartDate":"2025-01-01","schemaVersion":1,"series":[)"
      R"({"candles":[{"adjustedClose":1.25,"close":1.5,"date":"2025-01-02","high":2,"low":0.5,"open":1,"volume":200},)"
      R"({"close":2.5,"date":"2025-01-03","high":3,"low":1,"open":2,"volume":100}],)"
      R"("interval":"1d","source":"backtest_input","ticker":"AAPL","warning":"w"}]})";
  EXPECT_EQ(snapshot.contentSHA256, sha256Hex(payload));
  EXPECT_TRUE(isLowerHex64(snapshot.contentSHA256));
  EXPECT_EQ(snapshot.schemaVersion, 1);
  EXPECT_EQ(snapshot.capturedAt, "2025-02-01T09:30:00Z");
  EXPECT_EQ(snapshot.requestedStartDate, "2025-01-01");
  EXPECT_EQ(snapshot.requestedEndDate, "2025-01-31");
  ASSERT_EQ(snapshot.series.size(), 1u);
  EXPECT_EQ(snapshot.series[0].ticker, "AAPL");
  EXPECT_EQ(snapshot.series[0].candles, (std::vector<MarketCandle>{earlier, later}));
}

TEST(FrozenMarketSnapshot, CaptureTimeChangesTheRecordButNotTheHash) {
  const std::vector<FrozenMarketSeries> input = {series("AAPL", {candle("2025-01-02", 10)})};
  const auto first = makeFrozenMarketSnapshot("2025-02-01T09:30:00Z", "2025-01-01", "2025-01-31", input);
  const auto second = makeFrozenMarketSnapshot("2025-03-01T18:00:00Z", "2025-01-01", "2025-01-31", input);
  EXPECT_EQ(first.contentSHA256, second.contentSHA256);
  EXPECT_NE(first, second);
}

TEST(FrozenMarketSnapshot, AnyPriceOrContextChangeChangesTheHash) {
  FrozenMarketSeries base = series("AAPL", {candle("2025-01-02", 10), candle("2025-01-03", 11)});
  const auto hashOf = [](const std::vector<FrozenMarketSeries> &input, const char *start = "2025-01-01",
                         const char *end = "2025-01-31") {
    return makeFrozenMarketSnapshot("2025-02-01T09:30:00Z", start, end, input).contentSHA256;
  };
  const std::string baseHash = hashOf({base});
  struct Case {
    const char *description;
    std::function<void(FrozenMarketSeries &)> change;
  };
  const Case cases[] = {
      {"open", [](FrozenMarketSeries &s) { s.candles[1].open += 0.01; }},
      {"high", [](FrozenMarketSeries &s) { s.candles[1].high += 0.01; }},
      {"low", [](FrozenMarketSeries &s) { s.candles[1].low -= 0.01; }},
      {"close", [](FrozenMarketSeries &s) { s.candles[0].close += 0.0001; }},
      {"volume", [](FrozenMarketSeries &s) { s.candles[0].volume += 1; }},
      {"adjusted close added", [](FrozenMarketSeries &s) { s.candles[0].adjustedClose = 9.5; }},
      {"date", [](FrozenMarketSeries &s) { s.candles[1].date = "2025-01-06"; }},
      {"candle dropped", [](FrozenMarketSeries &s) { s.candles.pop_back(); }},
      {"ticker", [](FrozenMarketSeries &s) { s.ticker = "MSFT"; }},
      {"interval", [](FrozenMarketSeries &s) { s.interval = "1wk"; }},
      {"source", [](FrozenMarketSeries &s) { s.source = "other"; }},
      {"warning", [](FrozenMarketSeries &s) { s.warning = ""; }},
      {"currency", [](FrozenMarketSeries &s) { s.currency = "USD"; }},
      {"provenance", [](FrozenMarketSeries &s) { s.provenance = MarketDataProvenance{.provider = "p"}; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FrozenMarketSeries changed = base;
    c.change(changed);
    EXPECT_NE(hashOf({changed}), baseHash);
  }
  EXPECT_NE(hashOf({base}, "2025-01-02"), baseHash);
  EXPECT_NE(hashOf({base}, "2025-01-01", "2025-01-30"), baseHash);
  EXPECT_NE(hashOf({base, series("MSFT", {})}), baseHash);
}

TEST(FrozenMarketSnapshot, OrderOfSeriesCandlesAndKeysDoesNotMatter) {
  const auto make = [](std::vector<FrozenMarketSeries> input) {
    return makeFrozenMarketSnapshot("2025-02-01T09:30:00Z", "2025-01-01", "2025-01-31", std::move(input));
  };
  const auto ordered = make({series("AAPL", {candle("2025-01-02", 10), candle("2025-01-03", 11)}),
                             series("MSFT", {candle("2025-01-02", 20), candle("2025-01-03", 21)})});
  const auto shuffled = make({series("msft", {candle("2025-01-03", 21), candle("2025-01-02", 20)}),
                              series("AAPL", {candle("2025-01-03", 11), candle("2025-01-02", 10)})});
  EXPECT_EQ(shuffled, ordered);
  ASSERT_EQ(shuffled.series.size(), 2u);
  EXPECT_EQ(shuffled.series[0].ticker, "AAPL");
  EXPECT_EQ(shuffled.series[1].ticker, "MSFT");
  EXPECT_EQ(shuffled.series[1].candles[0].date, "2025-01-02");

  // The same series decoded from objects whose keys were written in different orders.
  const auto fromText = [&](const char *text) {
    return make({test::decodeRecord<FrozenMarketSeries>(parseJson(text))});
  };
  const auto first = fromText(R"({"ticker":"AAPL","interval":"1d","source":"s","warning":"w",
      "candles":[{"date":"2025-01-02","open":1,"high":2,"low":0.5,"close":1.5,"volume":7,"adjustedClose":1.4}]})");
  const auto second = fromText(R"({"candles":[{"volume":7,"adjustedClose":1.4,"close":1.5,"low":0.5,"high":2,
      "open":1,"date":"2025-01-02"}],"warning":"w","source":"s","interval":"1d","ticker":"AAPL"})");
  EXPECT_EQ(first.contentSHA256, second.contentSHA256);
}

TEST(FrozenMarketSnapshot, SortsAreStableAndIntervalBreaksTickerTies) {
  FrozenMarketSeries weekly = series("AAPL", {}, "1wk");
  FrozenMarketSeries daily = series("AAPL", {}, "1d");
  FrozenMarketSeries firstDaily = series("AAPL", {}, "1d");
  firstDaily.source = "first";
  MarketCandle a = candle("2025-01-02", 10, 1);
  MarketCandle b = candle("2025-01-02", 10, 2);
  daily.candles = {candle("2025-01-03", 11), a, b};
  const auto snapshot = makeFrozenMarketSnapshot("t", "s", "e", {weekly, firstDaily, daily});
  ASSERT_EQ(snapshot.series.size(), 3u);
  EXPECT_EQ(snapshot.series[0].source, "first");
  EXPECT_EQ(snapshot.series[1].interval, "1d");
  EXPECT_EQ(snapshot.series[2].interval, "1wk");
  EXPECT_EQ(snapshot.series[1].candles, (std::vector<MarketCandle>{a, b, candle("2025-01-03", 11)}));
}

TEST(FrozenMarketSnapshot, CandlesWithoutAUsableCloseAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<MarketCandle> clean = {candle("2025-01-02", 10), candle("2025-01-06", 12)};
  struct Case {
    const char *description;
    double close;
  };
  const Case cases[] = {{"NaN", nan}, {"infinity", inf}, {"minus infinity", -inf}, {"zero", 0}, {"negative", -3}};
  const auto expected = makeFrozenMarketSnapshot("t", "s", "e", {series("AAPL", clean)});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    MarketCandle bad = candle("2025-01-03", 1);
    bad.close = c.close;
    const auto snapshot = makeFrozenMarketSnapshot("t", "s", "e", {series("AAPL", {clean[0], bad, clean[1]})});
    EXPECT_EQ(snapshot, expected);
    EXPECT_EQ(snapshot.candleCount(), 2);
  }
}

TEST(FrozenMarketSnapshot, OtherNonFiniteFiguresFailTheSnapshot) {
  struct Case {
    const char *description;
    std::function<void(MarketCandle &)> spoil;
  };
  const Case cases[] = {
      {"open", [](MarketCandle &c) { c.open = std::numeric_limits<double>::quiet_NaN(); }},
      {"high", [](MarketCandle &c) { c.high = std::numeric_limits<double>::infinity(); }},
      {"adjusted close", [](MarketCandle &c) { c.adjustedClose = std::numeric_limits<double>::quiet_NaN(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    MarketCandle bar = candle("2025-01-02", 10);
    c.spoil(bar);
    EXPECT_THROW(makeFrozenMarketSnapshot("t", "s", "e", {series("AAPL", {bar})}), JsonEncodeError);
  }
}

// The payload as the generic path writes it: the record's JSON form, sorted and compact.
std::string genericPayload(const FrozenMarketSnapshot &snapshot) {
  return compactSortedJson(JsonObjectWriter()
                               .field("schemaVersion", snapshot.schemaVersion)
                               .field("requestedStartDate", snapshot.requestedStartDate)
                               .field("requestedEndDate", snapshot.requestedEndDate)
                               .field("series", snapshot.series)
                               .done());
}

TEST(FrozenMarketSnapshot, DirectPayloadIsTheGenericSortedJson) {
  const double max = std::numeric_limits<double>::max();
  MarketCandle edges{.date = "2025-01-02T14:30:00Z",
                     .open = -0.0,
                     .high = 1e300,
                     .low = std::numeric_limits<double>::denorm_min(),
                     .close = 18014398509481986.0,
                     .volume = std::numeric_limits<std::int64_t>::min(),
                     .adjustedClose = 0.00009999999999999999};
  MarketCandle large{.date = "2025-01-03", .open = max, .high = -max, .low = 0, .close = 1e-300,
                     .volume = std::numeric_limits<std::int64_t>::max()};
  MarketCandle repeats{.date = "2025-01-06", .open = 2.5, .high = 2.5, .low = 2.5, .close = 2.5, .volume = 0,
                       .adjustedClose = 2.5};

  FrozenMarketSeries full = series("äpfel", {repeats, edges, large});
  full.provenance = MarketDataProvenance{"Yahoo / chart", "observed", "2025-01-03T10:00:00Z", "", "a \"quoted\" note"};
  full.currency = "€";
  full.exchange = "NMS";
  full.instrumentType = "EQUITY";
  full.warning = "";
  FrozenMarketSeries escaped = series("brk/b", {candle("2025-01-02", 10)}, "1wk");
  escaped.source = "tab\tand\nnew\nline\x01 \"quoted\" back\\slash";
  escaped.warning = std::string("nul\0byte", 8);
  FrozenMarketSeries bare = series("MSFT", {});

  struct Case {
    const char *description;
    std::vector<FrozenMarketSeries> input;
    const char *start;
    const char *end;
  };
  const Case cases[] = {
      {"shared sample", {test::decodeRecord<FrozenMarketSeries>(test::frozenSeriesSample())}, "2025-01-01",
       "2025-01-31"},
      {"edge figures, optionals and unicode", {full}, "2025-01-01", "2025-01-31"},
      {"escaped texts, slash in ticker, empty candles", {bare, escaped, full}, "2025-01-01", "2025-01-31"},
      {"no series, odd dates", {}, "", "ü/\\"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto snapshot = makeFrozenMarketSnapshot("2025-02-01T09:30:00Z", c.start, c.end, c.input);
    const std::string expected = genericPayload(snapshot);
    EXPECT_EQ(frozenSnapshotHashPayload(snapshot), expected);
    EXPECT_EQ(snapshot.contentSHA256, sha256Hex(expected));
  }
}

TEST(FrozenMarketSnapshot, EmptySnapshotStillHasAHash) {
  const auto snapshot = makeFrozenMarketSnapshot("t", "2025-01-01", "2025-01-31", {});
  EXPECT_EQ(snapshot.candleCount(), 0);
  EXPECT_EQ(snapshot.contentSHA256,
            sha256Hex(R"({"requestedEndDate":"2025-01-31","requestedStartDate":"2025-01-01","schemaVersion":1,)"
                      R"("series":[]})"));
}

TEST(FrozenMarketSnapshot, SeriesWithoutOptionalsWritesOnlyItsFourKeys) {
  const auto decoded = test::decodeRecord<FrozenMarketSeries>(
      parseJson(R"({"ticker":"AAPL","interval":"1d","source":"s","candles":[],"warning":null})"));
  EXPECT_EQ(encodeJson(decoded), parseJson(R"({"ticker":"AAPL","interval":"1d","source":"s","candles":[]})"));
}

} // namespace
} // namespace lv
