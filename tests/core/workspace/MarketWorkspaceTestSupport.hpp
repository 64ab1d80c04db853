// Valid drawings, studies and workspaces for the market workspace tests.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/workspace/MarketWorkspaceConfiguration.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv::testing {

// Builds records from their types' own defaults and overwrites only what the tests need to know or
// vary. Panes come from makeNew() with a fixed id in place of the generated one, and
// sampleWorkspace() assembles such panes in ticker order. Callers get independent values and may
// break them freely.
inline ChartDrawing sampleDrawing(std::string id, std::optional<ChartDrawingSyncScope> scope = std::nullopt,
                                  std::optional<std::string> symbol = std::nullopt) {
  ChartDrawing drawing;
  drawing.id = std::move(id);
  drawing.kind = ChartDrawingKind::trendline;
  drawing.start = ChartAnchor{"2024-01-02", 100};
  drawing.end = ChartAnchor{"2024-02-01", 120};
  drawing.color = "#FF8800";
  drawing.syncScope = scope;
  drawing.symbol = std::move(symbol);
  return drawing;
}

// Everything but the id keeps the default of the type.
inline ChartStudyConfig sampleStudy(std::string id) {
  ChartStudyConfig study;
  study.id = std::move(id);
  return study;
}

inline MarketPaneConfiguration samplePane(std::string id, std::string ticker) {
  MarketPaneConfiguration pane = MarketPaneConfiguration::makeNew();
  pane.id = std::move(id);
  pane.ticker = std::move(ticker);
  return pane;
}

// A workspace of one pane per ticker, ids "P1", "P2", … and columns chosen to fit.
inline MarketWorkspaceConfiguration sampleWorkspace(const std::vector<std::string> &tickers) {
  MarketWorkspaceConfiguration workspace = MarketWorkspaceConfiguration::makeNew();
  workspace.id = "W-" + std::to_string(tickers.size());
  // Six tickers give 3 columns, four give 2, and other counts give 1. The number of tickers is not
  // checked here.
  workspace.columns = tickers.size() == 6 ? 3 : (tickers.size() == 4 ? 2 : 1);
  // makeNew() already holds one default pane, which would otherwise come before the requested
  // ones.
  workspace.panes.clear();
  for (std::size_t i = 0; i < tickers.size(); ++i)
    workspace.panes.push_back(samplePane("P" + std::to_string(i + 1), tickers[i]));
  return workspace;
}

} // namespace lv::testing
