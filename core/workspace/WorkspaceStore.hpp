// The workspace file as the app reads and writes it: one snapshot of watchlists, presets and selections.
#pragma once

#include "core/settings/Watchlist.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"
#include "core/workspace/WorkspaceSnapshot.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Implementations are called from worker threads, possibly from two at once, and run one call at a
// time. Every failure is an exception whose what() is the sentence the user sees.
class WorkspaceStore {
public:
  virtual ~WorkspaceStore() = default;
  // The whole workspace; creates it on first use.
  virtual WorkspaceSnapshot load() = 0;
  // Replaces both selections and writes the workspace.
  virtual void updateSelections(std::optional<std::string> watchlistID, std::optional<std::string> strategyID) = 0;
  // The watchlist and preset operations; each normalises its input and returns what it stored. A store
  // that only holds a fixed snapshot keeps these defaults, which refuse with "This workspace is read-only.".
  virtual Watchlist createWatchlist(std::string_view name, const std::vector<std::string> &tickers) {
    refuseChange();
  }
  virtual Watchlist updateWatchlist(std::string_view id, std::string_view name,
                                    const std::vector<std::string> &tickers) {
    refuseChange();
  }
  virtual void deleteWatchlist(std::string_view id) { refuseChange(); }
  // Adds a strategy preset at the front and selects it.
  virtual StrategyPreset saveStrategy(std::string_view name, std::string_view script, std::string_view description) {
    refuseChange();
  }
  // A one-time note for the user (a legacy import that failed and was skipped), given once; else nothing.
  virtual std::optional<std::string> takeLegacyImportFailure() { return std::nullopt; }

private:
  [[noreturn]] static void refuseChange() { throw std::runtime_error("This workspace is read-only."); }
};

} // namespace lv
