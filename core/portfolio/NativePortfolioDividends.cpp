// Cash income of the paper ledger: receipts documented by hand and issuer dividends reconciled
// against the ledger's own share history, each event credited once.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/portfolio/DividendEntitlement.hpp"
#include "core/portfolio/NativePortfolioError.hpp"

#include <cmath>
#include <utility>

namespace lv {

namespace {

// Credits cash income to the paper ledger, either from a receipt entered by hand or from a
// dividend declaration whose eligible shares come from the ledger's history. Both paths hold the
// service's mutex, check the current state, change a copy and commit it, so a refused event
// credits nothing. They also consult each other's records: a reconciled payment blocks a later
// hand entry for the same ticker and payment date, and an earlier hand entry is linked to a
// reconciliation instead of being paid again.
constexpr std::string_view kManualReceiptBasis =
    "Manually documented cash receipt; historical share eligibility and withholding not verified";
constexpr std::string_view kSimulatedDividendBasis =
    "Simulated gross ordinary USD dividend; reconstructed ex-date shares, issuer declaration; withholding not modeled";
// Half a cent. Against a computed 12.34, a receipt of 12.344 matches and one of 12.35 conflicts.
constexpr double kReceiptMatchTolerance = 0.005;
// Absorbs floating-point differences when shares are computed again: 10 and 10.0000001 count as
// equal, 10 and 10.001 do not.
constexpr double kReconciledShareTolerance = 0.000001;

bool isHttpsReceiptSource(const std::string &url) {
  // The text itself must say "https" (libcurl lower-cases the scheme it reports) and name a host
  // (libcurl reads "https:///x" as the host "x").
  constexpr std::string_view kPrefix = "https://";
  // The prefix is 8 characters long, so a delimiter found at index 8 means nothing stands where
  // the host should be. A bare prefix has no delimiter and is left to the host check below.
  if (!url.starts_with(kPrefix) || url.find_first_of("/?#", kPrefix.size()) == kPrefix.size())
    return false;
  const auto parts = urlParts(url);
  return parts && parts->scheme == "https" && !parts->host.empty();
}

// Payment date and amount are left out on purpose: a declaration that changes them still finds the
// earlier record and is refused, instead of passing as a second event.
std::string dividendEventKey(const DividendDeclaration &declaration) {
  return declaration.ticker + "|" + declaration.exDate + "|" + declaration.currency;
}

// Whole cents, halves away from zero.
double grossDividendCash(double shares, double amountPerShare) {
  // 12.5 shares at 0.333 give 4.1625, then 416.25 cents, rounded to 416 and returned as 4.16. Less
  // than half a cent rounds to 0, which credits no cash.
  return std::round(shares * amountPerShare * 100) / 100;
}

} // namespace

PortfolioSnapshot NativePortfolioService::recordDistribution(std::string_view ticker, double cashAmount,
                                                             const std::string &paidAt, const std::string &sourceURL) {
  // Held from the duplicate checks through the commit, so two calls with the same receipt cannot
  // both pass.
  const std::lock_guard lock(mutex_);
  const NativePortfolioState &current = currentState();
  const std::string symbol = validatedTicker(ticker);

  // The length test keeps out longer timestamps, which matters because the duplicate checks below
  // compare paidAt as text.
  const auto paid = graphemeCount(paidAt) == 10 ? SelectionDates::parse(paidAt) : std::nullopt;
  // The missing-date test must come before *paid is read.
  if (!std::isfinite(cashAmount) || cashAmount <= 0 || !paid || *paid > now() || !isHttpsReceiptSource(sourceURL))
    throw NativePortfolioError::invalidSetup(
        "distribution needs a positive observed USD cash amount, past payment date and HTTPS source");
  // Calendar days of the UTC texts, so the process's own zone never moves the boundary.
  const auto baseline = current.profile ? SelectionDates::parse(current.profile->createdAt) : std::nullopt;
  // A payment on the baseline day itself is accepted. Without a profile, or with a creation time
  // that does not parse, there is no baseline and the receipt is refused.
  if (!baseline || formatDayGMT(*paid) < formatDayGMT(*baseline))
    throw NativePortfolioError::invalidSetup("distribution predates this portfolio's capital baseline");

  // The source address plays no part here: once a payment is reconciled, a receipt for it is
  // refused whatever it cites.
  if (current.reconciledDividends)
    for (const auto &reconciled : *current.reconciledDividends)
      if (reconciled.declaration.ticker == symbol && reconciled.declaration.paidAt == paidAt)
        throw NativePortfolioError::invalidSetup("this payment has already been reconciled; review corrections explicitly");
  // All three fields must agree, so a second receipt for the same ticker and day from another
  // source is accepted. reconcileDividend then refuses to choose between the two.
  if (current.distributions)
    for (const auto &distribution : *current.distributions)
      if (distribution.ticker == symbol && distribution.paidAt == paidAt && distribution.sourceURL == sourceURL)
        throw NativePortfolioError::invalidSetup("this distribution is already recorded");

  NativePortfolioState next = current;
  next.cash += cashAmount;
  // Two finite amounts can still add up to infinity, so the sum is tested before it is stored.
  if (!std::isfinite(next.cash))
    throw NativePortfolioError::invalidSetup("cash overflow");
  if (!next.distributions)
    next.distributions.emplace();
  next.distributions->push_back(PaperDistribution{.id = uuidUpper(),
                                                  .ticker = symbol,
                                                  .cashAmount = cashAmount,
                                                  .paidAt = paidAt,
                                                  .sourceURL = sourceURL,
                                                  .basis = std::string(kManualReceiptBasis)});
  commit(std::move(next));
  // Reads state_ afresh because next was moved into the commit.
  return snapshotOf(*state_);
}

PortfolioSnapshot NativePortfolioService::reconcileDividend(const DividendDeclaration &declaration) {
  const std::lock_guard lock(mutex_);
  const NativePortfolioState &current = currentState();
  const double shares = DividendEntitlement::shares(declaration, current, now());
  const double gross = grossDividendCash(shares, declaration.amountPerShare);
  // Tested before any comparison, so an infinite product reaches neither the receipt match nor the
  // ledger.
  if (!std::isfinite(gross))
    throw SelectionError::invalid("Dividend cash overflow.");

  const std::string key = dividendEventKey(declaration);
  if (current.reconciledDividends) {
    for (const auto &reconciled : *current.reconciledDividends) {
      // For the same event, unchanged terms return the current snapshot without a commit, which
      // makes repeating a reconciliation harmless.
      if (dividendEventKey(reconciled.declaration) != key)
        continue;
      // The source address may differ: the same event documented elsewhere is still the same event.
      if (reconciled.declaration.paidAt == declaration.paidAt &&
          reconciled.declaration.amountPerShare == declaration.amountPerShare &&
          std::abs(reconciled.eligibleShares - shares) < kReconciledShareTolerance)
        return snapshotOf(current);
      // Reached when the payment date, amount or entitlement differs. Going on would credit the
      // same event twice.
      throw SelectionError::invalid(
          "Dividend declaration or entitlement changed after reconciliation; review a correction explicitly.");
    }
  }

  // Points into current rather than next, whose vectors may reallocate when appended to. It is not
  // used after the commit.
  const PaperDistribution *receipt = nullptr;
  if (current.distributions) {
    for (const auto &distribution : *current.distributions) {
      if (distribution.ticker != declaration.ticker || distribution.paidAt != declaration.paidAt)
        continue;
      if (receipt)
        throw SelectionError::invalid("Multiple existing receipts require manual reconciliation.");
      receipt = &distribution;
    }
  }
  // The negated form makes a NaN difference count as a conflict. A receipt is also refused when
  // the computed entitlement is 0.
  if (receipt && !(std::abs(receipt->cashAmount - gross) <= kReceiptMatchTolerance))
    throw SelectionError::invalid("Existing dividend receipt conflicts with computed entitlement; no cash credited.");

  NativePortfolioState next = current;
  std::optional<std::string> distributionID;
  std::string detail = "Paper gross income; no real cash movement.";
  // There are three outcomes: a matched receipt lends its id and adds no cash, a positive gross
  // adds a new distribution and its cash, and a gross of 0 leaves the id empty.
  if (receipt) {
    distributionID = receipt->id;
    detail = "Matched an existing receipt; no additional cash credited.";
  } else if (gross > 0) {
    distributionID = uuidUpper();
    if (!next.distributions)
      next.distributions.emplace();
    next.distributions->push_back(PaperDistribution{.id = *distributionID,
                                                    .ticker = declaration.ticker,
                                                    .cashAmount = gross,
                                                    .paidAt = declaration.paidAt,
                                                    .sourceURL = declaration.sourceURL,
                                                    .basis = std::string(kSimulatedDividendBasis)});
    next.cash += gross;
  }
  if (!std::isfinite(next.cash))
    throw SelectionError::invalid("Dividend cash overflow.");
  if (!next.reconciledDividends)
    next.reconciledDividends.emplace();
  // Stored in all three cases, even when no cash moved, because this record is what the next call
  // for the same event finds.
  next.reconciledDividends->push_back(DividendReconciliation{.declaration = declaration,
                                                             .eligibleShares = shares,
                                                             .grossCash = gross,
                                                             .distributionID = std::move(distributionID),
                                                             .recordedAt = formatIso8601(now()),
                                                             .detail = std::move(detail)});
  // Cash, distribution and reconciliation go into one commit, so the ledger does not hold the
  // credit without the record that prevents a repeat.
  commit(std::move(next), NativePortfolioPersistence::Writer::program);
  return snapshotOf(*state_);
}

// Returns a copy made under the lock, so the caller can keep it while the ledger changes. A ledger
// without the list gives an empty one.
std::vector<PaperDistribution> NativePortfolioService::distributions() {
  const std::lock_guard lock(mutex_);
  return currentState().distributions.value_or(std::vector<PaperDistribution>{});
}

std::vector<PaperEquityObservation> NativePortfolioService::performanceObservations() {
  const std::lock_guard lock(mutex_);
  return currentState().equityObservations.value_or(std::vector<PaperEquityObservation>{});
}

} // namespace lv
