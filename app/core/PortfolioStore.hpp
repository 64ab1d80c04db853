// Published paper-portfolio state: the valued snapshot, the public track record, orders and the manual-order form.
#pragma once

#include "app/core/Published.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/records/OrderRecords.hpp"
#include "core/records/PortfolioRecords.hpp"
#include "core/records/TrackRecord.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

// Holds state only; the portfolio operations of the coordinator write it.
class PortfolioStore final : public ObservableStore {
public:
  using ObservableStore::ObservableStore;

  // The not-loaded placeholder until the paper portfolio loads.
  Published<PortfolioSnapshot> portfolio{*this, PortfolioSnapshot::notLoaded()};
  Published<PublicTrackRecord> publicTrackRecord{*this, PublicTrackRecord::empty()};
  Published<DiagnosticStatus> publicTrackRecordStatus{*this,
                                                      {DiagnosticSeverity::info, "Public track record not refreshed"}};
  Published<std::vector<ExecutionOrder>> orders{*this, {}};
  Published<std::string> manualOrderTicker{*this, "AAPL"};
  Published<std::string> manualOrderAction{*this, "buy"};
  Published<std::string> manualOrderQuantity{*this, "10"};
  Published<bool> isPlacingManualOrder{*this, false};
  // Why the last paper order the user submitted was refused or failed, whole; cleared by the next one.
  Published<std::optional<std::string>> manualOrderFailure{*this, std::nullopt};
  // Why the last portfolio the user asked to create was refused, whole; cleared once one is created.
  Published<std::optional<std::string>> setupFailure{*this, std::nullopt};
};

} // namespace lv
