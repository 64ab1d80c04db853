// The selection run: comparable companies, scores, ranks, scenario impacts, status and hashes.
//
// Invariants: the same arguments give the same run, byte for byte once encoded; ranks exist
// only for a complete run; impacts follow ticker, then scenario, then intensity order.
#include "core/selection/SelectionEngine.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <algorithm>

namespace lv {
namespace {

// Validation inside a run takes today from the run's own time, so the run reads no clock.
class RunTimeClock final : public WallClock {
public:
  explicit RunTimeClock(Date at) : at_(at) {}
  Date now() const override { return at_; }

private:
  Date at_;
};

[[noreturn]] void failUniverseMismatch() { throw SelectionError::invalid("Snapshot universe/cutoff mismatch."); }

struct ScoredCompany {
  const SelectionSnapshot *snapshot;
  double score;
};

std::vector<SelectionFactorValue> shockedFactors(const std::vector<SelectionFactorValue> &before,
                                                 const SelectionScenario &scenario, double intensity,
                                                 const std::string &suffix) {
  std::vector<SelectionFactorValue> after = before;
  for (auto &value : after) {
    // A factor the scenario does not name gets a shock of 0, but its formula still gets the
    // suffix.
    const auto shock = scenario.shocks.find(std::string(toRaw(value.factor)));
    const double amount = shock == scenario.shocks.end() ? 0.0 : shock->second;
    // The shock is added to the raw value, not multiplied: raw 0.10 with shock -0.04 at intensity
    // 0.5 gives 0.08. The normalized value must then be recomputed, because the score reads only
    // that and the weight, which stays unchanged.
    value.rawValue = value.rawValue + intensity * amount;
    value.normalizedValue = normalizeFactor(value.factor, value.rawValue);
    value.formula += suffix;
  }
  return after;
}

} // namespace

bool isComparable(const SelectionSnapshot &snapshot) {
  return !snapshot.providerError && snapshot.exclusions.empty() && !snapshot.factors.empty();
}

// Values 0.8 and 0.4 with weights of 0.5 each give 0.6; an empty list gives 0.
double selectionScore(const std::vector<SelectionFactorValue> &factors) {
  double score = 0;
  for (const auto &value : factors)
    score += value.normalizedValue * value.weight;
  return score;
}

SelectionRun SelectionEngine::run(const SelectionRequest &request, const std::vector<SelectionSnapshot> &snapshots,
                                  const std::string &id, Date now, bool cancelled) {
  SelectionRun run;
  // Everything below uses this validated copy, not the caller's request, including the request
  // hash.
  run.request = request.validated(RunTimeClock(now));
  const auto &tickers = run.request.tickers;   // distinct and ascending

  run.snapshots = snapshots;
  // Sorting puts duplicate tickers side by side for the check below, and makes the snapshot hash
  // and the impact order independent of the order the caller passed.
  std::stable_sort(run.snapshots.begin(), run.snapshots.end(),
                   [](const SelectionSnapshot &a, const SelectionSnapshot &b) { return a.ticker < b.ticker; });
  for (std::size_t i = 0; i < run.snapshots.size(); ++i) {
    const auto &snapshot = run.snapshots[i];
    if (i > 0 && run.snapshots[i - 1].ticker == snapshot.ticker)
      failUniverseMismatch();
    if (!std::binary_search(tickers.begin(), tickers.end(), snapshot.ticker) || snapshot.asOf != run.request.asOf)
      failUniverseMismatch();
  }

  std::vector<ScoredCompany> comparable;
  bool providerFailed = false;
  // The entries in comparable point into run.snapshots, so that vector must not be resized or
  // reordered from here on.
  for (const auto &snapshot : run.snapshots) {
    providerFailed = providerFailed || snapshot.providerError.has_value();
    if (isComparable(snapshot))
      comparable.push_back({&snapshot, selectionScore(snapshot.factors)});
  }

  // The order of the tests matters: a cancel outranks missing evidence, which outranks too few
  // comparable companies. Snapshots are distinct and all belong to the request by now, so equal
  // counts mean every ticker is covered. Three tickers with one provider error give "partial",
  // even though the other two could be compared.
  if (cancelled)
    run.status = "cancelled";
  else if (run.snapshots.size() != tickers.size() || providerFailed)
    run.status = "partial";
  else if (comparable.size() < 2)
    run.status = "failed";
  else
    run.status = "complete";

  if (run.status == "complete") {
    std::vector<ScoredCompany> order = comparable;
    // Higher scores come first and equal scores fall back to the ticker, so ranks are never
    // shared: B and A both at 0.7 become A rank 1, B rank 2.
    std::stable_sort(order.begin(), order.end(), [](const ScoredCompany &a, const ScoredCompany &b) {
      if (a.score != b.score)
        return a.score > b.score;
      return a.snapshot->ticker < b.snapshot->ticker;
    });
    run.ranks.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      run.ranks.push_back({order[i].snapshot->ticker, static_cast<std::int64_t>(i + 1), order[i].score});
  }

  // The suffix depends on the intensity alone, so each text is made once and reused for every
  // company and scenario.
  std::string suffixes[kSelectionIntensities.size()];
  for (std::size_t i = 0; i < kSelectionIntensities.size(); ++i)
    suffixes[i] = std::string(kShockFormulaSuffix) + shortestDoubleText(kSelectionIntensities[i]);
  run.impacts.reserve(comparable.size() * run.request.scenarios.size() * kSelectionIntensities.size());
  // Impacts do not depend on the status: a cancelled, partial or failed run still gets them for
  // the companies that are comparable. The list follows the sorted snapshots, which gives the
  // ticker order.
  for (const auto &company : comparable) {
    for (const auto &scenario : run.request.scenarios) {
      for (std::size_t i = 0; i < kSelectionIntensities.size(); ++i) {
        SelectionImpact impact;
        impact.ticker = company.snapshot->ticker;
        impact.scenarioID = scenario.id;
        impact.intensity = kSelectionIntensities[i];
        impact.before = company.snapshot->factors;
        impact.after = shockedFactors(impact.before, scenario, impact.intensity, suffixes[i]);
        impact.score = selectionScore(impact.after);
        // Measured against the unshocked score, so a fall from 0.62 to 0.55 gives about -0.07.
        impact.delta = impact.score - company.score;
        impact.ruleVersion = std::string(kSelectionEngineVersion);
        run.impacts.push_back(std::move(impact));
      }
    }
  }

  run.schemaVersion = kSelectionSchemaVersion;
  run.id = id;
  run.createdAt = formatIso8601(now);
  run.engineVersion = std::string(kSelectionEngineVersion);
  run.warnings.assign(kSelectionRunWarnings.begin(), kSelectionRunWarnings.end());
  run.requestHash = SelectionHash::digest(toJson(run.request));
  // The snapshots are hashed in sorted order and include those with errors or exclusions.
  run.snapshotHash = SelectionHash::digest(encodeJson(run.snapshots));
  // Covers the impacts only; the status and ranks do not enter this hash.
  run.resultHash = SelectionHash::digest(encodeJson(run.impacts));
  return run;
}

} // namespace lv
