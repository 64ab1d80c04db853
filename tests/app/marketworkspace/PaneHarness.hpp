// One pane over a local record, recording what it reports.
#pragma once

#include "app/core/ChartStore.hpp"
#include "app/marketworkspace/MarketWorkspacePane.hpp"
#include "tests/app/marketworkspace/WorkspaceRig.hpp"

#include <QAbstractButton>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

namespace lv::testing {

// With the defaults the line runs from 200 on 2025-03-03 to 220 on 2025-04-01, and both the sync
// scope and the symbol stay unset.
inline ChartDrawing sampleDrawing(std::string id, std::optional<ChartDrawingSyncScope> scope = std::nullopt,
                                  std::optional<std::string> symbol = std::nullopt,
                                  std::string start = "2025-03-03", std::string end = "2025-04-01") {
  ChartDrawing drawing;
  drawing.id = std::move(id);
  drawing.kind = ChartDrawingKind::trendline;
  drawing.start = ChartAnchor{std::move(start), 200};
  drawing.end = ChartAnchor{std::move(end), 220};
  drawing.color = "#FF8800";
  drawing.syncScope = scope;
  drawing.symbol = std::move(symbol);
  return drawing;
}

// Searches the whole subtree by object name and returns null when no widget of type W has it, so a
// misspelt name shows up only at the caller.
template <class W = QWidget> W *child(const QWidget *root, const char *name) {
  return root->findChild<W *>(QString::fromLatin1(name));
}

// Matches the accessible name or the visible text exactly. If several buttons match, the first
// that findChildren lists wins.
inline QAbstractButton *buttonNamed(const QWidget *root, const QString &accessibleName) {
  for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
    if (button->accessibleName() == accessibleName || button->text() == accessibleName)
      return button;
  return nullptr;
}

// Holds copies of both lists, so a report stays as it was when later changes follow.
struct DrawingReport {
  std::vector<ChartDrawing> previous;
  std::vector<ChartDrawing> updated;
  PaneDrawingChange origin;
};

// Stands in for the window: it owns the record and logs the callbacks. These capture this, so the
// harness must stay where it was built. The pane is declared last and so destroyed first, while
// the record and logs it can reach still exist.
struct PaneHarness {
  MarketPaneConfiguration config = MarketPaneConfiguration::makeNew();
  std::vector<std::string> intervals;
  std::vector<std::string> symbols;
  std::vector<DrawingReport> drawings;
  std::vector<ChartSyncEvent> events;
  std::unique_ptr<MarketWorkspacePane> pane;

  explicit PaneHarness(WorkspaceRig &rig, bool show = true,
                       const std::function<void(MarketPaneConfiguration &)> &setUp = {}) {
    // Runs before the pane is built, so the pane never sees the record without these changes.
    if (setUp)
      setUp(config);
    MarketPaneCallbacks callbacks;
    callbacks.onInterval = [this](const std::string &interval) { intervals.push_back(interval); };
    callbacks.onSymbol = [this](const std::string &ticker) { symbols.push_back(ticker); };
    callbacks.onDrawingsChange = [this](const std::vector<ChartDrawing> &previous, const std::vector<ChartDrawing> &updated,
                                        PaneDrawingChange origin) { drawings.push_back({previous, updated, origin}); };
    callbacks.onEvent = [this](const ChartSyncEvent &event) { events.push_back(event); };
    pane = std::make_unique<MarketWorkspacePane>(
        MarketPaneBinding{[this] { return config; }, [this](MarketPaneConfiguration value) { config = std::move(value); }},
        std::move(callbacks), rig.services());
    pane->resize(700, 520);
    if (show)
      pane->show();
  }

  ChartStore &store() { return pane->store(); }
  // The cast is unchecked: call this only when the rig gave the pane a scripted chart.
  ScriptedPaneChart &chart() { return static_cast<ScriptedPaneChart &>(pane->chart()); }
  // The window writes the record.
  void write(const std::function<void(MarketPaneConfiguration &)> &change) {
    // The record changes first, so the pane finds the new values when told to look.
    change(config);
    pane->configurationChanged();
  }
  void submitTicker(const QString &text) { submit(*pane, text); }
  // Types the ticker into a pane's field and presses Return.
  static void submit(MarketWorkspacePane &pane, const QString &text) {
    auto *field = child<QLineEdit>(&pane, "pane_ticker");
    field->setText(text);
    // setText does not emit returnPressed, so the signal is raised by hand.
    emit field->returnPressed();
  }
  // An error also ends the wait with true, so true alone does not mean there are candles.
  bool loaded() { return waitFor([&] { return !store().comparisonCandles().empty() || pane->error().has_value(); }); }
};

} // namespace lv::testing
