// JSON forms, placeholders and the P&L label of the paper portfolio snapshot records.
#include "core/records/PortfolioRecords.hpp"

#include "core/foundation/Fmt.hpp"
#include "core/foundation/JsonKit.hpp"

namespace lv {

namespace {

PortfolioSnapshot placeholder(std::string updatedAt, std::string status, std::string warning) {
  PortfolioSnapshot snapshot;
  snapshot.updatedAt = std::move(updatedAt);
  snapshot.dataStatus = std::move(status);
  snapshot.dataWarning = std::move(warning);
  return snapshot;
}

} // namespace

std::string PortfolioHolding::pnlLabel(std::string_view localeName) const {
  return Fmt::signedDecimal(unrealizedPnL, 2, localeName);
}

PortfolioSnapshot PortfolioSnapshot::notLoaded() {
  return placeholder("", "not_loaded", "Local paper portfolio has not loaded; no balance is available yet.");
}

PortfolioSnapshot PortfolioSnapshot::loadError(std::string_view errorDescription) {
  return placeholder("", "load_error",
                     "Local paper portfolio could not be loaded; balances are hidden: " + std::string(errorDescription));
}

PortfolioSnapshot PortfolioSnapshot::notEvaluated(std::string capturedAt) {
  return placeholder(std::move(capturedAt), "not_evaluated",
                     "Portfolio was not loaded or modified by this research run. Values are not portfolio estimates.");
}

Json toJson(const PortfolioHolding &holding) {
  return JsonObjectWriter()
      .field("ticker", holding.ticker)
      .field("quantity", holding.quantity)
      .field("averageCost", holding.averageCost)
      .field("currentPrice", holding.currentPrice)
      .field("marketValue", holding.marketValue)
      .field("unrealizedPnL", holding.unrealizedPnL)
      .field("thesis", holding.thesis)
      .field("updatedAt", holding.updatedAt)
      .field("allocationPct", holding.allocationPct)
      .field("dayPnL", holding.dayPnL)
      .field("dayPnLPct", holding.dayPnLPct)
      .done();
}

void fromJson(const JsonReader &reader, PortfolioHolding &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.quantity = reader.required<double>("quantity");
  out.averageCost = reader.required<double>("averageCost");
  out.currentPrice = reader.required<double>("currentPrice");
  out.marketValue = reader.required<double>("marketValue");
  out.unrealizedPnL = reader.required<double>("unrealizedPnL");
  out.thesis = reader.required<std::string>("thesis");
  out.updatedAt = reader.required<std::string>("updatedAt");
  out.allocationPct = reader.optional<double>("allocationPct");
  out.dayPnL = reader.optional<double>("dayPnL");
  out.dayPnLPct = reader.optional<double>("dayPnLPct");
}

Json toJson(const PortfolioProfile &profile) {
  return JsonObjectWriter()
      .field("id", profile.id)
      .field("benchmark", profile.benchmark)
      .field("name", profile.name)
      .field("baseCurrency", profile.baseCurrency)
      .field("initialCapital", profile.initialCapital)
      .field("createdAt", profile.createdAt)
      .done();
}

void fromJson(const JsonReader &reader, PortfolioProfile &out) {
  out.id = reader.optional<std::string>("id");
  out.benchmark = reader.optional<std::string>("benchmark");
  out.name = reader.required<std::string>("name");
  out.baseCurrency = reader.required<std::string>("baseCurrency");
  out.initialCapital = reader.required<double>("initialCapital");
  out.createdAt = reader.required<std::string>("createdAt");
}

Json toJson(const PortfolioExposure &exposure) {
  return JsonObjectWriter().field("label", exposure.label).field("value", exposure.value).field("pct", exposure.pct).done();
}

void fromJson(const JsonReader &reader, PortfolioExposure &out) {
  out.label = reader.required<std::string>("label");
  out.value = reader.required<double>("value");
  out.pct = reader.required<double>("pct");
}

Json toJson(const PortfolioEquityPoint &point) {
  return JsonObjectWriter().field("date", point.date).field("equity", point.equity).done();
}

void fromJson(const JsonReader &reader, PortfolioEquityPoint &out) {
  out.date = reader.required<std::string>("date");
  out.equity = reader.required<double>("equity");
}

Json toJson(const PortfolioSnapshot &snapshot) {
  return JsonObjectWriter()
      .field("cash", snapshot.cash)
      .field("equity", snapshot.equity)
      .field("holdings", snapshot.holdings)
      .field("totalUnrealizedPnL", snapshot.totalUnrealizedPnL)
      .field("updatedAt", snapshot.updatedAt)
      .field("exposures", snapshot.exposures)
      .field("equityHistory", snapshot.equityHistory)
      .field("dataStatus", snapshot.dataStatus)
      .field("dataWarning", snapshot.dataWarning)
      .field("profile", snapshot.profile)
      .done();
}

void fromJson(const JsonReader &reader, PortfolioSnapshot &out) {
  out.cash = reader.required<double>("cash");
  out.equity = reader.required<double>("equity");
  out.holdings = reader.required<std::vector<PortfolioHolding>>("holdings");
  out.totalUnrealizedPnL = reader.required<double>("totalUnrealizedPnL");
  out.updatedAt = reader.required<std::string>("updatedAt");
  out.exposures = reader.optional<std::vector<PortfolioExposure>>("exposures");
  out.equityHistory = reader.optional<std::vector<PortfolioEquityPoint>>("equityHistory");
  out.dataStatus = reader.optional<std::string>("dataStatus");
  out.dataWarning = reader.optional<std::string>("dataWarning");
  out.profile = reader.optional<PortfolioProfile>("profile");
}

} // namespace lv
