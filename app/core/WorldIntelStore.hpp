// Published world-intelligence lists that the research dashboard reads.
#pragma once

#include "app/core/Published.hpp"
#include "core/records/WorldIntelRecords.hpp"

#include <vector>

namespace lv {

// The dashboard shows its empty states while the lists are empty.
class WorldIntelStore final : public ObservableStore {
public:
  using ObservableStore::ObservableStore;

  Published<std::vector<WorldEvent>> worldEvents{*this, {}};
  Published<std::vector<GeoRiskEntry>> geoRiskEntries{*this, {}};
  Published<std::vector<ChokepointStatus>> maritimeChokepoints{*this, {}};
};

} // namespace lv
