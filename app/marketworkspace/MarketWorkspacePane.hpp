// One chart pane of a market workspace window: its controls, drawing toolbar, status lines, bar replay
// strip and chart, over a chart store and market data client of its own.
#pragma once

#include "app/marketworkspace/MarketWorkspaceServices.hpp"
#include "core/charts/ChartStudyResult.hpp"
#include "core/workspace/MarketPaneConfiguration.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace lv {

class CancelToken;
class ChartDrawingToolbar;
class ChartStore;
class NativeMarketDataService;
class TimerSource;

// The pane's record inside the window's workspace: read afresh each time, written whole.
struct MarketPaneBinding {
  std::function<MarketPaneConfiguration()> get;
  std::function<void(MarketPaneConfiguration)> set;
};

// Who changed the pane's drawings: the user in this pane (toolbar, chart click, chart edit), or the
// window writing the record (synchronising, loading, importing).
enum class PaneDrawingChange { user, window };

struct MarketPaneCallbacks {
  std::function<void(const ChartSyncEvent &)> onEvent;
  // The ticker the user submitted, after it was stored.
  std::function<void(const std::string &)> onSymbol;
  // The interval changed, whoever changed it; an equal value reports nothing.
  std::function<void(const std::string &)> onInterval;
  // The drawings changed (old list, new list); an equal list reports nothing.
  std::function<void(const std::vector<ChartDrawing> &, const std::vector<ChartDrawing> &, PaneDrawingChange)>
      onDrawingsChange;
};

// Loads while shown: on first showing and whenever the ticker or interval changes, cancelling the
// load before. A load's replies are dropped once it is cancelled or a newer load started. The replay
// tick runs every second on the services' timers while the pane is shown.
class MarketWorkspacePane final : public QWidget {
  Q_OBJECT

public:
  MarketWorkspacePane(MarketPaneBinding binding, MarketPaneCallbacks callbacks, const MarketWorkspaceServices &services,
                      QWidget *parent = nullptr);
  ~MarketWorkspacePane() override;

  // The window wrote the record: reloads on a new ticker or interval, reports a new interval and new
  // drawings (as the window's), and shows the rest.
  void configurationChanged();
  // The window's current sync event; one whose source is this pane never reaches the chart.
  void setEvent(const std::optional<ChartSyncEvent> &event);
  void setDense(bool dense);
  // The least height at `width` at which every control shows whole above a chart of its least
  // height; it grows when the drawing tools open or the controls wrap onto more lines.
  int leastHeight(int width) const;

  ChartStore &store() { return *store_; }
  const std::optional<std::string> &error() const { return error_; }
  const std::vector<ChartStudySeries> &studySeries() const { return series_; }
  const std::vector<std::string> &studyMessages() const { return studyMessages_; }
  const std::vector<ChartDrawing> &visibleDrawings() const { return visibleDrawings_; }
  MarketPaneChart &chart() { return *chart_; }
  ChartDrawingToolbar *drawingToolbar() const { return toolbar_; }
  int presentRequests() const { return present_; }
  bool isFollowingLive() const { return following_; }

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QWidget *buildHeader();
  QWidget *buildReplayStrip();
  // Writes the record through the binding, then reports as a change made by `origin`.
  void edit(const std::function<void(MarketPaneConfiguration &)> &change, PaneDrawingChange origin);
  void observe(PaneDrawingChange origin);
  void submitTicker();
  void chartClicked(const ChartAnchor &anchor);
  void drawingEdited(const ChartDrawing &drawing);
  void openStudies();
  void setError(std::optional<std::string> error);

  void load();
  void requestBenchmark(std::uint64_t generation);
  // Fetches off the GUI thread; `deliver` runs on it later, unless the pane is gone by then.
  void fetch(std::string ticker, std::string interval, std::function<void(std::optional<MarketCandlesResponse>,
                                                                          std::optional<std::string>)> deliver);
  bool isCurrent(std::uint64_t generation) const;
  void cancelLoad();
  void scheduleReplayTick(std::uint64_t generation);
  TimerSource &timers();

  // Recomputes what depends on the store and the record, each only when its inputs changed.
  void render();
  void recomputeStudies();
  void recomputeDrawings();
  void renderReplayStrip();

  MarketPaneBinding binding_;
  MarketPaneCallbacks callbacks_;
  MarketWorkspaceServices services_;
  std::unique_ptr<ChartStore> store_;
  std::shared_ptr<NativeMarketDataService> market_;
  std::unique_ptr<TimerSource> ownTimers_;
  std::unique_ptr<MarketPaneChart> chart_;

  MarketPaneConfiguration seen_; // the record as last shown
  std::optional<ChartSyncEvent> event_;
  bool dense_ = false;
  std::optional<std::string> error_;
  bool following_ = true;
  int present_ = 0;
  std::optional<ChartDrawingKind> drawingTool_;
  std::optional<ChartAnchor> drawingDraft_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<CancelToken> loadToken_;
  std::uint64_t tickGeneration_ = 0;
  bool appeared_ = false;

  // Inputs of the derived values as last computed.
  std::vector<ChartStudyConfig> studiesInput_;
  std::vector<MarketCandle> candlesInput_;
  std::vector<MarketCandle> comparisonInput_;
  std::vector<ChartStudySeries> series_;
  std::vector<std::string> studyMessages_;
  std::optional<std::string> drawingsCursor_;
  std::vector<ChartDrawing> drawingsInput_;
  std::string drawingsTicker_;
  std::vector<ChartDrawing> visibleDrawings_;

  QLineEdit *tickerField_ = nullptr;
  QComboBox *intervalPicker_ = nullptr;
  QComboBox *presentationPicker_ = nullptr;
  QComboBox *scalePicker_ = nullptr;
  QPushButton *studiesButton_ = nullptr;
  QPushButton *presentButton_ = nullptr;
  QToolButton *drawingsToggle_ = nullptr;
  ChartDrawingToolbar *toolbar_ = nullptr;
  QLabel *errorLine_ = nullptr;
  QWidget *replayStrip_ = nullptr;
  QPushButton *playButton_ = nullptr;
  QPushButton *stepButton_ = nullptr;
  QSlider *replaySlider_ = nullptr;
  QLabel *replayDate_ = nullptr;
  QPushButton *liveButton_ = nullptr;
  QVBoxLayout *studyLines_ = nullptr;
  QLabel *statusLine_ = nullptr;
};

} // namespace lv
