// The daily backtest engine: request checks, price alignment, the two replay modes and the summary.
#include "core/backtest/NativeStrategyBacktest.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace lv {

namespace {

// Replays daily adjusted closes for a basket of tickers, either holding target weights with
// periodic rebalancing or setting weights each day from a parsed rule. The request is checked
// first; then candles are aligned into a table of sessions that every ticker shares, preceded by
// lookback sessions for the rule's inputs. One loop compounds portfolio and benchmark day by day,
// and the summary figures are computed from its returns. Tickers are sorted once, and index t
// means the same ticker in every vector from then on. Both public entry points run the same replay
// and differ only in whether a hashed snapshot is attached.
constexpr double kSqrt252 = 15.874507866387544;
// 730 days of 86,400 seconds; the lookback below is 60 such days.
constexpr double kTwoYearsSeconds = 63'072'000;
constexpr double kLookbackSeconds = 5'184'000;
constexpr double kFiveDaysSeconds = 432'000;
// The number of daily returns in one volatility figure; 21 returns need 22 prices. The rolling
// volatility of the result uses the same length.
constexpr std::size_t kVolatilityReturns = 21;
constexpr double kWeightTolerance = 0.000001;
constexpr std::string_view kPriceChangeInput = "price_change_24h";
constexpr std::string_view kVolatilityInput = "volatility_30d";

constexpr const char *kSnapshotWarning =
    "Exact adjusted-price inputs retained; provider metadata was not supplied to the isolated backtest core.";

constexpr std::size_t kDayLength = 10;
constexpr std::size_t kDayKeyBytes = 15;

// A day text of at most 15 bytes packed into two integers whose order is the text's byte order
// (zero padding, then the length, settles a prefix): the alignment compares days millions of times.
struct DayKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend bool operator==(const DayKey &a, const DayKey &b) { return a.high == b.high && a.low == b.low; }
  friend bool operator<(const DayKey &a, const DayKey &b) {
    return a.high < b.high || (a.high == b.high && a.low < b.low);
  }
  friend bool operator>(const DayKey &a, const DayKey &b) { return b < a; }
  friend bool operator<=(const DayKey &a, const DayKey &b) { return !(b < a); }
  friend bool operator>=(const DayKey &a, const DayKey &b) { return !(a < b); }
};

std::uint64_t bigEndian(const unsigned char *bytes) {
  std::uint64_t value = 0;
  // Copied with memcpy because the bytes need not be aligned. The first byte must end up most
  // significant, or comparing integers would not follow the text's order.
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little)
    value = __builtin_bswap64(value);
  return value;
}

// Trading days are ten bytes; the requested dates and the lookback start are strict days or
// their formatted neighbours, never longer than 15.
DayKey dayKey(std::string_view day) {
  unsigned char bytes[16] = {};
  const std::size_t size = std::min(day.size(), kDayKeyBytes);
  if (size == kDayLength)
    std::memcpy(bytes, day.data(), kDayLength);
  else
    std::memcpy(bytes, day.data(), size);
  // At most 15 bytes are text, so the sixteenth is free for the length. "2024-01-05" puts
  // "2024-01-" into the high half and "05", zeros and a final 10 into the low half.
  return {bigEndian(bytes), bigEndian(bytes + 8) | size};
}

std::string_view tradingDay(const MarketCandle &candle) {
  // Cuts a date with a time part down to its day; a shorter text is returned whole. The view
  // points into the candle, so it must not outlive it.
  return std::string_view(candle.date).substr(0, kDayLength);
}

// One candle standing for its trading day. Kept small: a basket holds one per candle.
struct DayCandle {
  DayKey key;
  // Borrowed from the caller's candle lists, which have to stay unchanged while the price table is
  // built.
  const MarketCandle *candle = nullptr;

  std::string_view date() const { return tradingDay(*candle); }
};

bool isPositiveFinite(double value) { return std::isfinite(value) && value > 0; }

bool hasUsableAdjustedClose(const MarketCandle &candle) {
  return candle.adjustedClose && isPositiveFinite(*candle.adjustedClose);
}

// A "yyyy-MM-dd" text that parses and formats back to itself.
std::optional<Date> strictDay(const std::string &text) {
  // Formatting back refuses any spelling other than the padded one. Later code compares days as
  // text, which matches calendar order only in that form.
  const auto parsed = parseDayGMT(text);
  if (!parsed || formatDayGMT(*parsed) != text)
    return std::nullopt;
  return parsed;
}

std::optional<double> daySeconds(std::string_view day) {
  const auto parsed = parseDayGMT(day);
  if (!parsed)
    return std::nullopt;
  return unixSeconds(*parsed);
}

void checkCapitalAndCosts(const BacktestRunRequest &request) {
  // A commission of 1 and a slippage of 10000 basis points each mean the full traded amount, the
  // highest value accepted.
  const bool inRange = isPositiveFinite(request.initialCapital) && std::isfinite(request.commissionRate) &&
                       request.commissionRate >= 0 && request.commissionRate <= 1 &&
                       std::isfinite(request.slippageBps) && request.slippageBps >= 0 &&
                       request.slippageBps <= 10000;
  if (!inRange)
    throw NativeStrategyError::invalid("capital and trading costs must be finite and within range");
}

std::vector<std::string> normalizedTickers(const std::vector<std::string> &tickers) {
  std::vector<std::string> symbols;
  symbols.reserve(tickers.size());
  for (const auto &ticker : tickers)
    symbols.push_back(upperCased(ticker));
  // Sorting fixes the ticker order for the whole run and makes duplicates adjacent for `unique`:
  // "aapl", "MSFT", "AAPL" becomes AAPL, MSFT.
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  return symbols;
}

// The target weights in ticker order. Keys that collide once upper-cased count as a missing weight.
std::vector<double> validatedTargetWeights(const std::map<std::string, double> &weights,
                                           const std::vector<std::string> &symbols) {
  std::map<std::string, double> upper;
  for (const auto &[ticker, weight] : weights)
    upper[upperCased(ticker)] = weight;
  // The size comparisons come first, so `equal` never reads past the symbols. The map and the
  // symbols are both in string order, which lets them be compared pairwise.
  const bool sameTickers =
      upper.size() == weights.size() && upper.size() == symbols.size() &&
      std::equal(upper.begin(), upper.end(), symbols.begin(), [](const auto &entry, const std::string &symbol) {
        return entry.first == symbol;
      });
  if (!sameTickers)
    throw NativeStrategyError::invalid("target allocation must provide exactly one weight for every backtest ticker");

  std::vector<double> ordered;
  double total = 0;
  for (const auto &[ticker, weight] : upper) {
    if (!isPositiveFinite(weight))
      throw NativeStrategyError::invalid("target allocation weights must be positive and total 100%");
    total += weight;
    // The map is walked in symbol order, so the weight at index t belongs to `symbols[t]`.
    ordered.push_back(weight);
  }
  // Written as a negated comparison so that a total that is not a number would also be refused.
  // Weights inside the tolerance are used as given and are not rescaled to exactly 1.
  if (!(std::fabs(total - 1) <= kWeightTolerance))
    throw NativeStrategyError::invalid("target allocation weights must be positive and total 100%");
  return ordered;
}

std::unique_ptr<NativeStrategyScript> parsedRule(const std::string &scriptText) {
  auto script = std::make_unique<NativeStrategyScript>(scriptText);
  std::string unavailable;
  // Every unavailable input is collected before refusing, so one message names them all.
  for (const auto &name : script->requiredInputs()) {
    if (NativeStrategyScript::historicalInputs().contains(name))
      continue;
    if (!unavailable.empty())
      unavailable += ", ";
    unavailable += name;
  }
  if (!unavailable.empty())
    throw NativeStrategyError::unsupported("historical " + unavailable + " is not available from market candles");
  return script;
}

// Sorts by day (stable) and keeps the last candle of each day.
void keepLastPerDay(std::vector<DayCandle> &days) {
  const auto byDay = [](const DayCandle &a, const DayCandle &b) { return a.key < b.key; };
  // The sort is stable, so the last candle of a day is the last one in the given order.
  if (!std::is_sorted(days.begin(), days.end(), byDay))
    std::stable_sort(days.begin(), days.end(), byDay);
  std::size_t kept = 0;
  for (std::size_t index = 0; index < days.size(); ++index) {
    // Compacts in place: `kept` never passes `index`. For days 3, 3, 4 the second 3 replaces the
    // first, and two entries remain.
    if (kept > 0 && days[kept - 1].key == days[index].key) {
      days[kept - 1] = days[index];
      continue;
    }
    days[kept++] = days[index];
  }
  days.resize(kept);
}

// Days present in every list, ascending, as the first list's entries. Each list is sorted with
// one entry per day.
std::vector<DayCandle> commonDays(const std::vector<std::vector<DayCandle>> &perTicker) {
  std::vector<DayCandle> common;
  if (perTicker.empty())
    return common;
  common = perTicker.front();
  std::vector<DayCandle> narrowed;
  narrowed.reserve(common.size());
  // Each pass intersects the result so far with one more list. Both are ascending, so the cursor
  // only moves forward: 1, 2, 3, 5 with 2, 3, 4 leaves 2, 3.
  for (std::size_t index = 1; index < perTicker.size(); ++index) {
    narrowed.clear();
    const auto &days = perTicker[index];
    std::size_t cursor = 0;
    for (const auto &day : common) {
      while (cursor < days.size() && days[cursor].key < day.key)
        ++cursor;
      if (cursor < days.size() && days[cursor].key == day.key)
        narrowed.push_back(day);
    }
    // Swapping reuses both buffers instead of allocating for each ticker.
    common.swap(narrowed);
  }
  return common;
}

[[noreturn]] void throwMissingAdjustedClose(const std::string &ticker, std::string_view day) {
  throw NativeStrategyError::unsupported("adjusted close is missing for " + ticker + " on " + std::string(day) +
                                         "; backtest withheld to avoid split-distorted returns");
}

// The aligned prices: sessions ascending (lookback first) and one price row per ticker.
struct PriceTable {
  std::vector<std::string> sessions;
  std::size_t lookbackCount = 0; // sessions before the window
  // Read as `prices[t][s]`: ticker first, then the index into `sessions`.
  std::vector<std::vector<double>> prices;
  std::vector<std::vector<DayKey>> lookbackDays; // per ticker, the lookback days read
  // Per ticker, its first and last observed day inside the window; empty texts when it has none.
  std::vector<std::pair<std::string, std::string>> windowSpans;
};

// Builds the price table. The lookback keeps the last sessions that every ticker shares, so a
// basket mixing calendars (a crypto pair trades on weekends) still gets a full lookback.
PriceTable priceTable(const std::vector<std::string> &symbols, const CandlesByTicker &candlesByTicker,
                      const std::string &startDate, const std::string &endDate, const std::string &lookbackStart) {
  std::vector<std::vector<DayCandle>> lookback(symbols.size());
  std::vector<std::vector<DayCandle>> window(symbols.size());
  std::vector<const std::vector<MarketCandle> *> sources(symbols.size());
  // All tickers are looked up before any candle is read, so a ticker without candles is refused
  // ahead of any complaint about prices.
  for (std::size_t t = 0; t < symbols.size(); ++t) {
    const auto found = candlesByTicker.find(symbols[t]);
    if (found == candlesByTicker.end())
      throw NativeStrategyError::invalid("missing candles for " + symbols[t]);
    sources[t] = &found->second;
  }

  const DayKey first = dayKey(lookbackStart);
  const DayKey start = dayKey(startDate);
  const DayKey end = dayKey(endDate);
  for (std::size_t t = 0; t < symbols.size(); ++t) {
    for (const auto &candle : *sources[t]) {
      const std::string_view day = tradingDay(candle);
      // Candles outside the range or without a usable close are skipped below, before adjusted
      // closes are checked, so a missing adjusted close on such a bar does not stop the run.
      const DayKey key = dayKey(day);
      if (key < first || key > end || !isPositiveFinite(candle.close))
        continue;
      if (key < start)
        lookback[t].push_back({key, &candle});
      else
        window[t].push_back({key, &candle});
    }
    // Only the lookback is reduced to one candle per day here; the window keeps its duplicates
    // until each of its candles has been checked further down.
    keepLastPerDay(lookback[t]);
  }

  // Intersected before it is cut to length. Cutting each ticker first could leave fewer shared
  // days than the limit when calendars differ.
  std::vector<DayCandle> lookbackCommon = commonDays(lookback);
  if (lookbackCommon.size() > kBacktestLookbackSessions)
    lookbackCommon.erase(lookbackCommon.begin(),
                         lookbackCommon.end() - static_cast<std::ptrdiff_t>(kBacktestLookbackSessions));

  PriceTable table;
  table.lookbackDays.resize(symbols.size());
  for (std::size_t t = 0; t < symbols.size(); ++t) {
    // Keep only the lookback days every ticker shares, and check those the run will read.
    std::vector<DayCandle> kept;
    kept.reserve(lookbackCommon.size());
    std::size_t cursor = 0;
    for (const auto &common : lookbackCommon) {
      // Needs no bounds check: every common day is present in each ticker's list, so the cursor
      // stops at it before the end.
      while (lookback[t][cursor].key < common.key)
        ++cursor;
      kept.push_back(lookback[t][cursor]);
    }
    table.lookbackDays[t].reserve(kept.size());
    for (const auto &day : kept) {
      // Only lookback days that survive the intersection and the cut are checked; a gap on an
      // older or unshared day does not matter, since the run never reads it.
      if (!hasUsableAdjustedClose(*day.candle))
        throwMissingAdjustedClose(symbols[t], day.date());
      table.lookbackDays[t].push_back(day.key);
    }
    // Stricter than the lookback: every usable window candle needs an adjusted close, including
    // those on days that other tickers lack and duplicates that are dropped right after.
    for (const auto &day : window[t]) {
      if (!hasUsableAdjustedClose(*day.candle))
        throwMissingAdjustedClose(symbols[t], day.date());
    }
    // Must run before the spans and the intersection below, which rely on days being sorted and
    // unique.
    keepLastPerDay(window[t]);
    lookback[t] = std::move(kept);
  }

  table.windowSpans.resize(symbols.size());
  for (std::size_t t = 0; t < symbols.size(); ++t)
    if (!window[t].empty())
      table.windowSpans[t] = {std::string(window[t].front().date()), std::string(window[t].back().date())};

  const std::vector<DayCandle> windowCommon = commonDays(window);
  // Marks the border between the two parts: `sessions[lookbackCount]` is the first session of the
  // requested window.
  table.lookbackCount = lookbackCommon.size();
  table.sessions.reserve(lookbackCommon.size() + windowCommon.size());
  for (const auto &day : lookbackCommon)
    table.sessions.emplace_back(day.date());
  for (const auto &day : windowCommon)
    table.sessions.emplace_back(day.date());

  table.prices.assign(symbols.size(), std::vector<double>(table.sessions.size(), 0));
  for (std::size_t t = 0; t < symbols.size(); ++t) {
    auto &row = table.prices[t];
    // The list was replaced by its common days above, so its index equals the session index.
    for (std::size_t s = 0; s < lookback[t].size(); ++s)
      row[s] = *lookback[t][s].candle->adjustedClose;
    std::size_t cursor = 0;
    for (std::size_t s = 0; s < windowCommon.size(); ++s) {
      // Skips days this ticker has but others lack. As with the lookback, the shared day is
      // certain to be found.
      while (window[t][cursor].key < windowCommon[s].key)
        ++cursor;
      row[table.lookbackCount + s] = *window[t][cursor].candle->adjustedClose;
    }
  }
  return table;
}

// "AAPL", "AAPL and QQQ", "AAPL, NVDA and QQQ".
std::string namedList(const std::vector<std::string> &names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Too few shared days is a matter of the prices, not of the strategy: the refusal names each ticker
// and the days its prices cover inside the window, so the user sees which one lies apart.
[[noreturn]] void throwTooFewSharedDays(const std::vector<std::string> &symbols, const PriceTable &table,
                                        const std::string &startDate, const std::string &endDate) {
  std::string message = symbols.size() == 1 ? symbols.front() + " has fewer than three trading dates with observed prices"
                                            : namedList(symbols) + " share fewer than three trading dates with observed prices";
  message += " from " + startDate + " to " + endDate + ":";
  for (std::size_t t = 0; t < symbols.size(); ++t) {
    // The spans cover the ticker's own days, not the shared ones, so two tickers with plenty of
    // prices but no overlap show clearly different ranges.
    const auto &[first, last] = table.windowSpans[t];
    message += t == 0 ? " " : "; ";
    message += first.empty() ? symbols[t] + " has no prices there" : symbols[t] + " covers " + first + " to " + last;
  }
  throw NativeStrategyError::unsupported(message);
}

void checkCoverage(const std::vector<std::string> &symbols, const PriceTable &table, const std::string &startDate,
                   const std::string &endDate) {
  // Three sessions give two daily returns, the least the replay will work with; its averages
  // therefore never divide by zero.
  const std::size_t windowCount = table.sessions.size() - table.lookbackCount;
  if (windowCount < 3)
    throwTooFewSharedDays(symbols, table, startDate, endDate);

  const auto first = daySeconds(table.sessions[table.lookbackCount]);
  const auto last = daySeconds(table.sessions.back());
  // Start and end have already passed the strict day check, so they are dereferenced below without
  // a test. The limit is inclusive: for a start of 2024-01-01 a first session on 2024-01-06 is
  // accepted, and one on 2024-01-07 is refused.
  const auto start = daySeconds(startDate);
  const auto end = daySeconds(endDate);
  // The refusal names both spans, so the user can pick dates the prices do cover.
  if (!first || !last || *first - *start > kFiveDaysSeconds || *end - *last > kFiveDaysSeconds)
    throw NativeStrategyError::unsupported("observed prices do not cover the requested dates (" + startDate + " to " +
                                           endDate + "); they cover " + table.sessions[table.lookbackCount] + " to " +
                                           table.sessions.back());

  // A day text that does not parse cannot be shown to lie within five days of its neighbour.
  std::optional<double> previous = first;
  // Begins at the window's second session, so neither gaps within the lookback nor the step from
  // lookback to window are checked.
  for (std::size_t s = table.lookbackCount + 1; s < table.sessions.size(); ++s) {
    const auto current = daySeconds(table.sessions[s]);
    if (!current || !previous || *current - *previous > kFiveDaysSeconds)
      throw NativeStrategyError::unsupported("aligned prices contain a gap longer than five days, from " +
                                             table.sessions[s - 1] + " to " + table.sessions[s]);
    previous = current;
  }
}

// Annualised population standard deviation in percent.
double annualisedVolatility(const double *returns, std::size_t count) {
  // Avoids dividing by zero. A single return gives 0 as well, because it equals its own mean.
  if (count == 0)
    return 0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i)
    sum += returns[i];
  const double mean = sum / static_cast<double>(count);
  double squares = 0;
  for (std::size_t i = 0; i < count; ++i)
    squares += (returns[i] - mean) * (returns[i] - mean);
  // Divides by the count, not by the count less one. Returns of 0.01 and -0.01 have mean 0 and
  // variance 0.0001, which annualises to about 15.87.
  const double variance = squares / static_cast<double>(count);
  return std::sqrt(variance * 252) * 100;
}

// Weights after a day of returns, rescaled to total 1; all 0 when the total is not a positive number.
void drift(std::vector<double> &weights, const std::vector<double> &returns) {
  double total = 0;
  // Weights of 0.5 and 0.5 with returns of 10 % and 0 become 0.55 and 0.5; divided by their total
  // of 1.05 they are about 0.524 and 0.476.
  for (std::size_t t = 0; t < weights.size(); ++t) {
    weights[t] *= 1 + returns[t];
    total += weights[t];
  }
  if (!(std::isfinite(total) && total > 0)) {
    std::fill(weights.begin(), weights.end(), 0.0);
    return;
  }
  for (auto &weight : weights)
    weight /= total;
}

// Part of the stored summary note, so never in the process locale.
std::string percentText(double fraction) { return fixedPointText(fraction * 100, 2) + "%"; }

std::string lowerAscii(std::string_view text) {
  // Changes only the letters A to Z, so other UTF-8 bytes pass through untouched and the process
  // locale plays no part.
  std::string lower(text);
  for (auto &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether a frozen snapshot could hold the candle: a close it would keep with any other figure
// not finite fails the snapshot's encoding.
bool hasEncodableFigures(const MarketCandle &candle) {
  if (!isPositiveFinite(candle.close))
    return true; // left out of the snapshot
  // Apart from the close, these are the floating-point figures the snapshot's hash writes; volume
  // is an integer and cannot be non-finite.
  return std::isfinite(candle.open) && std::isfinite(candle.high) && std::isfinite(candle.low) &&
         (!candle.adjustedClose || std::isfinite(*candle.adjustedClose));
}

// The figures every caller needs, and with `freeze` the hashed snapshot of the prices used.
BacktestSummary replay(const BacktestRunRequest &request, const CandlesByTicker &candlesByTicker, Date now,
                       std::string_view userTimeZone, bool freeze) {
  // Everything the request alone can get wrong is refused before any candle is looked at: costs,
  // dates, tickers, then weights or rule.
  checkCapitalAndCosts(request);
  const auto start = strictDay(request.startDate);
  const auto end = strictDay(request.endDate);
  // Both dates are known to be in strict form from here on, so the text comparisons of days that
  // follow agree with the calendar.
  if (!start || !end || !(*start < *end))
    throw NativeStrategyError::invalid("dates must be YYYY-MM-DD with start before end");
  // The end is a calendar day: the user's today is allowed all day long, wherever the user is.
  if (request.endDate > formatDayInZone(now, userTimeZone) || unixSeconds(now) - unixSeconds(*start) > kTwoYearsSeconds)
    throw NativeStrategyError::unsupported("daily market history supports at most the past two years");
  const std::vector<std::string> symbols = normalizedTickers(request.tickers);
  if (symbols.empty())
    throw NativeStrategyError::invalid("add at least one ticker");

  std::vector<double> targets;
  std::unique_ptr<NativeStrategyScript> rule;
  if (request.targetWeights)
    targets = validatedTargetWeights(*request.targetWeights, symbols);
  else
    rule = parsedRule(request.strategyScript);
  // Exactly one of the two is set up: `rule` is null in allocation mode, and `targets` is empty in
  // rule mode. Given target weights, the script text is not even parsed.
  const bool allocationMode = request.targetWeights.has_value();

  // Sixty calendar days before the start: 2024-03-01 reaches back to 2024-01-01. Weekends and
  // holidays leave fewer sessions than that.
  const std::string lookbackStart =
      formatDayGMT(*start - std::chrono::duration<double>(kLookbackSeconds));
  const PriceTable table = priceTable(symbols, candlesByTicker, request.startDate, request.endDate, lookbackStart);
  checkCoverage(symbols, table, request.startDate, request.endDate);

  const std::size_t n = symbols.size();
  const double equalShare = 1.0 / static_cast<double>(n);
  // Cost per unit of weight traded: a commission of 0.001 and 5 basis points of slippage make
  // 0.0015.
  const double costRate = request.commissionRate + request.slippageBps / 10000;
  const auto frequency = request.rebalanceFrequency.value_or(PortfolioRebalanceFrequency::monthly);
  // The first window session only supplies the starting price; the first return belongs to the
  // session after it.
  const std::size_t first = table.lookbackCount;
  const std::size_t sessionCount = table.sessions.size();

  // The run starts without holdings, so the first step pays trading costs on the whole opening
  // position.
  std::vector<double> current(n, 0.0);
  // Used in allocation mode only. These weights start at the targets and drift freely, which makes
  // the benchmark a buy-and-hold one.
  std::vector<double> benchmarkWeights = targets;
  std::vector<double> contributionSums(n, 0.0);
  std::vector<double> dayReturns(n, 0.0);

  bool readsPriceChange = false;
  bool readsVolatility = false;
  std::vector<double> frame;
  std::optional<std::size_t> priceChangeSlot;
  std::optional<std::size_t> volatilitySlot;
  if (rule) {
    frame = rule->makeFrame();
    // A slot is empty when the rule does not read that input; the loop then skips computing it.
    priceChangeSlot = rule->inputSlot(kPriceChangeInput);
    volatilitySlot = rule->inputSlot(kVolatilityInput);
    readsPriceChange = priceChangeSlot.has_value();
    readsVolatility = volatilitySlot.has_value();
    // The first step has the fewest prior sessions; later steps only have more.
    const std::size_t firstK = first + 1;
    // The price change compares sessions k-1 and k-2, so without any lookback the first step at k
    // = 1 has nothing to compare.
    if (readsPriceChange && firstK < 2)
      throw NativeStrategyError::unsupported("a prior trading session is required for price_change_24h");
    // At step k the volatility reads the prices from k-22 to k-1. Refusing k below 22 keeps the
    // unsigned index in the loop from wrapping.
    if (readsVolatility && firstK < kVolatilityReturns + 1)
      throw NativeStrategyError::unsupported("21 prior observed returns are required for volatility_30d");
  }

  double equity = request.initialCapital;
  double benchmarkEquity = request.initialCapital;
  // Starts at the initial capital, so a loss on the very first day already counts as a drawdown.
  double peak = request.initialCapital;
  double maxDrawdown = 0;
  std::string maxDrawdownDate;
  std::size_t positiveDays = 0;
  double grossSum = 0; // Σ over the days of the held weights' absolute values
  double netSum = 0;   // Σ over the days of the held weights (long minus short)
  std::vector<double> portfolioReturns;
  portfolioReturns.reserve(sessionCount - first);
  std::vector<BacktestPoint> points;
  points.reserve(sessionCount - first);
  double priorReturns[kVolatilityReturns];

  // Step k earns the move from session k-1 to k. The rule's inputs stop at session k-1, so no
  // weight depends on the return it is about to earn.
  for (std::size_t k = first + 1; k < sessionCount; ++k) {
    const std::string &d = table.sessions[k];
    const std::string &p = table.sessions[k - 1];
    for (std::size_t t = 0; t < n; ++t)
      dayReturns[t] = table.prices[t][k] / table.prices[t][k - 1] - 1;
    double R = 0;
    double B = 0;

    if (allocationMode) {
      // The first step always buys the targets; later ones do so when the frequency calls for it
      // between the previous and the current day.
      if (k == first + 1 || restoresTargetWeights(frequency, p, d)) {
        double turnover = 0;
        for (std::size_t t = 0; t < n; ++t)
          turnover += std::fabs(targets[t] - current[t]);
        // The day's return starts with the cost, which is why it is assigned here and added to
        // below. At a rate of 0.0015 the opening purchase costs 0.15 %.
        R = -costRate * turnover;
        current = targets;
      }
      for (std::size_t t = 0; t < n; ++t) {
        R += dayReturns[t] * current[t];
        B += dayReturns[t] * benchmarkWeights[t];
        // Contributions leave out trading costs, which are charged to the portfolio as a whole.
        contributionSums[t] += dayReturns[t] * current[t];
        grossSum += std::fabs(current[t]);
        netSum += current[t];
      }
      // Drifted only after the day's return was taken, so the day uses its opening weights and the
      // next one starts from what they became.
      drift(current, dayReturns);
      drift(benchmarkWeights, dayReturns);
    } else {
      for (std::size_t t = 0; t < n; ++t) {
        const auto &row = table.prices[t];
        // The change is in percent, like the input's other figures of this kind: prices of 100 and
        // then 102 give 2.
        if (priceChangeSlot)
          frame[*priceChangeSlot] = k >= 2 ? (row[k - 1] / row[k - 2] - 1) * 100 : 0;
        if (volatilitySlot) {
          for (std::size_t i = 0; i < kVolatilityReturns; ++i) {
            // Runs from k-21 to k-1, oldest first. Today's return is not among them, as it is what
            // the weight will earn.
            const std::size_t j = k - kVolatilityReturns + i;
            priorReturns[i] = row[j] / row[j - 1] - 1;
          }
          frame[*volatilitySlot] = annualisedVolatility(priorReturns, kVolatilityReturns);
        }
        const double score = rule->score(frame);
        // Each ticker can hold at most its equal share: with four tickers a score of 0.6 gives
        // 0.15. Whatever is not allotted earns nothing. A score that is not a number passes
        // through both limits and is stopped by the equity check below.
        const double weight = equalShare * std::min(std::max(score, 0.0), 1.0);
        // The cost is taken on the change from the weight set the day before, which must be read
        // before it is overwritten two lines down.
        R += dayReturns[t] * weight - costRate * std::fabs(weight - current[t]);
        // Uses equal shares anew each day, so this benchmark is a basket rebalanced daily at no
        // cost.
        B += equalShare * dayReturns[t];
        current[t] = weight;
        grossSum += std::fabs(weight);
        netSum += weight;
      }
    }

    equity *= 1 + R;
    benchmarkEquity *= 1 + B;
    // The negated form also catches values that are not numbers. Positive equity keeps the peak
    // positive, so the drawdown division below is sound.
    if (!(std::isfinite(equity) && equity > 0 && std::isfinite(benchmarkEquity)))
      throw NativeStrategyError::invalid("simulation produced non-finite or depleted equity");
    // Raised before the drawdown is taken, so a new high shows 0. With a peak of 110 and equity of
    // 99 the drawdown is 10.
    peak = std::max(peak, equity);
    const double drawdown = (peak - equity) / peak * 100;
    // A strict comparison keeps the first day on which the deepest fall was reached. If equity
    // never falls below its peak, the date stays empty.
    if (drawdown > maxDrawdown) {
      maxDrawdown = drawdown;
      maxDrawdownDate = d;
    }
    // A day with a return of exactly 0 is not a hit, as when the rule holds nothing and trades
    // nothing.
    if (R > 0)
      ++positiveDays;
    portfolioReturns.push_back(R);
    // The window grows until it holds 21 returns. The first point therefore shows 0, and the early
    // ones rest on only a few days.
    const std::size_t windowSize = std::min(portfolioReturns.size(), kVolatilityReturns);
    const double rolling =
        annualisedVolatility(portfolioReturns.data() + portfolioReturns.size() - windowSize, windowSize);
    // Ids are unique within a run because each session day occurs once.
    points.push_back({"native-" + d, d, equity, benchmarkEquity, drawdown, R * 100, rolling});
  }

  // At least 2, since the coverage check demanded three sessions.
  const double count = static_cast<double>(portfolioReturns.size());
  double sum = 0;
  for (const double value : portfolioReturns)
    sum += value;
  const double mean = sum / count;
  double squares = 0;
  for (const double value : portfolioReturns)
    squares += (value - mean) * (value - mean);
  const double variance = squares / count;
  // Downside deviation about a target of 0: the root mean square of the losses, over every day.
  double downsideSquares = 0;
  for (const double value : portfolioReturns)
    if (value < 0)
      downsideSquares += value * value;
  // Divides by all days, not just the losing ones: returns of -0.02 and 0.01 give the root of
  // 0.0004 / 2, about 0.0141.
  const double downsideDeviation = std::sqrt(downsideSquares / count);

  BacktestSummary summary;
  summary.runID = "native-bt-" + uuidLower();
  summary.createdAt = formatIso8601(now);
  summary.tickers = symbols;
  summary.initialCapital = request.initialCapital;
  summary.commissionRate = request.commissionRate;
  summary.slippageBps = request.slippageBps;
  // Equity of 11500 on an initial 10000 gives 15.
  summary.totalReturn = (equity / request.initialCapital - 1) * 100;
  summary.maxDrawdown = maxDrawdown;
  summary.maxDrawdownDate = maxDrawdownDate;
  summary.hitRate = static_cast<double>(positiveDays) / count * 100;
  summary.points = std::move(points);
  summary.benchmarkReturn = (benchmarkEquity / request.initialCapital - 1) * 100;
  summary.alpha = summary.totalReturn - summary.benchmarkReturn;
  summary.volatility = std::sqrt(variance) * kSqrt252 * 100;
  // A run with constant returns has no volatility and gets 0 instead of a division by zero. No
  // risk-free rate is subtracted from the mean.
  summary.sharpeRatio = summary.volatility > 0 ? mean / std::sqrt(variance) * kSqrt252 : 0;
  summary.sortinoRatio = downsideDeviation > 0 ? mean / downsideDeviation * kSqrt252 : 0;
  // The weights are fractions of the equity at the day's start, so their mean is the exposure.
  summary.grossExposure = grossSum / count * 100;
  summary.netExposure = netSum / count * 100;
  summary.riskFiguresMeasured = true;

  const std::string &firstDay = table.sessions[first];
  const std::string &lastDay = table.sessions.back();
  if (allocationMode) {
    const std::string_view label = rebalanceFrequencyLabel(frequency);
    std::string allocation;
    // `targets` and `symbols` share their index, so each ticker is printed with its own weight, in
    // sorted order.
    for (std::size_t t = 0; t < n; ++t) {
      if (t > 0)
        allocation += ", ";
      allocation += symbols[t] + " " + percentText(targets[t]);
    }
    summary.strategyName = "Target allocation · " + std::string(label);
    summary.summaryNote = "Observed daily adjusted-close portfolio replay from " + firstDay + " to " + lastDay +
                          " for " + allocation + ". Rebalanced " + lowerAscii(label) +
                          "; commission and slippage charged on each absolute weight change. Benchmark is the same "
                          "target allocation held without rebalancing or costs. Shared-date sample only; no "
                          "fabricated sessions or point-in-time fundamentals.";
    summary.benchmarkName = "Buy-and-hold target allocation (before costs)";
    for (std::size_t t = 0; t < n; ++t) {
      BacktestContribution contribution;
      contribution.id = "allocation-" + symbols[t];
      contribution.ticker = symbols[t];
      // Decided by the ticker's ending alone: BTC-USD counts as crypto, everything without that
      // ending as market.
      contribution.assetClass = endsWith(symbols[t], "-USD") ? "crypto" : "market";
      // The requested target, not the drifted weight held at the end.
      contribution.weight = targets[t];
      // A plain sum of daily contributions in percent, without compounding or costs, so the
      // entries need not add up to the total return.
      contribution.contributionReturn = contributionSums[t] * 100;
      contribution.confidence = 0;
      contribution.action = RecommendationAction::hold;
      summary.contributions.push_back(std::move(contribution));
    }
  } else {
    // Rule mode leaves `contributions` empty; only target allocations list them per ticker.
    summary.strategyName = "Native daily rule";
    summary.summaryNote =
        "Observed daily adjusted-close simulation from " + firstDay + " to " + lastDay +
        " (provider-adjusted for splits and dividends). Prior-session price change and 21-return annualized "
        "volatility signals; long-only, unlevered, equal ticker allocation, score capped to 0...1. Commission and "
        "slippage charged on weight changes. Shared-date sample only; no research signals, walk-forward "
        "retraining, or trade log. Hit rate counts positive days.";
    summary.benchmarkName = "Daily equal-weight basket (before costs)";
  }

  // The frozen prices: the window's candles as given, and in rule mode the lookback sessions the
  // rule read, so the stored snapshot alone reproduces the run.
  const DayKey startKey = dayKey(request.startDate);
  const DayKey endKey = dayKey(request.endDate);
  // Walks the caller's original candles, not the aligned table, so days other tickers lack,
  // repeated days and bars without a usable close are all passed on. Leaving out the last kind is
  // the job of `keep` or of the snapshot.
  const auto frozenCandles = [&](std::size_t t, auto &&keep) {
    const auto &lookbackDays = table.lookbackDays[t];
    for (const auto &candle : candlesByTicker.find(symbols[t])->second) {
      const DayKey day = dayKey(tradingDay(candle));
      const bool inWindow = day >= startKey && day <= endKey;
      // The lookback matters only to a rule. Its days were collected in ascending order, as the
      // binary search needs, and comparing with the first one spares the search for older candles.
      const bool readLookback = !allocationMode && day < startKey && !lookbackDays.empty() &&
                                day >= lookbackDays.front() &&
                                std::binary_search(lookbackDays.begin(), lookbackDays.end(), day);
      if (inWindow || readLookback)
        keep(candle);
    }
  };
  // Both paths visit the same candles through the same selection, so a request is accepted or
  // refused alike with and without a snapshot.
  if (!freeze) {
    // No snapshot, but the same refusal a snapshot of these candles would meet.
    for (std::size_t t = 0; t < n; ++t)
      frozenCandles(t, [](const MarketCandle &candle) {
        // A candle with an unusable close passes this test, because the snapshot would drop it and
        // never encode its other figures.
        if (hasEncodableFigures(candle))
          return;
        throw JsonEncodeError("Unable to encode a non-finite number in JSON.");
      });
    return summary;
  }
  std::vector<FrozenMarketSeries> series;
  series.reserve(n);
  for (std::size_t t = 0; t < n; ++t) {
    FrozenMarketSeries frozen;
    frozen.ticker = symbols[t];
    frozen.interval = "1d";
    frozen.source = "backtest_input";
    frozen.warning = kSnapshotWarning;
    // Candles are copied, since the snapshot owns its rows and the caller's lists are read-only
    // here.
    frozenCandles(t, [&](const MarketCandle &candle) { frozen.candles.push_back(candle); });
    series.push_back(std::move(frozen));
  }
  // The tickers are already upper-cased and sorted, so this step mainly drops unusable closes,
  // orders the candles and hashes. The creation time of the summary is also the capture time.
  summary.frozenMarketSnapshot =
      makeFrozenMarketSnapshot(formatIso8601(now), request.startDate, request.endDate, std::move(series));
  return summary;
}

} // namespace

BacktestSummary NativeStrategyBacktest::run(const BacktestRunRequest &request, const CandlesByTicker &candlesByTicker,
                                            Date now, std::string_view userTimeZone) {
  return replay(request, candlesByTicker, now, userTimeZone, true);
}

BacktestSummary NativeStrategyBacktest::runWithoutSnapshot(const BacktestRunRequest &request,
                                                           const CandlesByTicker &candlesByTicker, Date now,
                                                           std::string_view userTimeZone) {
  // Gives the same figures and refusals as `run`, but leaves `frozenMarketSnapshot` empty and
  // saves copying and hashing the candles.
  return replay(request, candlesByTicker, now, userTimeZone, false);
}

} // namespace lv
