// JSON form of the paper ledger document.
#include "core/portfolio/NativePortfolioState.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

// Turns the paper ledger and its positions into JSON objects and reads them back, with matching
// keys on both sides. Writing a ledger goes through storedClassifications, which joins the
// verified and the withheld classifications into the one list kept under "classifications".
// Reading puts that whole list into `classifications` and leaves the withheld list empty, so the
// split between the two has to be made again after fromJson returns.
Json toJson(const NativePortfolioState::Position &position) {
  return JsonObjectWriter()
      .field("ticker", position.ticker)
      .field("quantity", position.quantity)
      .field("averageCost", position.averageCost)
      .field("currentPrice", position.currentPrice)
      .field("thesis", position.thesis)
      .field("updatedAt", position.updatedAt)
      .field("priceObservedAt", position.priceObservedAt)
      .field("previousClose", position.previousClose)
      .field("splitBaselineAt", position.splitBaselineAt)
      .field("appliedSplitIDs", position.appliedSplitIDs)
      .done();
}

// The keys read as optional are those whose members are std::optional, so a position saved without
// them still loads and leaves them absent. A key renamed here must be renamed in toJson too, or
// saved ledgers stop reading back.
void fromJson(const JsonReader &reader, NativePortfolioState::Position &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.quantity = reader.required<double>("quantity");
  out.averageCost = reader.required<double>("averageCost");
  out.currentPrice = reader.required<double>("currentPrice");
  out.thesis = reader.required<std::string>("thesis");
  out.updatedAt = reader.required<std::string>("updatedAt");
  out.priceObservedAt = reader.optional<std::string>("priceObservedAt");
  out.previousClose = reader.optional<double>("previousClose");
  out.splitBaselineAt = reader.optional<std::string>("splitBaselineAt");
  out.appliedSplitIDs = reader.optional<std::vector<std::string>>("appliedSplitIDs");
}

std::string withheldClassificationWarning(const WithheldClassification &withheld) {
  return withheld.classification.ticker + ": stored SEC classification withheld: " + withheld.message;
}

// Works on a copy, so the state keeps its two lists apart. The result is absent only when
// `classifications` is absent and nothing is withheld; a list that is present but empty stays
// present. With two verified entries and one withheld, the result holds three, the withheld one
// last.
std::optional<std::vector<HoldingClassification>> storedClassifications(const NativePortfolioState &state) {
  std::optional<std::vector<HoldingClassification>> classifications = state.classifications;
  if (!state.withheldClassifications.empty()) {
    // With no verified list there is nothing to append to, and push_back through an empty optional
    // would be undefined behavior.
    if (!classifications)
      classifications.emplace();
    // Only the classification is carried over. The message stays in memory, so the reason for
    // withholding is not saved and must be established anew on the next load.
    for (const auto &withheld : state.withheldClassifications)
      classifications->push_back(withheld.classification);
  }
  return classifications;
}

Json toJson(const NativePortfolioState &state) {
  // Writing `state.classifications` directly would drop the withheld entries from the file at the
  // next save.
  const auto classifications = storedClassifications(state);
  return JsonObjectWriter()
      .field("version", state.version)
      .field("cash", state.cash)
      .field("positions", state.positions)
      .field("connectors", state.connectors)
      .field("orders", state.orders)
      .field("importedRunIDs", state.importedRunIDs)
      .field("distributions", state.distributions)
      .field("equityObservations", state.equityObservations)
      .field("classifications", classifications)
      .field("riskRules", state.riskRules)
      .field("riskHits", state.riskHits)
      .field("reconciledDividends", state.reconciledDividends)
      .field("profile", state.profile)
      .done();
}

void fromJson(const JsonReader &reader, NativePortfolioState &out) {
  out.version = reader.required<std::int64_t>("version");
  out.cash = reader.required<double>("cash");
  out.positions = reader.required<std::vector<NativePortfolioState::Position>>("positions");
  out.connectors = reader.required<std::vector<TradingConnector>>("connectors");
  out.orders = reader.required<std::vector<ExecutionOrder>>("orders");
  out.importedRunIDs = reader.required<std::vector<std::string>>("importedRunIDs");
  out.distributions = reader.optional<std::vector<PaperDistribution>>("distributions");
  out.equityObservations = reader.optional<std::vector<PaperEquityObservation>>("equityObservations");
  // Takes the list as the file holds it, entries withheld before the last save included; nothing
  // is verified at this point.
  out.classifications = reader.optional<std::vector<HoldingClassification>>("classifications");
  out.riskRules = reader.optional<std::vector<PortfolioRiskRule>>("riskRules");
  out.riskHits = reader.optional<std::vector<PortfolioRiskHit>>("riskHits");
  out.reconciledDividends = reader.optional<std::vector<DividendReconciliation>>("reconciledDividends");
  out.profile = reader.optional<PortfolioProfile>("profile");
  // `out` may be a reused object. Entries left from an earlier document would be appended to this
  // ledger's classifications by the next toJson.
  out.withheldClassifications.clear();
}

} // namespace lv
