// The Charts screen: one ticker of the shared chart store with its hero bar, watchlist strip, chart
// column, tools column and lower panels.
#pragma once

#include "app/chartworkspace/ChartViewState.hpp"
#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/chartworkspace/ChartWebRenderer.hpp"
#include "app/core/Async.hpp"
#include "core/charts/ChartRenderer.hpp"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class ChartBarReadout;
class ChartCanvas;
class ChartDrawingToolbar;
class ChartEvidenceStrip;
class ChartHeroBar;
class ChartIndicatorLegend;
class ChartIndicatorPanel;
class ChartToolsPanel;
class ChartTagRow;
class ChartWatchlistStrip;
class DegradedBanner;
class StageSectionTitle;
class TimerSource;

struct ChartViewParts {
  // Makes the web renderer; without one the native chart stands in under the fallback banner.
  ChartWebRendererFactory webRenderer;
  // Why the web renderer cannot run in this process, said in the fallback banner instead of making one.
  std::optional<std::string> webRefusal;
};

// Reads the coordinator's chart store and the research store and re-renders in place on their
// changes. Appearing starts one load (cancelled when the screen goes away) and a one-second replay
// tick on the coordinator's timers; every other action is a coordinator task that outlives it.
class ChartView final : public QWidget {
  Q_OBJECT
public:
  explicit ChartView(AppCoordinator &coordinator, QWidget *parent = nullptr, ChartViewParts parts = {});
  ~ChartView() override;

  const ChartViewState &viewState() const { return state_; }
  // Re-renders after the view state was changed from outside (the toolbar, tests).
  void setViewState(ChartViewState state);

  ChartHeroBar *hero() const { return hero_; }
  ChartWatchlistStrip *watchlistStrip() const { return strip_; }
  ChartCanvas *canvas() const { return canvas_; }
  ChartDrawingToolbar *drawingToolbar() const { return toolbar_; }
  ChartEvidenceStrip *evidenceStrip() const { return evidence_; }
  ChartBarReadout *barReadout() const { return readout_; }
  ChartTagRow *badgeRow() const { return badges_; }
  ChartIndicatorLegend *indicatorLegend() const { return legend_; }
  ChartTagRow *recommendationStrip() const { return recommendations_; }
  ChartToolsPanel *toolsPanel() const { return tools_; }
  ChartIndicatorPanel *rsiPanel() const { return rsiPanel_; }
  ChartIndicatorPanel *macdPanel() const { return macdPanel_; }
  // Over a chart kept after a failed refresh; null while the chart is current.
  DegradedBanner *notCurrentBanner() const { return notCurrent_; }
  const TaskHandle &appearTask() const { return appearTask_; }
  // "<ticker> left <watchlist>; showing <ticker>" while the chart shows the ticker a watchlist edit chose.
  QLabel *tickerHandOverLine() const { return handOver_; }
  // Re-renders everything from the stores now.
  void refresh();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QWidget *buildChartColumn();
  void scheduleReplayTick(std::uint64_t generation);
  void stopLifecycle();
  void stateChanged();
  void refreshNotCurrent();
  TimerSource &timers();

  AppCoordinator &coordinator_;
  ChartViewParts parts_;
  ChartViewState state_;
  std::optional<ChartRenderer> shownRenderer_;
  std::vector<ChartDrawing> toolbarDrawings_;
  TaskHandle appearTask_;
  std::uint64_t tickGeneration_ = 0;
  bool appeared_ = false;
  std::unique_ptr<TimerSource> ownTimers_;

  ChartHeroBar *hero_ = nullptr;
  ChartWatchlistStrip *strip_ = nullptr;
  StageSectionTitle *columnTitle_ = nullptr;
  QLabel *columnStatus_ = nullptr;
  ChartEvidenceStrip *evidence_ = nullptr;
  ChartDrawingToolbar *toolbar_ = nullptr;
  QLabel *drawingsNote_ = nullptr;
  QLabel *handOver_ = nullptr;
  QVBoxLayout *notCurrentSlot_ = nullptr;
  DegradedBanner *notCurrent_ = nullptr;
  std::optional<ChartEmptyContent> notCurrentContent_;
  ChartCanvas *canvas_ = nullptr;
  QWidget *readoutGroup_ = nullptr;
  ChartBarReadout *readout_ = nullptr;
  ChartTagRow *badges_ = nullptr;
  ChartIndicatorLegend *legend_ = nullptr;
  ChartTagRow *recommendations_ = nullptr;
  ChartToolsPanel *tools_ = nullptr;
  ChartIndicatorPanel *rsiPanel_ = nullptr;
  ChartIndicatorPanel *macdPanel_ = nullptr;
};

} // namespace lv
