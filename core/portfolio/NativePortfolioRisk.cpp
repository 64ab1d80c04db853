// SEC classifications of the holdings, the user's risk rules and the check that journals their hits.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/PortfolioRiskEvaluation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

namespace lv {

namespace {

// Merges holding classifications into the ledger, keeps the user's risk rules, and measures the
// armed rules against a freshly priced ledger to journal and announce their hits. The changing
// operations hold mutex_, edit a copy of currentState() and hand it to commit(), so a refusal on
// the way leaves the cached ledger as it was. A rule that hits is disarmed in the same save that
// journals the hit, and stays silent until manageRiskRule arms it again. checkRiskRules saves once
// for the measurements and once more per delivered notification, because it gives up the lock
// during each delivery.
constexpr std::size_t kClassificationSaveLimit = 500;
constexpr std::size_t kRiskRuleLimit = 100;
constexpr std::size_t kRiskTargetLimit = 250;

// Picks the metrics that addRiskRule refuses without a target; the others may be stored with an
// empty one.
bool isExposureMetric(PortfolioRiskMetric metric) {
  return metric == PortfolioRiskMetric::industryWeight || metric == PortfolioRiskMetric::locationWeight;
}

// Tickers are compared as exact text, so "AAPL", "MSFT", "AAPL" fails at the third insert while
// "aapl" beside "AAPL" passes. The views point into the caller's vector, which outlives the set.
bool hasRepeatedTicker(const std::vector<HoldingClassification> &classifications) {
  std::set<std::string_view> seen;
  return std::ranges::any_of(classifications,
                             [&](const HoldingClassification &entry) { return !seen.insert(entry.ticker).second; });
}

// Needs state.classifications to hold a list already, as it is dereferenced unchecked;
// saveClassifications creates it first. A ticker already stored is overwritten in place and keeps
// its position.
void mergeClassification(NativePortfolioState &state, const HoldingClassification &entry) {
  auto &stored = *state.classifications;
  const auto same = std::ranges::find(stored, entry.ticker, &HoldingClassification::ticker);
  if (same != stored.end()) {
    *same = entry;
    return;
  }
  // A fresh proof supersedes the one that no longer verified, so the file keeps one per ticker.
  auto &withheld = state.withheldClassifications;
  const auto stale = std::ranges::find_if(
      withheld, [&](const WithheldClassification &item) { return item.classification.ticker == entry.ticker; });
  if (stale != withheld.end())
    withheld.erase(stale);
  stored.push_back(entry);
}

// The cash rule fires strictly below its threshold, the others at it or above: with a threshold of
// 0.10, a value of exactly 0.10 triggers every metric except cashBelow.
bool isRiskTriggered(const PortfolioRiskRule &rule, double value) {
  if (rule.metric == PortfolioRiskMetric::cashBelow)
    return value < rule.threshold;
  return value >= rule.threshold; // false for NaN
}

// "Observed 12.50% · <check time>", the figure in the C form whatever the locale.
std::string riskHitBody(double value, const std::string &checkedAt) {
  char digits[64];
  // The ratio becomes a percentage here, so 0.125 is written as "12.50". A number too long for the
  // buffer makes to_chars report an error, and the text falls back to "nan".
  const auto written = std::to_chars(digits, digits + sizeof digits, value * 100, std::chars_format::fixed, 2);
  const std::string figure = written.ec == std::errc() ? std::string(digits, written.ptr) : std::string("nan");
  return "Observed " + figure + "% \u00b7 " + checkedAt;
}

bool holdsTicker(const NativePortfolioState &state, const std::string &ticker) {
  return std::ranges::any_of(state.positions, [&](const auto &position) { return position.ticker == ticker; });
}

} // namespace

void NativePortfolioService::saveClassifications(const std::vector<HoldingClassification> &classifications,
                                                 std::string_view ledgerID) {
  const std::lock_guard lock(mutex_);
  const NativePortfolioState &current = currentState();
  // The size is tested first, so an oversized list is refused before a set is built from it.
  if (classifications.size() > kClassificationSaveLimit || hasRepeatedTicker(classifications))
    throw SelectionError::invalid("Duplicate or excessive classifications.");
  for (const auto &entry : classifications)
    entry.validate(now(), persistence_.submissionsHost());
  // The entries were gathered for the ledger the caller names. If another one is active by now,
  // merging them would attach them to the wrong holdings.
  if (PaperLedgerSummary::identity(current) != ledgerID)
    throw SelectionError::invalid("Portfolio changed while classifications loaded; no data saved.");

  // All entries have passed validation by now, so the merge starts only for a list that is
  // accepted whole.
  NativePortfolioState next = current;
  if (!next.classifications)
    next.classifications.emplace();
  for (const auto &entry : classifications)
    mergeClassification(next, entry);
  commit(std::move(next));
}

void NativePortfolioService::addRiskRule(PortfolioRiskMetric metric, double threshold, const std::string &target,
                                         bool notifications) {
  const std::lock_guard lock(mutex_);
  const NativePortfolioState &current = currentState();
  // Written as a negated range test so that NaN is refused too: both comparisons are false for it,
  // whereas "threshold < 0 || threshold > 1" would let it through. A 25% limit is passed as 0.25.
  if (!(threshold >= 0 && threshold <= 1) || !fitsGraphemeLimit(target, kRiskTargetLimit) ||
      (isExposureMetric(metric) && target.empty()))
    throw SelectionError::invalid(
        "Risk thresholds are ratios from zero to one; exposure rules require an exact sourced group label.");
  if (!current.profile)
    throw SelectionError::invalid("Create a paper portfolio first.");
  // Disarmed rules count towards the limit as well; with 99 stored one more fits, with 100 it is
  // refused.
  if (current.riskRules && current.riskRules->size() >= kRiskRuleLimit)
    throw SelectionError::invalid("At most one hundred risk rules per portfolio.");

  NativePortfolioState next = current;
  if (!next.riskRules)
    next.riskRules.emplace();
  // A new rule starts armed and without a measurement, so the next checkRiskRules evaluates it.
  next.riskRules->push_back(PortfolioRiskRule{.id = uuidUpper(),
                                              .metric = metric,
                                              .threshold = threshold,
                                              .target = target,
                                              .notifications = notifications,
                                              .armed = true,
                                              .lastCheckedAt = std::nullopt,
                                              .lastValue = std::nullopt,
                                              .lastError = std::nullopt});
  commit(std::move(next));
}

void NativePortfolioService::manageRiskRule(std::string_view id, bool deleteRule) {
  const std::lock_guard lock(mutex_);
  NativePortfolioState next = currentState();
  if (!next.riskRules)
    next.riskRules.emplace();
  auto &rules = *next.riskRules;
  if (deleteRule) {
    std::erase_if(rules, [&](const PortfolioRiskRule &rule) { return rule.id == id; });
  } else if (const auto rule = std::ranges::find(rules, id, &PortfolioRiskRule::id); rule != rules.end()) {
    // Only the flag changes: the last value and the journaled hits stay. If the condition still
    // holds, the next check journals a new hit.
    rule->armed = true;
  }
  commit(std::move(next));
}

bool NativePortfolioService::hasArmedRiskRules() {
  const std::lock_guard lock(mutex_);
  const auto &rules = currentState().riskRules;
  // An absent rule list counts as no armed rules.
  return rules && std::ranges::any_of(*rules, &PortfolioRiskRule::armed);
}

std::vector<PortfolioRiskHit> NativePortfolioService::checkRiskRules(const RiskNotification &notify) {
  // A unique_lock rather than a lock_guard, because the refresh and the notifications below
  // release the mutex while they wait.
  std::unique_lock lock(mutex_);
  const std::int64_t epoch = ledgerEpoch_;
  // The refresh stops with its own error when the ledger is switched while it awaits prices, and
  // the lock stays held from its end to the save below, so no switch can fall in between.
  RefreshOutcome refreshed = refreshLocked(lock);

  // Copied only after the refresh, which lets other operations run while it awaits quotes; an
  // earlier copy could overwrite their changes when saved.
  NativePortfolioState next = currentState();
  const std::string ledgerID = PaperLedgerSummary::identity(next);
  const std::string checkedAt = formatIso8601(now());
  // No metric reads the benchmark, so only what the ledger's own positions raised withholds the
  // rules; a benchmark outage must not silence every cash and position alert.
  std::vector<std::string> ledgerWarnings = std::move(refreshed.ledgerWarnings);
  // A withheld classification counts only while its ticker is held, so one left over from a sold
  // position does not block the rules.
  for (const auto &withheld : next.withheldClassifications)
    if (holdsTicker(next, withheld.classification.ticker))
      ledgerWarnings.push_back(withheldClassificationWarning(withheld));
  // Calls valuation() and not snapshot(), which would add a warning for each withheld
  // classification, held or not.
  const PortfolioSnapshot ledgerValuation = valuation(next, ledgerWarnings, now());
  const bool degraded = ledgerValuation.dataStatus == std::optional<std::string>("degraded");

  std::vector<PortfolioRiskRule> rules = next.riskRules.value_or(std::vector<PortfolioRiskRule>{});
  std::vector<PortfolioRiskHit> journal = next.riskHits.value_or(std::vector<PortfolioRiskHit>{});
  std::vector<std::string> newHitIDs;
  std::vector<PortfolioRiskHit> toNotify;
  for (PortfolioRiskRule &rule : rules) {
    if (!rule.armed)
      continue;
    // Stamped before the measurement, so a rule that fails still shows when it was last tried.
    rule.lastCheckedAt = checkedAt;
    double value = 0;
    try {
      // Thrown inside the try on purpose: a degraded ledger takes the same path as a failed
      // evaluation, and its warning ends up in lastError of each armed rule.
      if (degraded)
        throw SelectionError::invalid(ledgerValuation.dataWarning.value_or("Risk valuations are degraded."));
      value = PortfolioRiskEvaluation::value(rule, next, now());
    } catch (const std::exception &error) {
      // The rule stays armed and is measured again next time. The old value is cleared so that it
      // is not taken for a current one beside the error.
      rule.lastError = error.what();
      rule.lastValue.reset();
      continue;
    }
    rule.lastValue = value;
    rule.lastError.reset();
    if (!isRiskTriggered(rule, value))
      continue;
    PortfolioRiskHit hit{.id = uuidUpper(),
                         .ruleID = rule.id,
                         .metric = rule.metric,
                         .value = value,
                         .threshold = rule.threshold,
                         .observedAt = checkedAt,
                         .ledgerID = ledgerID,
                         .notificationStatus = rule.notifications ? "pending" : "inbox only"};
    // Without this, a condition that persists would journal another hit at every check.
    rule.armed = false;
    newHitIDs.push_back(hit.id);
    // Both the id and this copy must be taken before the hit is moved into the journal.
    if (rule.notifications)
      toNotify.push_back(hit);
    journal.push_back(std::move(hit));
  }
  next.riskRules = std::move(rules);
  next.riskHits = std::move(journal);
  // Saved before any delivery, so the hits and the disarmed rules are kept even if a notification
  // throws or the ledger is switched.
  commit(std::move(next), NativePortfolioPersistence::Writer::program);

  for (const PortfolioRiskHit &hit : toNotify) {
    const std::string title = "Paper risk: " + std::string(displayLabel(hit.metric));
    const std::string body = riskHitBody(hit.value, checkedAt);
    // Released so that a slow delivery does not hold up the other portfolio operations.
    lock.unlock();
    std::string status = notify(title, body); // a throw leaves the lock released, as unique_lock expects
    lock.lock();
    // The lock was free during the delivery, so another ledger may be active now; the epoch taken
    // at the start reveals it.
    if (ledgerEpoch_ != epoch)
      throw SelectionError::invalid("Notification attempted for prior portfolio; result not written to a different ledger.");
    // Written into the ledger as it is now, so changes made during the delivery stay.
    NativePortfolioState delivered = currentState();
    // The hit is looked up again by id, since positions in the journal may have shifted; if it is
    // gone, the status is dropped.
    if (delivered.riskHits)
      if (const auto entry = std::ranges::find(*delivered.riskHits, hit.id, &PortfolioRiskHit::id);
          entry != delivered.riskHits->end())
        entry->notificationStatus = std::move(status);
    commit(std::move(delivered), NativePortfolioPersistence::Writer::program);
  }

  // Read back from the cached ledger and not from toNotify, so the hits carry the status their
  // delivery returned and include those without a notification.
  std::vector<PortfolioRiskHit> hits;
  for (const auto &entry : state_->riskHits.value_or(std::vector<PortfolioRiskHit>{}))
    if (std::ranges::find(newHitIDs, entry.id) != newHitIDs.end())
      hits.push_back(entry);
  return hits;
}

} // namespace lv
