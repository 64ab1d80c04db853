// Feeds the desk's read-outs from the stores.
#include "app/research/DeskReadouts.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/research/DeskReadoutStrips.hpp"
#include "app/research/DeskReadoutValues.hpp"
#include "app/research/DeskStatusRail.hpp"
#include "app/research/EvidenceLedgerPanel.hpp"

#include <QWidget>

namespace lv {

// Creates the desk's read-out widgets and feeds them from the stores. refresh() passes store
// records through the value functions and hands each panel its result; the panels decide whether
// anything differs, and their answers are added up. The coordinator is held by reference and must
// outlive this object. Only the evidence counts are cached between refreshes.
DeskReadouts::DeskReadouts(const AppCoordinator &coordinator, QWidget *parent)
    : QObject(parent), coordinator_(coordinator), trust_(makeTrustStrip(parent)), quickView_(makeQuickViewStrip(parent)),
      leadThesis_(new LeadThesisStrip(parent)), ledger_(new EvidenceLedgerPanel(parent)),
      rail_(new StatusRailPanel(coordinator.chartStore, parent)) {}

int DeskReadouts::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::vector<Recommendation> &recommendations = research.recommendations();
  // The stored mark is one above the write count, so its initial 0 cannot match even a store with
  // no writes. Counts made at 4 writes store 5 and are reused until a fifth write makes the
  // comparison 6.
  if (countedWrites_ != research.recommendations.writes() + 1) {
    counts_ = deskEvidenceCounts(recommendations);
    countedWrites_ = research.recommendations.writes() + 1;
  }
  const DeskEvidenceCounts &counts = counts_;
  const std::optional<Watchlist> watchlist = research.currentWatchlist();
  const WorldIntelStore &world = coordinator_.worldIntelStore;

  int changed = 0;
  const std::array<ReadoutTile, 3> chips = trustChips(counts, research.lastBacktest());
  changed += trust_->setTiles({chips.begin(), chips.end()}) ? 1 : 0;
  const std::array<ReadoutTile, 6> tiles =
      quickViewTiles(recommendations.size(), counts, research.priceAlerts(), coordinator_.portfolioStore.portfolio());
  changed += quickView_->setTiles({tiles.begin(), tiles.end()}) ? 1 : 0;
  // A failure reason is passed on only when the phase is "Failed" and no run is going.
  changed += leadThesis_->setThesis(leadThesis(recommendations, watchlist, research.runPhase() == "Failed" && !research.isRunning()
                                                                               ? research.researchRunFailure()
                                                                               : std::nullopt,
                                                    research.isRunning()))
                 ? 1
                 : 0;
  changed += ledger_->setRows(evidenceLedgerRows(recommendations)) ? 1 : 0;
  changed += rail_->snapshot()->setFigures(deskSnapshotFigures(recommendations, world.worldEvents().size(),
                                                                world.geoRiskEntries(), world.maritimeChokepoints()))
                 ? 1
                 : 0;
  // setWatchlist returns nothing, so the change is measured as the rise in the redraw count, which
  // must be read before the call. Redraws caused by chart quotes between refreshes are thereby
  // left out.
  const int watchlistRedraws = rail_->watchlist()->redrawCount();
  rail_->watchlist()->setWatchlist(watchlist);
  changed += rail_->watchlist()->redrawCount() - watchlistRedraws;
  changed += rail_->alerts()->setCards(recentAlertCards(research.alerts())) ? 1 : 0;
  return changed;
}

} // namespace lv
