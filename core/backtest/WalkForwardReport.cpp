// Walk-forward figures, rubric and hashes, and the JSON forms of folds and reports.
#include "core/backtest/WalkForwardReport.hpp"

#include "core/backtest/CanonicalJsonWriter.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lv {

namespace {

constexpr std::int64_t kMinimumTestSessions = 5;

// Positive-alpha folds needed: ceil(2 × requested ÷ 3).
std::int64_t requiredPositiveFolds(std::int64_t requestedFoldCount) { return (2 * requestedFoldCount + 2) / 3; }

} // namespace

double medianOf(std::vector<double> values) {
  if (values.empty())
    return 0;
  // A NaN has no place in an order: sorting it is undefined and would hide it. It is passed on
  // instead, so the report that holds the median fails its write.
  if (std::any_of(values.begin(), values.end(), [](double value) { return std::isnan(value); }))
    return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1)
    return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
}

std::string walkForwardCoverageStatus(const std::vector<WalkForwardFoldResult> &folds,
                                      std::int64_t requestedFoldCount) {
  const bool everyFoldLongEnough = std::all_of(folds.begin(), folds.end(), [](const WalkForwardFoldResult &fold) {
    return fold.testSessions >= kMinimumTestSessions;
  });
  const bool complete = static_cast<std::int64_t>(folds.size()) == requestedFoldCount;
  return complete && everyFoldLongEnough ? "PASS" : "FAIL";
}

WalkForwardFigures walkForwardFigures(const std::vector<WalkForwardFoldResult> &folds,
                                      std::int64_t requestedFoldCount) {
  WalkForwardFigures figures;
  std::vector<double> alphas;
  std::vector<double> sharpes;
  alphas.reserve(folds.size());
  sharpes.reserve(folds.size());
  for (std::size_t index = 0; index < folds.size(); ++index) {
    const auto &fold = folds[index];
    alphas.push_back(fold.alpha);
    sharpes.push_back(fold.sharpe);
    if (fold.alpha > 0)
      ++figures.positiveAlphaFolds;
    if (index == 0 || fold.maxDrawdown > figures.worstDrawdown)
      figures.worstDrawdown = fold.maxDrawdown;
    if (index == 0 || fold.stressedAlpha < figures.worstStressedAlpha)
      figures.worstStressedAlpha = fold.stressedAlpha;
  }
  figures.medianAlpha = medianOf(std::move(alphas));
  figures.medianSharpe = medianOf(std::move(sharpes));
  figures.coverageStatus = walkForwardCoverageStatus(folds, requestedFoldCount);

  const bool passes = figures.medianAlpha > 0 && figures.medianSharpe > 0 &&
                      figures.positiveAlphaFolds >= requiredPositiveFolds(requestedFoldCount) &&
                      figures.worstStressedAlpha > 0;
  figures.performanceStatus = passes ? "PASS" : "FAIL";
  figures.conclusion = std::string(passes ? kWalkForwardPassConclusion : kWalkForwardFailConclusion);
  return figures;
}

WalkForwardValidationReport makeWalkForwardReport(WalkForwardReportBasis basis) {
  WalkForwardFigures figures = walkForwardFigures(basis.folds, basis.requestedFoldCount);
  WalkForwardValidationReport report;
  report.version = 1;
  report.generatedAt = std::move(basis.generatedAt);
  report.strategyHash = std::move(basis.strategyHash);
  report.dataHash = std::move(basis.dataHash);
  report.method = std::string(kWalkForwardMethod);
  report.initialCapital = basis.initialCapital;
  report.commissionRate = basis.commissionRate;
  report.slippageBps = basis.slippageBps;
  report.folds = std::move(basis.folds);
  report.costStressMultiplier = basis.costStressMultiplier;
  report.medianAlpha = figures.medianAlpha;
  report.medianSharpe = figures.medianSharpe;
  report.worstDrawdown = figures.worstDrawdown;
  report.worstStressedAlpha = figures.worstStressedAlpha;
  report.positiveAlphaFolds = figures.positiveAlphaFolds;
  report.coverageStatus = std::move(figures.coverageStatus);
  report.lookAheadStatus = std::string(kWalkForwardLookAheadStatus);
  report.pointInTimeStatus = std::string(kWalkForwardPointInTimeStatus);
  report.performanceRubric = std::string(kWalkForwardPerformanceRubric);
  report.performanceStatus = std::move(figures.performanceStatus);
  report.conclusion = std::move(figures.conclusion);
  return report;
}

std::string strategyIdentityText(const BacktestRunRequest &request, std::string_view normalizedScript) {
  if (!request.targetWeights)
    return std::string(normalizedScript);
  std::string text = "target-allocation:";
  bool first = true;
  for (const auto &[ticker, weight] : *request.targetWeights) {
    if (!first)
      text += ",";
    first = false;
    text += ticker + "=" + shortestDoubleText(weight);
  }
  const auto frequency = request.rebalanceFrequency.value_or(PortfolioRebalanceFrequency::monthly);
  text += ";rebalance:";
  text += toRaw(frequency);
  return text;
}

std::string walkForwardStrategyHash(std::string_view strategyIdentity) {
  return SelectionHash::digest(Json(std::string(strategyIdentity)));
}

namespace {

// The manifest in the canonical pretty form, keys in canonicalKeyLess order; the hash tests
// compare these bytes with the generic sorted writer's.
template <class Rows>
void writeDataManifest(CanonicalJsonWriter &out, const BacktestRunRequest &request, std::string_view strategyIdentity,
                       const Rows &rows) {
  out.beginObject();
  out.plainKey("endDate");
  out.string(request.endDate);
  if (request.rebalanceFrequency) {
    out.plainKey("rebalanceFrequency");
    out.string(toRaw(*request.rebalanceFrequency));
  }
  out.plainKey("records");
  out.beginArray();
  for (const auto &row : rows) {
    out.beginObject();
    out.plainKey("adjustedClose");
    out.number(row.adjustedClose);
    out.plainKey("date");
    out.string(row.date);
    out.plainKey("ticker");
    out.string(row.ticker);
    out.endObject();
  }
  out.endArray();
  out.plainKey("startDate");
  out.string(request.startDate);
  out.plainKey("strategy");
  out.string(strategyIdentity);
  if (request.targetWeights) {
    std::vector<const std::pair<const std::string, double> *> weights;
    for (const auto &entry : *request.targetWeights)
      weights.push_back(&entry);
    std::sort(weights.begin(), weights.end(),
              [](const auto *a, const auto *b) { return canonicalKeyLess(a->first, b->first); });
    out.plainKey("targetWeights");
    out.beginObject();
    for (const auto *entry : weights) {
      out.key(entry->first);
      out.number(entry->second);
    }
    out.endObject();
  }
  out.plainKey("tickers");
  out.beginArray();
  for (const auto &ticker : request.tickers)
    out.string(ticker);
  out.endArray();
  out.endObject();
}

} // namespace

std::string walkForwardDataManifest(const BacktestRunRequest &request, std::string_view strategyIdentity,
                                    const std::vector<AlignedPriceRow> &rows) {
  CanonicalJsonWriter bytes(CanonicalJsonWriter::Layout::pretty, CanonicalJsonWriter::Output::bytes);
  writeDataManifest(bytes, request, strategyIdentity, rows);
  return bytes.takeBytes();
}

std::string walkForwardDataHash(const BacktestRunRequest &request, std::string_view strategyIdentity,
                                const std::vector<AlignedPriceRow> &rows) {
  CanonicalJsonWriter digest(CanonicalJsonWriter::Layout::pretty, CanonicalJsonWriter::Output::sha256);
  writeDataManifest(digest, request, strategyIdentity, rows);
  return digest.hexDigest();
}

std::string walkForwardDataHash(const BacktestRunRequest &request, std::string_view strategyIdentity,
                                std::span<const AlignedPriceRef> rows) {
  CanonicalJsonWriter digest(CanonicalJsonWriter::Layout::pretty, CanonicalJsonWriter::Output::sha256);
  writeDataManifest(digest, request, strategyIdentity, rows);
  return digest.hexDigest();
}

Json toJson(const WalkForwardFoldResult &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("trainStart", value.trainStart)
      .field("trainEnd", value.trainEnd)
      .field("testStart", value.testStart)
      .field("testEnd", value.testEnd)
      .field("testSessions", value.testSessions)
      .field("totalReturn", value.totalReturn)
      .field("benchmarkReturn", value.benchmarkReturn)
      .field("alpha", value.alpha)
      .field("sharpe", value.sharpe)
      .field("maxDrawdown", value.maxDrawdown)
      .field("stressedReturn", value.stressedReturn)
      .field("stressedAlpha", value.stressedAlpha)
      .done();
}

Json toJson(const WalkForwardValidationReport &value) {
  return JsonObjectWriter()
      .field("version", value.version)
      .field("generatedAt", value.generatedAt)
      .field("strategyHash", value.strategyHash)
      .field("dataHash", value.dataHash)
      .field("method", value.method)
      .field("initialCapital", value.initialCapital)
      .field("commissionRate", value.commissionRate)
      .field("slippageBps", value.slippageBps)
      .field("folds", value.folds)
      .field("costStressMultiplier", value.costStressMultiplier)
      .field("medianAlpha", value.medianAlpha)
      .field("medianSharpe", value.medianSharpe)
      .field("worstDrawdown", value.worstDrawdown)
      .field("worstStressedAlpha", value.worstStressedAlpha)
      .field("positiveAlphaFolds", value.positiveAlphaFolds)
      .field("coverageStatus", value.coverageStatus)
      .field("lookAheadStatus", value.lookAheadStatus)
      .field("pointInTimeStatus", value.pointInTimeStatus)
      .field("performanceRubric", value.performanceRubric)
      .field("performanceStatus", value.performanceStatus)
      .field("conclusion", value.conclusion)
      .done();
}

void fromJson(const JsonReader &reader, WalkForwardFoldResult &out) {
  out.id = reader.required<std::string>("id");
  out.trainStart = reader.required<std::string>("trainStart");
  out.trainEnd = reader.required<std::string>("trainEnd");
  out.testStart = reader.required<std::string>("testStart");
  out.testEnd = reader.required<std::string>("testEnd");
  out.testSessions = reader.required<std::int64_t>("testSessions");
  out.totalReturn = reader.required<double>("totalReturn");
  out.benchmarkReturn = reader.required<double>("benchmarkReturn");
  out.alpha = reader.required<double>("alpha");
  out.sharpe = reader.required<double>("sharpe");
  out.maxDrawdown = reader.required<double>("maxDrawdown");
  out.stressedReturn = reader.required<double>("stressedReturn");
  out.stressedAlpha = reader.required<double>("stressedAlpha");
}

void fromJson(const JsonReader &reader, WalkForwardValidationReport &out) {
  out.version = reader.required<std::int64_t>("version");
  out.generatedAt = reader.required<std::string>("generatedAt");
  out.strategyHash = reader.required<std::string>("strategyHash");
  out.dataHash = reader.required<std::string>("dataHash");
  out.method = reader.required<std::string>("method");
  out.initialCapital = reader.required<double>("initialCapital");
  out.commissionRate = reader.required<double>("commissionRate");
  out.slippageBps = reader.required<double>("slippageBps");
  out.folds = reader.required<std::vector<WalkForwardFoldResult>>("folds");
  out.costStressMultiplier = reader.required<double>("costStressMultiplier");
  out.medianAlpha = reader.required<double>("medianAlpha");
  out.medianSharpe = reader.required<double>("medianSharpe");
  out.worstDrawdown = reader.required<double>("worstDrawdown");
  out.worstStressedAlpha = reader.required<double>("worstStressedAlpha");
  out.positiveAlphaFolds = reader.required<std::int64_t>("positiveAlphaFolds");
  out.coverageStatus = reader.required<std::string>("coverageStatus");
  out.lookAheadStatus = reader.required<std::string>("lookAheadStatus");
  out.pointInTimeStatus = reader.required<std::string>("pointInTimeStatus");
  out.performanceRubric = reader.required<std::string>("performanceRubric");
  out.performanceStatus = reader.required<std::string>("performanceStatus");
  out.conclusion = reader.required<std::string>("conclusion");
}

} // namespace lv
