// The persisted paper ledger document: cash, positions, orders and the evidence kept with them.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"
#include "core/records/OrderRecords.hpp"
#include "core/records/PortfolioRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// A stored classification that did not verify when its ledger was loaded, with the reason.
struct WithheldClassification {
  HoldingClassification classification;
  std::string message;

  bool operator==(const WithheldClassification &) const = default;
};

struct NativePortfolioState {
  // One virtual position.
  struct Position {
    std::string ticker;
    double quantity = 0;     // shares held
    double averageCost = 0;  // USD per share
    double currentPrice = 0; // last observed USD price
    std::string thesis;
    std::string updatedAt;
    std::optional<std::string> priceObservedAt; // read with SelectionDates::parse
    std::optional<double> previousClose;
    std::optional<std::string> splitBaselineAt;
    std::optional<std::vector<std::string>> appliedSplitIDs;

    bool operator==(const Position &) const = default;
  };

  std::int64_t version = 1;
  double cash = 0;
  std::vector<Position> positions;
  std::vector<TradingConnector> connectors;
  std::vector<ExecutionOrder> orders; // newest first
  std::vector<std::string> importedRunIDs;
  // Absent lists mean none; they are written only when present.
  std::optional<std::vector<PaperDistribution>> distributions;
  std::optional<std::vector<PaperEquityObservation>> equityObservations;
  std::optional<std::vector<HoldingClassification>> classifications;
  std::optional<std::vector<PortfolioRiskRule>> riskRules;
  std::optional<std::vector<PortfolioRiskHit>> riskHits; // oldest first
  std::optional<std::vector<DividendReconciliation>> reconciledDividends;
  std::optional<PortfolioProfile> profile; // absent for a ledger never set up
  // Kept out of `classifications` (so exposures and rules never read them) yet written back to
  // the file with them, after the verified ones. Never read from JSON: the load fills it.
  std::vector<WithheldClassification> withheldClassifications;

  bool operator==(const NativePortfolioState &) const = default;
};

// "<ticker>: stored SEC classification withheld: <reason>", the snapshot's warning for it.
std::string withheldClassificationWarning(const WithheldClassification &withheld);

// What the file holds under "classifications": the verified ones, then the withheld ones.
std::optional<std::vector<HoldingClassification>> storedClassifications(const NativePortfolioState &state);

Json toJson(const NativePortfolioState::Position &position);
void fromJson(const JsonReader &reader, NativePortfolioState::Position &out);
// A malformed element of any list fails the whole document.
Json toJson(const NativePortfolioState &state);
void fromJson(const JsonReader &reader, NativePortfolioState &out);

} // namespace lv
