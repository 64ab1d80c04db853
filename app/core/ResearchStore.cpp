// Published state of the research screens: the draft, runs, strategies, backtests, alerts, feeds and statuses.
#include "app/core/ResearchStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/strategy/StrategyTemplates.hpp"

#include <algorithm>
#include <unordered_set>

namespace lv {

// Holds the state the research screens show and keeps its draft part in step with user defaults.
// Construction restores the draft, then lays the stored analysts and script over it through their
// fields; persistDraftNow gathers the fields again and writes them back. A workspace snapshot
// replaces the lists and selections first, because the script and tickers are then looked up
// through them. The remaining methods work out their results on each call from the published
// fields, the clock or their arguments.
ResearchStore::ResearchStore(UserDefaults &defaults, const WallClock &clock, QObject *parent)
    : ObservableStore(parent), defaults_(defaults), clock_(clock),
      restored_(restoreResearchDraft(defaults, formatDayInZone(clock.now()))),
      strategyTemplates(bundledStrategyTemplates()) {
  retireStoredOllamaRuntime(defaults_);
  // Both are read before either is taken: taking one goes through its field and writes the whole
  // draft, which would otherwise replace a stored script with the starter before it is read.
  auto analysts = storedDraftAnalysts(defaults_);
  auto script = storedDraftScript(defaults_);
  if (analysts)
    selectedAnalysts.set(std::move(*analysts));
  if (script)
    strategyScript.set(std::move(*script));
}

// Reads the live fields, not the restored draft. A draft field left out of this copy would be
// saved with its ResearchDraft initial value, over what the user had entered.
void ResearchStore::persistDraftNow() {
  ResearchDraft draft;
  draft.tickersInput = tickersInput();
  draft.startDate = startDate();
  draft.endDate = endDate();
  draft.llmRuntime = llmRuntime();
  draft.benchmarkMode = benchmarkMode();
  draft.useLightpanda = useLightpanda();
  draft.paperTrade = paperTrade();
  draft.selectedAnalysts = selectedAnalysts();
  draft.strategyScript = strategyScript();
  draft.backtestAllocationInput = backtestAllocationInput();
  draft.backtestRebalanceFrequency = backtestRebalanceFrequency();
  writeResearchDraft(defaults_, draft);
  // Told only when it changes: the composer's refresh runs on every announced write.
  if (auto notice = draftScriptNotKeptText(strategyScript().size()); notice != draftScriptNotice())
    draftScriptNotice.set(std::move(notice));
}

void ResearchStore::applyNativeWorkspace(const WorkspaceSnapshot &snapshot) {
  watchlists.set(snapshot.watchlists);
  strategies.set(snapshot.strategies);
  // The snapshot's own selection wins, then the first list, then none. The ID is not checked
  // against the lists: an unmatched one makes currentWatchlist return nullopt, and the tickers
  // stay as they were.
  if (snapshot.selectedWatchlistID)
    selectedWatchlistID.set(snapshot.selectedWatchlistID);
  else if (!snapshot.watchlists.empty())
    selectedWatchlistID.set(snapshot.watchlists.front().id);
  else
    selectedWatchlistID.set(std::nullopt);
  // Unlike the watchlist, an absent strategy selection does not fall back on the first entry; the
  // script then stays unchanged.
  selectedStrategyID.set(snapshot.selectedStrategyID);
  if (const auto preset = currentStrategy())
    strategyScript.set(preset->script);
  if (const auto list = currentWatchlist()) {
    // Joined in a local text so that the field is written, and announced, once. AAPL and MSFT give
    // "AAPL,MSFT"; a selected list without tickers sets the input to empty text.
    std::string joined;
    for (const auto &ticker : list->tickers) {
      if (!joined.empty())
        joined += ',';
      joined += ticker;
    }
    tickersInput.set(joined);
  }
}

std::optional<Watchlist> ResearchStore::currentWatchlist() const {
  const auto &selected = selectedWatchlistID();
  if (!selected)
    return std::nullopt;
  const auto &lists = watchlists();
  const auto found = std::find_if(lists.begin(), lists.end(), [&](const Watchlist &list) { return list.id == *selected; });
  if (found == lists.end())
    return std::nullopt;
  return *found;
}

// No selection and an ID that matches no preset both give nullopt. The result is a copy, so it
// outlives a later replacement of the list.
std::optional<StrategyPreset> ResearchStore::currentStrategy() const {
  const auto &selected = selectedStrategyID();
  if (!selected)
    return std::nullopt;
  const auto &presets = strategies();
  const auto found =
      std::find_if(presets.begin(), presets.end(), [&](const StrategyPreset &preset) { return preset.id == *selected; });
  if (found == presets.end())
    return std::nullopt;
  return *found;
}

std::vector<RunSummary> ResearchStore::latestRunsForComparison() const {
  const auto &all = runs();
  // Capped by the list's size so the end iterator stays in range: 5 runs give 5, 40 give the first
  // 12. Nothing is sorted here, so the order of the published list decides which runs count as
  // latest.
  const std::size_t count = std::min<std::size_t>(all.size(), 12);
  return std::vector<RunSummary>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
}

std::vector<std::string> ResearchStore::resolvedTickers() const {
  std::vector<std::string> pieces;
  // Drops only pieces that are wholly empty; blank ones go in the normalizing step. An input of
  // "aapl,, msft,AAPL" ends as AAPL, MSFT.
  for (auto &piece : splitText(tickersInput(), ','))
    if (!piece.empty())
      pieces.push_back(std::move(piece));
  return normalizedUniqueTickers(pieces);
}

void ResearchStore::refreshEndDateIfStale() {
  const Date now = clock_.now();
  const std::string todayText = formatDayInZone(now);
  if (endDate() == todayText)
    return;
  // Only an end date equal to yesterday's moves on to today; any other date stays as entered. Both
  // comparisons use the one clock reading, so midnight passing in between cannot mix two days.
  if (endDate() == formatDayInZone(addCalendarDays(now, -1)))
    endDate.set(todayText);
}

std::vector<std::string> ResearchStore::normalizedUniqueTickers(const std::vector<std::string> &tickers) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  for (const auto &text : tickers) {
    std::string ticker = upperCased(trimmed(text));
    // insert reports false for a ticker already seen, so the first occurrence fixes the order. The
    // set keeps its own copy, which leaves the local one free to be moved.
    if (ticker.empty() || !seen.insert(ticker).second)
      continue;
    kept.push_back(std::move(ticker));
  }
  return kept;
}

std::vector<AgentModelOverride> ResearchStore::defaultAgentOverrides() {
  const std::string model = "mlx-community/Llama-3.2-3B-Instruct-4bit";
  return {{"filings", model, "Native MLX"}, {"critic", model, "Native MLX"}};
}

} // namespace lv
