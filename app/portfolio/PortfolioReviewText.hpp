// Display texts of the evidence review: exposure rows, classification sources, risk rules and their
// journal, dividend candidates, previews and reconciled rows.
#pragma once

#include "core/marketdata/MarketRecords.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

// A ratio as a percentage with the digits it needs, at most two (0.25 "25%", 0.125 "12.5%").
std::string reviewPercent(double ratio);
// dimension, label, weight, tickers joined with ", ".
std::vector<std::string> exposureCells(const SourcedExposure &exposure);
// ticker · company · retrievedAt.
std::string classificationCaption(const HoldingClassification &classification);
// The source link's address, only for an https URL with a host; nothing otherwise, even when the
// text parses as some other URL.
std::optional<std::string> classificationSourceLink(const HoldingClassification &classification);
// "SEC source · " + the hash.
std::string classificationLinkText(const HoldingClassification &classification);

bool isExposureMetric(PortfolioRiskMetric metric);
// label · "< " or "≥ " threshold · armed|triggered
std::string riskRuleHeadline(const PortfolioRiskRule &rule);
// "Checked " time or "NOT TESTED" · value or "unavailable"
std::string riskRuleCheckLine(const PortfolioRiskRule &rule);
// observedAt · label · value · status
std::string riskHitLine(const PortfolioRiskHit &hit);

// "Ex-date yyyy-MM-dd · provider amount 0.26"
std::string dividendCandidateLine(const MarketDividend &event);
// shares + " eligible ex-date shares · gross paper cash " + the gross rounded to cents half away
// from zero, as the reconciliation credits it.
std::string dividendPreviewLine(double shares, double amountPerShare);
// ticker · exDate · shares N · USD gross · detail
std::string reconciledDividendLine(const DividendReconciliation &reconciliation);

} // namespace lv
