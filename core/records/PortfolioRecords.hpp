// The paper portfolio as screens, stores, exports and research runs see it: a valued snapshot.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Ratios below are fractions (0.25 is a quarter) even where a name ends in "Pct".
struct PortfolioHolding {
  std::string ticker;
  double quantity = 0;
  double averageCost = 0;
  double currentPrice = 0;
  double marketValue = 0;
  double unrealizedPnL = 0;
  std::string thesis;
  std::string updatedAt;
  std::optional<double> allocationPct;
  std::optional<double> dayPnL;
  std::optional<double> dayPnLPct;

  // Fmt::signedDecimal of unrealizedPnL with two fraction digits: "+" unless negative, grouped,
  // no currency sign; "—" when not finite. An empty locale name means the process locale.
  std::string pnlLabel(std::string_view localeName = {}) const;
  bool operator==(const PortfolioHolding &) const = default;
};

struct PortfolioProfile {
  std::optional<std::string> id; // upper-case UUID for ledgers the service creates
  std::optional<std::string> benchmark; // none reads as "SPY"
  std::string name;
  std::string baseCurrency;
  double initialCapital = 0;
  std::string createdAt; // the capital baseline date

  bool operator==(const PortfolioProfile &) const = default;
};

struct PortfolioExposure {
  std::string label;
  double value = 0;
  double pct = 0;

  bool operator==(const PortfolioExposure &) const = default;
};

struct PortfolioEquityPoint {
  std::string date;
  double equity = 0;

  bool operator==(const PortfolioEquityPoint &) const = default;
};

struct PortfolioSnapshot {
  double cash = 0;
  double equity = 0;
  std::vector<PortfolioHolding> holdings;
  double totalUnrealizedPnL = 0;
  std::string updatedAt;
  std::optional<std::vector<PortfolioExposure>> exposures;
  std::optional<std::vector<PortfolioEquityPoint>> equityHistory;
  std::optional<std::string> dataStatus;
  std::optional<std::string> dataWarning;
  std::optional<PortfolioProfile> profile;

  // Zero-valued placeholders, without holdings, exposures, series or profile.
  // Before the first load ("not_loaded").
  static PortfolioSnapshot notLoaded();
  // After a failed load ("load_error"); the error's description follows the fixed text.
  static PortfolioSnapshot loadError(std::string_view errorDescription);
  // Carried by every research run ("not_evaluated"), dated at the run's capture time.
  static PortfolioSnapshot notEvaluated(std::string capturedAt);

  bool operator==(const PortfolioSnapshot &) const = default;
};

Json toJson(const PortfolioHolding &holding);
void fromJson(const JsonReader &reader, PortfolioHolding &out);
Json toJson(const PortfolioProfile &profile);
void fromJson(const JsonReader &reader, PortfolioProfile &out);
Json toJson(const PortfolioExposure &exposure);
void fromJson(const JsonReader &reader, PortfolioExposure &out);
Json toJson(const PortfolioEquityPoint &point);
void fromJson(const JsonReader &reader, PortfolioEquityPoint &out);
Json toJson(const PortfolioSnapshot &snapshot);
void fromJson(const JsonReader &reader, PortfolioSnapshot &out);

} // namespace lv
