// The evidence-review records of the paper ledger: exposure groups, risk rules and their journal,
// issuer dividend declarations and the receipts of their reconciliation.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"
#include "core/portfolio/HoldingClassification.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

inline constexpr std::string_view kIndustryDimension = "SEC SIC industry";
inline constexpr std::string_view kLocationDimension = "SEC business address location";

// One exposure group, computed on demand and never stored.
struct SourcedExposure {
  std::string dimension; // kIndustryDimension or kLocationDimension
  std::string label;     // "SIC <code> — <description>", a location, "Unknown" or "Cash"
  double value = 0;      // USD
  double weight = 0;     // value ÷ equity
  std::vector<std::string> tickers; // ascending; empty for Cash

  std::string id() const { return dimension + "|" + label; }
  bool operator==(const SourcedExposure &) const = default;
};

// What a risk rule measures. Decodes by exact raw text only; cases in display order.
enum class PortfolioRiskMetric { largestPosition, cashBelow, drawdown, industryWeight, locationWeight };
EnumCases<PortfolioRiskMetric> enumCases(PortfolioRiskMetric);
// "Largest position weight", "Cash weight below", …
std::string_view displayLabel(PortfolioRiskMetric metric);

struct PortfolioRiskRule {
  std::string id;
  PortfolioRiskMetric metric = PortfolioRiskMetric::largestPosition;
  double threshold = 0; // ratio 0…1
  std::string target;   // exact group label for the two exposure metrics
  bool notifications = false;
  bool armed = false;
  std::optional<std::string> lastCheckedAt;
  std::optional<double> lastValue;
  std::optional<std::string> lastError;

  bool operator==(const PortfolioRiskRule &) const = default;
};

struct PortfolioRiskHit {
  std::string id;
  std::string ruleID;
  PortfolioRiskMetric metric = PortfolioRiskMetric::largestPosition;
  double value = 0;
  double threshold = 0;
  std::string observedAt;
  std::string ledgerID; // PaperLedgerSummary::identity of the checked ledger
  std::string notificationStatus;

  bool operator==(const PortfolioRiskHit &) const = default;
};

// An issuer's declaration of an ordinary cash dividend.
struct DividendDeclaration {
  std::string ticker;
  std::string exDate; // "yyyy-MM-dd"
  std::string paidAt; // "yyyy-MM-dd"
  double amountPerShare = 0;
  std::string currency;
  std::string sourceURL;
  std::string kind;

  // Accepts a past ordinary USD cash dividend with day-form dates (payment not before the ex-date,
  // not after now), 0 < amount ≤ 100 and an https source with a host. Otherwise throws
  // SelectionError::invalid with the one refusal sentence. Changes nothing.
  void validate(Date now) const;

  bool operator==(const DividendDeclaration &) const = default;
};

struct DividendReconciliation {
  DividendDeclaration declaration;
  double eligibleShares = 0;
  double grossCash = 0;
  std::optional<std::string> distributionID; // absent when no receipt was written
  std::string recordedAt;
  std::string detail;

  // ticker + "|" + exDate + "|" + currency of the declaration.
  std::string id() const;
  bool operator==(const DividendReconciliation &) const = default;
};

Json toJson(const SourcedExposure &exposure);
void fromJson(const JsonReader &reader, SourcedExposure &out);
Json toJson(const PortfolioRiskRule &rule);
void fromJson(const JsonReader &reader, PortfolioRiskRule &out);
Json toJson(const PortfolioRiskHit &hit);
void fromJson(const JsonReader &reader, PortfolioRiskHit &out);
Json toJson(const DividendDeclaration &declaration);
void fromJson(const JsonReader &reader, DividendDeclaration &out);
Json toJson(const DividendReconciliation &reconciliation);
void fromJson(const JsonReader &reader, DividendReconciliation &out);

} // namespace lv

template <> struct std::hash<lv::DividendDeclaration> {
  std::size_t operator()(const lv::DividendDeclaration &declaration) const noexcept;
};
