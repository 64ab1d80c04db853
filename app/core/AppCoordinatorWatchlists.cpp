// The coordinator's watchlist operations: create, select, update and delete, mirrored into the stores.
#include "app/core/AppCoordinatorWatchlists.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "core/foundation/Text.hpp"
#include "core/workspace/WorkspaceStore.hpp"

#include <algorithm>

namespace lv {

namespace {

// Runs each watchlist change through the workspace on a background task, then copies the result
// into the research store, and from there the draft, the chart and the streamed quotes follow. A
// change that throws leaves its result empty, so the text caught on the way becomes a toast and
// the stores stay untouched. Creating a list, and deleting the selected one, both end in the
// selection step, while an update brings the draft and chart into line itself.
constexpr const char *kNeedsNameAndTickers = "Enter a name and at least one ticker";

// Puts a comma before every ticker but the first: {"A", "B"} gives "A,B", and an empty list gives
// an empty text.
std::string joined(const std::vector<std::string> &tickers) {
  std::string text;
  for (std::size_t i = 0; i < tickers.size(); ++i)
    text += (i == 0 ? "" : ",") + tickers[i];
  return text;
}

// Reads the recommendations at the moment of the call, so a caller supplies only the watchlist
// side; an empty vector leaves the recommendations alone in the context.
void updateMarketContext(AppCoordinator &coordinator, std::vector<std::string> watchlistTickers) {
  std::vector<std::string> recommendationTickers;
  for (const auto &recommendation : coordinator.researchStore.recommendations())
    recommendationTickers.push_back(recommendation.ticker);
  coordinator.chartStore.updateMarketContext(std::move(watchlistTickers), std::move(recommendationTickers));
}

} // namespace

Async<void> createWatchlist(AppCoordinator &coordinator, std::string name, std::vector<std::string> tickers) {
  // The trimmed name is both checked and saved: "  Tech " is stored as "Tech", and a name of
  // blanks alone is refused.
  std::string trimmedName = trimmed(name);
  if (trimmedName.empty() || tickers.empty()) {
    coordinator.showToast(kNeedsNameAndTickers, ToastType::warning);
    co_return;
  }
  std::optional<Watchlist> created;
  std::string failure;
  const auto create = [workspace = coordinator.dependencies().workspace, trimmedName, tickers = std::move(tickers)] {
    return workspace->createWatchlist(trimmedName, tickers);
  };
  try {
    created = co_await coordinator.tasks().background(create);
  } catch (const std::exception &error) {
    failure = std::string("Unable to create watchlist: ") + error.what();
  }
  if (!created) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  // Inserted before the selection below, which reads the list back from the research store by its
  // id.
  coordinator.researchStore.watchlists.modify(
      [&](std::vector<Watchlist> &lists) { lists.insert(lists.begin(), *created); });
  coordinator.showToast("Watchlist \"" + created->name + "\" created", ToastType::success, created->name);
  std::optional<std::string> createdID = created->id;
  co_await selectWatchlist(coordinator, std::move(createdID));
}

Async<void> selectWatchlist(AppCoordinator &coordinator, std::optional<std::string> watchlistID) {
  ResearchStore &research = coordinator.researchStore;
  // Must come before currentWatchlist(), which resolves the selection just written.
  research.selectedWatchlistID.set(std::move(watchlistID));
  const auto current = research.currentWatchlist();
  if (current) {
    // The draft persists itself on this write.
    research.tickersInput.set(joined(current->tickers));
    // An empty list has no front() to chart, so the charted ticker stays while the draft is still
    // emptied.
    if (!current->tickers.empty())
      coordinator.chartStore.selectedChartTicker.set(current->tickers.front());
    coordinator.chartStore.recomputeTickerTape();
  }
  std::vector<std::string> watchlistTickers;
  if (current)
    watchlistTickers = current->tickers;
  updateMarketContext(coordinator, std::move(watchlistTickers));
  co_await refreshChartData(coordinator, ChartRefreshReason::selectionChanged);
  co_await coordinator.persistSettingsState();
  co_await startRealtimeStreamingIfNeeded(coordinator);
}

Async<void> updateCurrentWatchlist(AppCoordinator &coordinator, std::string name, std::vector<std::string> tickers,
                                   std::optional<Watchlist> shown) {
  // A copy taken before the background call, so the update goes to the list selected now even if
  // the selection moves meanwhile.
  const auto selectedID = coordinator.researchStore.selectedWatchlistID();
  if (!selectedID) {
    coordinator.showToast("Select a watchlist before updating it.", ToastType::warning);
    co_return;
  }
  std::string trimmedName = trimmed(name);
  if (trimmedName.empty() || tickers.empty()) {
    coordinator.showToast(kNeedsNameAndTickers, ToastType::warning);
    co_return;
  }
  // The stored list when it is no longer the one the user saw, else the updated one.
  struct Outcome {
    // At most one of the two fields is set; both stay empty when the background call throws.
    std::optional<Watchlist> updated;
    std::optional<Watchlist> changedElsewhere;
  };
  Outcome outcome;
  std::string failure;
  const auto update = [workspace = coordinator.dependencies().workspace, id = *selectedID, trimmedName,
                       tickers = std::move(tickers), shown = std::move(shown)] {
    // The comparison needs a copy of this very list; without one, or with another list's, the
    // update goes straight to the workspace.
    if (shown && shown->id == id) {
      const WorkspaceSnapshot stored = workspace->load();
      const auto found = std::ranges::find(stored.watchlists, id, &Watchlist::id);
      // Ticker order counts as well: {A, B} shown against {B, A} stored is a change. A list absent
      // from the snapshot is no conflict here and is left to updateWatchlist.
      if (found != stored.watchlists.end() && (found->name != shown->name || found->tickers != shown->tickers))
        return Outcome{std::nullopt, *found};
    }
    return Outcome{workspace->updateWatchlist(id, trimmedName, tickers), std::nullopt};
  };
  try {
    outcome = co_await coordinator.tasks().background(update);
  } catch (const std::exception &error) {
    failure = std::string("Unable to update watchlist: ") + error.what();
  }
  // Tested before the failure branch, because a conflict also leaves `updated` empty and would
  // otherwise show a blank error toast.
  if (outcome.changedElsewhere) {
    const Watchlist &stored = *outcome.changedElsewhere;
    coordinator.researchStore.watchlists.modify([&](std::vector<Watchlist> &lists) {
      const auto found = std::ranges::find(lists, stored.id, &Watchlist::id);
      if (found != lists.end())
        *found = stored;
    });
    coordinator.showToast("Watchlist \"" + stored.name +
                              "\" was changed elsewhere, so nothing was updated. Check it and update again.",
                          ToastType::warning);
    co_return;
  }
  std::optional<Watchlist> updated = std::move(outcome.updated);
  if (!updated) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  ResearchStore &research = coordinator.researchStore;
  research.watchlists.modify([&](std::vector<Watchlist> &lists) {
    const auto found = std::ranges::find(lists, updated->id, &Watchlist::id);
    if (found != lists.end())
      *found = *updated;
  });
  research.tickersInput.set(joined(updated->tickers));
  ChartStore &chart = coordinator.chartStore;
  // Copied before the context update, which may move the chart. If B was charted and the edit
  // leaves A charted, the hand-over names B, the list and A.
  const std::string charted = chart.selectedChartTicker();
  updateMarketContext(coordinator, updated->tickers);
  // The chart follows the list, and says so where the user's chart was.
  if (chart.selectedChartTicker() != charted)
    chart.tickerHandOver.set(ChartTickerHandOver{charted, updated->name, chart.selectedChartTicker()});
  co_await coordinator.persistSettingsState();
  // The quotes follow the list's tickers as they now are, as after choosing a list.
  co_await startRealtimeStreamingIfNeeded(coordinator);
}

Async<void> deleteWatchlist(AppCoordinator &coordinator, std::string watchlistID) {
  std::string failure;
  // The removal returns nothing to test, so this flag tells success from a caught exception.
  bool deleted = false;
  const auto remove = [workspace = coordinator.dependencies().workspace, watchlistID] {
    workspace->deleteWatchlist(watchlistID);
  };
  try {
    co_await coordinator.tasks().background(remove);
    deleted = true;
  } catch (const std::exception &error) {
    failure = std::string("Unable to delete watchlist: ") + error.what();
  }
  if (!deleted) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  ResearchStore &research = coordinator.researchStore;
  // Erased before the next choice is made, so front() below cannot return the deleted list.
  research.watchlists.modify([&](std::vector<Watchlist> &lists) {
    std::erase_if(lists, [&](const Watchlist &list) { return list.id == watchlistID; });
  });
  // Read after the removal, so a selection made meanwhile is respected. No selection compares
  // unequal to any id and also stops here.
  if (research.selectedWatchlistID() != watchlistID)
    co_return;
  // With lists a, b, c and b deleted while selected, a is chosen; when none remain, the empty
  // value clears the selection.
  std::optional<std::string> next;
  if (!research.watchlists().empty())
    next = research.watchlists().front().id;
  co_await selectWatchlist(coordinator, std::move(next));
}

} // namespace lv
