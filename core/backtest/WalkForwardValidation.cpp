// Walk-forward validation: aligned sessions, the fold layout, fold reruns, figures and hashes.
#include "core/backtest/WalkForwardValidation.hpp"

#include "core/foundation/Text.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lv {

namespace {

constexpr std::int64_t kMinimumTrainingSessions = 22;
constexpr std::int64_t kMinimumFoldLength = 5;

std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
  std::string text;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0)
      text += separator;
    text += parts[index];
  }
  return text;
}

} // namespace

bool walkForwardPassed(const WalkForwardValidationReport &report) {
  return report.performanceStatus == "PASS" && report.coverageStatus == "PASS";
}

WalkForwardValidationReport NativeWalkForwardValidation::validate(const BacktestRunRequest &request,
                                                                  const CandlesByTicker &candlesByTicker,
                                                                  std::int64_t foldCount, double costStressMultiplier,
                                                                  Date now, std::string_view userTimeZone) {
  if (foldCount < 2 || foldCount > 8)
    throw NativeStrategyError::invalid("walk-forward fold count must be between 2 and 8");
  if (!(std::isfinite(costStressMultiplier) && costStressMultiplier >= 1 && costStressMultiplier <= 10))
    throw NativeStrategyError::invalid("cost stress multiplier must be between 1 and 10");
  const StrategyValidation validation = NativeStrategyScript::validate(request.strategyScript);
  if (!request.targetWeights && !validation.isValid) {
    // Rethrow the script's own error, from the parse or else from the preview score: its stored
    // text already carries the "Invalid strategy: " prefix, and wrapping it again would show it twice.
    const NativeStrategyScript reparsed(request.strategyScript);
    if (reparsed.requiredInputs().empty())
      (void)reparsed.score(StrategyInputs{});
    throw NativeStrategyError::invalid(joined(validation.errors, "; "));
  }

  std::vector<std::string> tickers;
  for (const auto &ticker : request.tickers)
    tickers.push_back(upperCased(ticker));
  std::sort(tickers.begin(), tickers.end());
  tickers.erase(std::unique(tickers.begin(), tickers.end()), tickers.end());
  if (tickers.empty())
    throw NativeStrategyError::invalid("add at least one ticker");

  // Dates as sorted lists rather than sets: the same intersection, without a node per candle.
  // Rows view the tickers above and the candles' own date texts.
  std::vector<AlignedPriceRef> records;
  std::vector<std::size_t> tickerRowsEnd;
  std::vector<std::string_view> aligned;
  std::vector<std::string_view> dates;
  std::vector<std::string_view> narrowed;
  for (std::size_t t = 0; t < tickers.size(); ++t) {
    const auto found = candlesByTicker.find(tickers[t]);
    if (found == candlesByTicker.end())
      throw NativeStrategyError::invalid("missing candles for " + tickers[t]);
    dates.clear();
    for (const auto &candle : found->second) {
      const std::string_view date = std::string_view(candle.date).substr(0, 10);
      if (date < request.startDate || date > request.endDate)
        continue;
      if (!candle.adjustedClose || !std::isfinite(*candle.adjustedClose) || *candle.adjustedClose <= 0)
        throw NativeStrategyError::unsupported("adjusted close is missing for " + tickers[t] + " on " +
                                               std::string(date));
      dates.push_back(date);
      records.push_back({tickers[t], date, *candle.adjustedClose});
    }
    tickerRowsEnd.push_back(records.size());
    if (!std::is_sorted(dates.begin(), dates.end()))
      std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    if (t == 0) {
      aligned = dates;
      continue;
    }
    narrowed.clear();
    std::set_intersection(aligned.begin(), aligned.end(), dates.begin(), dates.end(), std::back_inserter(narrowed));
    aligned.swap(narrowed);
  }
  const std::vector<std::string> sessions(aligned.begin(), aligned.end());
  const auto sessionCount = static_cast<std::int64_t>(sessions.size());

  const std::int64_t required = 6 * foldCount + kMinimumTrainingSessions;
  if (sessionCount < required)
    throw NativeStrategyError::unsupported("walk-forward validation requires at least " + std::to_string(required) +
                                           " aligned sessions");
  const std::int64_t foldLength = std::max(sessionCount / (foldCount + 2), kMinimumFoldLength);
  const std::int64_t trainingLength = sessionCount - foldCount * foldLength;
  if (trainingLength < kMinimumTrainingSessions)
    throw NativeStrategyError::unsupported("walk-forward validation requires at least 22 initial training sessions");

  std::vector<WalkForwardFoldResult> folds;
  for (std::int64_t j = 1; j <= foldCount; ++j) {
    const std::int64_t testFirst = trainingLength + (j - 1) * foldLength;
    const std::int64_t testLast = j == foldCount ? sessionCount - 1 : trainingLength + j * foldLength - 1;
    BacktestRunRequest normal = request;
    normal.tickers = tickers;
    normal.startDate = sessions[static_cast<std::size_t>(testFirst - 1)];
    normal.endDate = sessions[static_cast<std::size_t>(testLast)];
    BacktestRunRequest stressed = normal;
    stressed.commissionRate = std::min(request.commissionRate * costStressMultiplier, 1.0);
    stressed.slippageBps = std::min(request.slippageBps * costStressMultiplier, 10000.0);

    // The folds' own snapshots would be thrown away: only their figures enter the report.
    const BacktestSummary normalRun =
        NativeStrategyBacktest::runWithoutSnapshot(normal, candlesByTicker, now, userTimeZone);
    const BacktestSummary stressedRun =
        NativeStrategyBacktest::runWithoutSnapshot(stressed, candlesByTicker, now, userTimeZone);
    WalkForwardFoldResult fold;
    fold.id = "fold-" + std::to_string(j);
    fold.trainStart = sessions.front();
    fold.trainEnd = normal.startDate;
    fold.testStart = sessions[static_cast<std::size_t>(testFirst)];
    fold.testEnd = normal.endDate;
    fold.testSessions = static_cast<std::int64_t>(normalRun.points.size());
    fold.totalReturn = normalRun.totalReturn;
    fold.benchmarkReturn = normalRun.benchmarkReturn;
    fold.alpha = normalRun.alpha;
    fold.sharpe = normalRun.sharpeRatio;
    fold.maxDrawdown = normalRun.maxDrawdown;
    fold.stressedReturn = stressedRun.totalReturn;
    fold.stressedAlpha = stressedRun.alpha;
    folds.push_back(std::move(fold));
  }

  const std::string identity = strategyIdentityText(request, validation.normalizedScript);
  // Only rows of aligned sessions; a ticker's rows in date order are matched in one pass.
  std::size_t kept = 0;
  std::size_t rowsBegin = 0;
  for (const std::size_t rowsEnd : tickerRowsEnd) {
    const auto first = records.begin() + static_cast<std::ptrdiff_t>(rowsBegin);
    const auto last = records.begin() + static_cast<std::ptrdiff_t>(rowsEnd);
    const bool ordered = std::is_sorted(first, last, [](const AlignedPriceRef &a, const AlignedPriceRef &b) {
      return a.date < b.date;
    });
    std::size_t cursor = 0;
    for (std::size_t index = rowsBegin; index < rowsEnd; ++index) {
      const std::string_view date = records[index].date;
      bool isAligned = false;
      if (ordered) {
        while (cursor < aligned.size() && aligned[cursor] < date)
          ++cursor;
        isAligned = cursor < aligned.size() && aligned[cursor] == date;
      } else {
        isAligned = std::binary_search(aligned.begin(), aligned.end(), date);
      }
      if (isAligned)
        records[kept++] = records[index];
    }
    rowsBegin = rowsEnd;
  }
  records.resize(kept);
  const auto byTickerThenDate = [](const AlignedPriceRef &a, const AlignedPriceRef &b) {
    if (a.ticker != b.ticker)
      return a.ticker < b.ticker;
    return a.date < b.date;
  };
  if (!std::is_sorted(records.begin(), records.end(), byTickerThenDate))
    std::stable_sort(records.begin(), records.end(), byTickerThenDate);
  BacktestRunRequest manifestRequest = request;
  manifestRequest.tickers = tickers;

  WalkForwardReportBasis basis;
  basis.generatedAt = formatIso8601(now);
  basis.strategyHash = walkForwardStrategyHash(identity);
  basis.dataHash = walkForwardDataHash(manifestRequest, identity, records);
  basis.initialCapital = request.initialCapital;
  basis.commissionRate = request.commissionRate;
  basis.slippageBps = request.slippageBps;
  basis.folds = std::move(folds);
  basis.costStressMultiplier = costStressMultiplier;
  basis.requestedFoldCount = foldCount;
  WalkForwardValidationReport report = makeWalkForwardReport(std::move(basis));
  // Folds too short to judge leave the rubric's verdict standing but may not be announced as a pass.
  if (report.coverageStatus != "PASS")
    report.conclusion = std::string(kWalkForwardFailConclusion);
  return report;
}

} // namespace lv
