// The check pass of the alert rules, the default market observation and Wilder's RSI.
#include "core/alerts/NativeAlertService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Ids.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/marketdata/SettingsMarketClient.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <variant>

namespace lv {

namespace {

using AlertOutcome = std::variant<AlertObservation, std::string>; // an observation or the error text

// Runs one check pass over the active alert rules. The pass copies them under the lock, observes
// each distinct ticker, metric and interval once with the lock released, then locks again and
// applies the outcomes to a newly read state. A map keyed by that triple carries either an
// observation or an error text from the first half to the second. The default observer fetches
// candles and reduces them to one value, the last bar's or the RSI of the closes. Cancellation is
// tested only before the second half, so a cancelled pass commits nothing.
void throwIfCancelled(const CancelToken *cancel) {
  if (cancel && cancel->isCancelled())
    throw HttpError(HttpFailure::cancelled, "cancelled", "alert check cancelled");
}

std::string ruleMetric(const PriceAlert &rule) { return rule.metric.value_or("price"); }
std::string ruleInterval(const PriceAlert &rule) { return rule.interval.value_or("1d"); }
// The rule's own interval is part of the key, so price rules on "1h" and "1d" are observed
// separately although both read 5m bars.
std::string observationKey(const PriceAlert &rule) {
  return rule.ticker + "|" + ruleMetric(rule) + "|" + ruleInterval(rule);
}

// Both bounds are inclusive: with a target of 100, a value of exactly 100 fires either way. Any
// condition other than "above" counts as below.
bool conditionHolds(const PriceAlert &rule, double value) {
  if (rule.condition == "above")
    return value >= rule.targetPrice;
  return value <= rule.targetPrice;
}

// RSI(14) needs at least 15 closes, so longer bars need a longer span: 730 days hold about 104
// weekly bars.
std::int64_t rsiHistoryDays(std::string_view interval) {
  if (interval == "1h")
    return 30;
  if (interval == "1wk")
    return 730;
  return 180;
}

} // namespace

AlertCheckResult NativeAlertService::check(const CancelToken *cancel) {
  std::vector<PriceAlert> active;
  std::set<std::string> observedIDs;
  {
    const std::lock_guard lock(mutex_);
    for (const PriceAlert &rule : loadedState().alerts)
      if (rule.status == "active") {
        active.push_back(rule);
        // The ids let the second half tell the rules of this pass from those added while it was
        // observing.
        observedIDs.insert(rule.id);
      }
  }

  // Sequential, one call per key, with the lock released so the other operations stay responsive.
  std::map<std::string, AlertOutcome> outcomes;
  for (const PriceAlert &rule : active) {
    const std::string key = observationKey(rule);
    // Rules with the same key share the first one's outcome, a failure included.
    if (outcomes.contains(key))
      continue;
    throwIfCancelled(cancel);
    try {
      outcomes.emplace(key, observe_(rule.ticker, ruleMetric(rule), ruleInterval(rule), cancel));
    } catch (const std::exception &error) {
      // A cancelled observation is no failure of the rule: the pass ends unrecorded.
      throwIfCancelled(cancel);
      // A failure is kept as this key's outcome, so one failing ticker does not stop the others.
      outcomes.emplace(key, std::string(error.what()));
    }
  }
  // Last point at which the pass can be abandoned; from here on it runs through to the commit.
  throwIfCancelled(cancel);

  // The texts of outside origin are cut to their share of the file.
  for (auto &[key, outcome] : outcomes) {
    if (auto *error = std::get_if<std::string>(&outcome))
      *error = boundedAlertText(std::move(*error));
    else
      std::get<AlertObservation>(outcome).source = boundedAlertText(std::get<AlertObservation>(outcome).source);
  }

  const std::lock_guard lock(mutex_);
  // Read again rather than built from `active`, so changes made during the observations survive. A
  // rule deleted or deactivated meanwhile is simply not evaluated.
  NativeAlertState next = loadedState();
  // Taken once, after the observations, so all checks and triggers of a pass carry the same time.
  const Date now = clock_->now();
  const std::string passTime = formatIso8601(now);
  AlertCheckResult result;
  result.activeRules = active.size();
  for (PriceAlert &rule : next.alerts) {
    if (rule.status != "active")
      continue;
    // A rule made while the pass was observing waits for the next pass, even when it shares a key.
    const auto outcome = outcomes.find(observationKey(rule));
    if (outcome == outcomes.end() || !observedIDs.contains(rule.id))
      continue;
    if (const auto *error = std::get_if<std::string>(&outcome->second)) {
      // The failed check replaces the previous one, and the rule stays active, so the next pass
      // tries it again.
      next.checks[rule.id] = AlertCheckRecord{passTime, std::nullopt, std::nullopt, std::nullopt, *error};
      result.failures.push_back({rule.id, rule.ticker, *error});
      continue;
    }
    const auto &observation = std::get<AlertObservation>(outcome->second);
    const std::string observedAt = formatIso8601(observation.observedAt);
    // Old bars are no news: the rule is not evaluated on them, and the check keeps what was seen.
    if (const std::string barInterval = observedBarInterval(ruleMetric(rule), ruleInterval(rule));
        now - observation.observedAt > currentObservationAge(barInterval)) {
      // The error object is built only for its text and is not thrown, so the loop goes on to the
      // next rule.
      const std::string error = NativeAlertError::staleObservation(rule.ticker + " " + barInterval + " data of " +
                                                                   observedAt.substr(0, 10) + " is out of date")
                                    .what();
      next.checks[rule.id] = AlertCheckRecord{passTime, observation.value, observedAt, observation.source, error};
      result.failures.push_back({rule.id, rule.ticker, error});
      continue;
    }
    next.checks[rule.id] = AlertCheckRecord{passTime, observation.value, observedAt, observation.source, std::nullopt};
    if (!conditionHolds(rule, observation.value))
      continue;
    // A rule fires once: with this status, later passes skip it until something makes it active
    // again.
    rule.status = "triggered";
    rule.triggeredAt = passTime;
    AlertTriggerEvent event{prefixedId("fire-"),   rule.id,    rule.ticker,        ruleMetric(rule),
                            rule.condition,        rule.targetPrice, observation.value, observedAt,
                            passTime,              observation.source, "pending"};
    // Copied for the caller first, because the next line moves the event away.
    result.triggered.push_back(event);
    next.events.push_back(std::move(event));
  }
  // Below the limit the journal keeps its append order. Above it, the newest events are sorted to
  // the front and the oldest cut off; comparing the stamps as text relies on their uniform ISO
  // form.
  if (next.events.size() > kAlertJournalLimit) {
    std::stable_sort(next.events.begin(), next.events.end(),
                     [](const AlertTriggerEvent &a, const AlertTriggerEvent &b) { return a.triggeredAt > b.triggeredAt; });
    next.events.resize(kAlertJournalLimit);
  }
  // Still under the lock taken before the state was read, so no other holder of the mutex can
  // change it in between.
  commit(std::move(next));
  return result;
}

// Used both for the fetch and for the age limit in the check pass, so the two agree on which bars
// were read.
std::string NativeAlertService::observedBarInterval(std::string_view metric, std::string_view interval) {
  if (metric == "price")
    return "5m";
  if (metric == "volume")
    return "1d";
  return std::string(interval);
}

// The limits span several days, so a Friday bar still counts on Monday. The caller compares
// strictly: a 5m bar exactly four days old is still accepted.
std::chrono::seconds NativeAlertService::currentObservationAge(std::string_view barInterval) {
  constexpr std::chrono::seconds kDay{86'400};
  if (barInterval == "5m" || barInterval == "1h")
    return 4 * kDay;
  if (barInterval == "1wk")
    return 12 * kDay;
  return 6 * kDay;
}

// The defaults describe a price observation; volume replaces them, and any other metric is treated
// as RSI. Exceptions thrown here become the rule's failure text in the check pass.
AlertObservation NativeAlertService::marketObservation(NativeMarketDataService &market, const std::string &ticker,
                                                       const std::string &metric, const std::string &interval,
                                                       const CancelToken *cancel) {
  const std::string requested = observedBarInterval(metric, interval);
  std::int64_t days = 5;
  std::string suffix = " 5m close";
  std::string failure = ticker + " returned no intraday bar";
  if (metric == "volume") {
    days = 10;
    suffix = " session volume";
    failure = ticker + " returned no daily bar";
  } else if (metric != "price") {
    days = rsiHistoryDays(interval);
    suffix = " RSI(14) " + interval;
    failure = ticker + " has too little " + interval + " history for RSI(14)";
  }

  MarketCandlesResponse response;
  try {
    response = market.candles(ticker, requested, days, cancel);
  } catch (const HttpError &error) {
    // The rule's check line shows this alone, so a bare transport sentence says what was not reached.
    throw serviceHttpError(error, "Market data", market.origin().value_or(""));
  }
  if (response.candles.empty())
    throw NativeAlertError::staleObservation(failure);
  // Takes the last candle as the newest, so the candles must come oldest first; the RSI needs the
  // same order.
  const MarketCandle &last = response.candles.back();
  const std::optional<Date> observedAt = parseIso8601(last.date);
  if (!observedAt)
    throw NativeAlertError::staleObservation(failure);

  double value = last.close;
  if (metric == "volume") {
    value = static_cast<double>(last.volume);
  } else if (metric != "price") {
    std::vector<double> closes;
    closes.reserve(response.candles.size());
    for (const MarketCandle &candle : response.candles)
      closes.push_back(candle.close);
    const std::optional<double> level = rsi(closes, 14);
    if (!level)
      throw NativeAlertError::staleObservation(failure);
    value = *level;
  }
  return {value, *observedAt, response.source + suffix};
}

// Averages the first `period` changes, then smooths in the rest. With period 2 and closes 10, 12,
// 11, 13 the seed is gain 1 and loss 0.5; the last change makes them 1.5 and 0.25, giving 100 -
// 100 / 7, about 85.7.
std::optional<double> NativeAlertService::rsi(const std::vector<double> &closes, int period) {
  // Testing for a period below 1 first keeps a negative value out of the unsigned cast and zero
  // out of the divisions.
  if (period < 1 || static_cast<std::size_t>(period) >= closes.size())
    return std::nullopt;
  // Invariant: after the seed, each further difference is folded in with weight 1/period.
  double gain = 0;
  double loss = 0;
  for (int i = 1; i <= period; ++i) {
    const double change = closes[i] - closes[i - 1];
    if (change > 0)
      gain += change;
    else
      loss -= change;
  }
  gain /= period;
  loss /= period;
  for (std::size_t i = static_cast<std::size_t>(period) + 1; i < closes.size(); ++i) {
    const double change = closes[i] - closes[i - 1];
    gain = (gain * (period - 1) + (change > 0 ? change : 0)) / period;
    loss = (loss * (period - 1) + (change < 0 ? -change : 0)) / period;
  }
  // Without losses the ratio would divide by zero, so pure gains give 100 and a flat series gives
  // 50.
  if (loss > 0)
    return 100 - 100 / (1 + gain / loss);
  if (gain > 0)
    return 100.0;
  return 50.0;
}

NativeAlertService &NativeAlertService::shared() {
  static NativeAlertService service = [] {
    // The system clock lives for the whole process; the service does not own it.
    return NativeAlertService(
        {},
        [](const std::string &ticker, const std::string &metric, const std::string &interval,
           const CancelToken *cancel) {
          // Asked for at each observation rather than once; the shared pointer keeps the client
          // alive until the call returns.
          const std::shared_ptr<NativeMarketDataService> market = SettingsMarketClient::process().client();
          return marketObservation(*market, ticker, metric, interval, cancel);
        },
        std::shared_ptr<const WallClock>(std::shared_ptr<void>(), &systemWallClock()));
  }();
  return service;
}

} // namespace lv
