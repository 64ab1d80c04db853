// JSON form of the paper ledger document.
#include "core/portfolio/NativePortfolioState.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const NativePortfolioState::Position &position) {
  return JsonObjectWriter()
      .field("ticker", position.ticker)
      .field("quantity", position.quantity)
      .field("averageCost", position.averageCost)
      .field("currentPrice", position.currentPrice)
      .field("priceObservedAt", position.priceObservedAt)
      .done();
}

void fromJson(const JsonReader &reader, NativePortfolioState::Position &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.quantity = reader.required<double>("quantity");
  out.averageCost = reader.required<double>("averageCost");
  out.currentPrice = reader.required<double>("currentPrice");
  out.priceObservedAt = reader.optional<std::string>("priceObservedAt");
}

Json toJson(const NativePortfolioState &state) {
  return JsonObjectWriter()
      .field("cash", state.cash)
      .field("positions", state.positions)
      .field("orders", state.orders)
      .field("distributions", state.distributions)
      .field("equityObservations", state.equityObservations)
      .field("classifications", state.classifications)
      .field("riskRules", state.riskRules)
      .field("riskHits", state.riskHits)
      .field("reconciledDividends", state.reconciledDividends)
      .field("profile", state.profile)
      .done();
}

void fromJson(const JsonReader &reader, NativePortfolioState &out) {
  out.cash = reader.required<double>("cash");
  out.positions = reader.required<std::vector<NativePortfolioState::Position>>("positions");
  out.orders = reader.required<std::vector<ExecutionOrder>>("orders");
  out.distributions = reader.optional<std::vector<PaperDistribution>>("distributions");
  out.equityObservations = reader.optional<std::vector<PaperEquityObservation>>("equityObservations");
  out.classifications = reader.optional<std::vector<HoldingClassification>>("classifications");
  out.riskRules = reader.optional<std::vector<PortfolioRiskRule>>("riskRules");
  out.riskHits = reader.optional<std::vector<PortfolioRiskHit>>("riskHits");
  out.reconciledDividends = reader.optional<std::vector<DividendReconciliation>>("reconciledDividends");
  out.profile = reader.optional<PortfolioProfile>("profile");
}

} // namespace lv
