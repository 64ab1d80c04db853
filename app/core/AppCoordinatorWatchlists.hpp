// The coordinator's watchlist operations: create, select, update and delete, mirrored into the stores.
#pragma once

#include "app/core/Async.hpp"
#include "core/settings/Watchlist.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

class AppCoordinator;

// Each changes the research store only after the workspace has written the change, and ends every
// refusal or failure in one toast; none throws.

// A blank name or no tickers is refused before the workspace is asked. The new list goes to the
// front, a success toast names it, and it becomes the selection (selectWatchlist).
Async<void> createWatchlist(AppCoordinator &coordinator, std::string name, std::vector<std::string> tickers);

// Selects the list (or none); a known list fills the draft's tickers and moves the chart to its first
// ticker. Then the chart's market context, the chart data, the stored selections and quote polling follow.
Async<void> selectWatchlist(AppCoordinator &coordinator, std::optional<std::string> watchlistID);

// Rewrites the selected list in place: the draft's tickers and the market context follow, the chart's
// ticker stays unless the edit took it out of the context; then the context's first is charted and the
// chart store's tickerHandOver says which left for which. Refused without a selection (checked first), a
// blank name or no tickers. With `shown` (the list as the editor's user last saw it), a list that another
// writer changed since is not written over: the stored list replaces the app's copy and a warning asks for
// another look.
Async<void> updateCurrentWatchlist(AppCoordinator &coordinator, std::string name, std::vector<std::string> tickers,
                                   std::optional<Watchlist> shown = std::nullopt);

// Removes the list; when it was selected, the first remaining list (or none) is selected.
Async<void> deleteWatchlist(AppCoordinator &coordinator, std::string watchlistID);

} // namespace lv
