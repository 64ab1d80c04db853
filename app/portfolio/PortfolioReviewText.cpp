// Display texts of the evidence review.
#include "app/portfolio/PortfolioReviewText.hpp"

#include "core/foundation/Dates.hpp"
#include "core/foundation/Fmt.hpp"

#include <QString>
#include <QUrl>

#include <cmath>

namespace lv {

namespace {

constexpr const char *kReviewDot = " \xC2\xB7 ";

} // namespace

// Takes a ratio, not a percent: 0.25 stands for 25 percent.
std::string reviewPercent(double ratio) { return Fmt::percentTrimmed(ratio, 2); }

std::vector<std::string> exposureCells(const SourcedExposure &exposure) {
  std::string tickers;
  // The separator goes in once something has been written, so "A" and "B" give "A, B", and no
  // tickers give an empty cell.
  for (const std::string &ticker : exposure.tickers)
    tickers += (tickers.empty() ? "" : ", ") + ticker;
  return {exposure.dimension, exposure.label, reviewPercent(exposure.weight), tickers};
}

std::string classificationCaption(const HoldingClassification &classification) {
  return classification.ticker + kReviewDot + classification.company + kReviewDot + classification.retrievedAt;
}

std::optional<std::string> classificationSourceLink(const HoldingClassification &classification) {
  // Strict parsing rejects malformed text instead of repairing it. A link also needs the https
  // scheme and a host; otherwise the caller gets no link. What is returned is the stored text, not
  // a form rewritten by QUrl.
  const QUrl url(QString::fromStdString(classification.sourceURL), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
    return std::nullopt;
  return classification.sourceURL;
}

std::string classificationLinkText(const HoldingClassification &classification) {
  // One side must be a std::string, since two character pointers cannot be added.
  return "SEC source" + std::string(kReviewDot) + classification.sourceHash;
}

bool isExposureMetric(PortfolioRiskMetric metric) {
  // There is no default case, so a compiler can warn when a new metric is not listed; the return
  // after the switch covers values outside the enum.
  switch (metric) {
  case PortfolioRiskMetric::industryWeight:
  case PortfolioRiskMetric::locationWeight:
    return true;
  case PortfolioRiskMetric::largestPosition:
  case PortfolioRiskMetric::cashBelow:
  case PortfolioRiskMetric::drawdown:
    return false;
  }
  return false;
}

std::string riskRuleHeadline(const PortfolioRiskRule &rule) {
  // Only cashBelow watches for a value that is too low, so it alone gets the less-than sign.
  const char *comparison = rule.metric == PortfolioRiskMetric::cashBelow ? "< " : "\xE2\x89\xA5 ";
  return std::string(displayLabel(rule.metric)) + kReviewDot + comparison + reviewPercent(rule.threshold) +
         kReviewDot + (rule.armed ? "armed" : "triggered");
}

// The time and the value are filled in separately: a rule with neither reads "NOT TESTED" and
// "unavailable".
std::string riskRuleCheckLine(const PortfolioRiskRule &rule) {
  return "Checked " + rule.lastCheckedAt.value_or("NOT TESTED") + kReviewDot +
         (rule.lastValue ? reviewPercent(*rule.lastValue) : "unavailable");
}

std::string riskHitLine(const PortfolioRiskHit &hit) {
  return hit.observedAt + kReviewDot + std::string(displayLabel(hit.metric)) + kReviewDot + reviewPercent(hit.value) +
         kReviewDot + hit.notificationStatus;
}

std::string dividendCandidateLine(const MarketDividend &event) {
  return "Ex-date " + formatDayGMT(event.date) + kReviewDot + "provider amount " + Fmt::decimalTrimmed(event.amount, 6);
}

std::string dividendPreviewLine(double shares, double amountPerShare) {
  // Rounded to whole cents before formatting: 12.5 shares at 0.333 make 4.1625, shown as 4.16.
  const double gross = std::round(shares * amountPerShare * 100) / 100;
  return Fmt::decimalTrimmed(shares, 6) + " eligible ex-date shares" + kReviewDot + "gross paper cash " +
         Fmt::currency(gross, 2);
}

// Shows the shares and cash stored with the reconciliation; nothing is recalculated from the
// declaration.
std::string reconciledDividendLine(const DividendReconciliation &reconciliation) {
  const DividendDeclaration &declaration = reconciliation.declaration;
  return declaration.ticker + kReviewDot + declaration.exDate + kReviewDot + "shares " +
         Fmt::decimalTrimmed(reconciliation.eligibleShares, 6) + kReviewDot + Fmt::currency(reconciliation.grossCash, 2) +
         kReviewDot + reconciliation.detail;
}

} // namespace lv
