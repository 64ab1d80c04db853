// The chart area of the Charts screen: the empty or failed state, the native chart (under the
// fallback banner after a web failure) or the web chart with the follow-live control over it.
#pragma once

#include "app/chartworkspace/ChartViewState.hpp"
#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/chartworkspace/ChartWebRenderer.hpp"
#include "core/charts/CandlestickChartModel.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace lv {

class AppCoordinator;
class CandlestickChartView;
class DegradedBanner;
class PremiumButton;

// The "following" badge, or the "Return to present" button (End key) once the web chart has been
// scrolled into history.
class ChartFollowLiveControl : public QWidget {
  Q_OBJECT
public:
  ChartFollowLiveControl(std::function<void()> returnToPresent, QWidget *parent = nullptr);
  void show(bool following, bool replay);
  QWidget *badge() const { return badge_; }
  PremiumButton *returnButton() const { return return_; }

private:
  QWidget *badge_;
  class QLabel *badgeText_;
  PremiumButton *return_;
};

// The native chart lives as long as its state: a new one on each entry into the native state. The web
// renderer outlives its state: made on the first entry into the web state, or hidden beforehand
// while the empty state waits for candles and the interactive renderer is chosen, it stays (hidden
// outside the web state) until the native state retires it, after a web failure or the choice of
// the native renderer; the next web state then makes a new one.
class ChartCanvas : public QWidget {
  Q_OBJECT
public:
  // `stateChanged` is called after the canvas wrote the screen's state (click, edit, failure, Retry).
  // `webRefusal` is the fallback banner's reason when no web renderer is made (no factory, or one that
  // makes none).
  ChartCanvas(AppCoordinator &coordinator, ChartViewState &state, ChartWebRendererFactory webFactory,
              std::function<void()> stateChanged, QWidget *parent = nullptr,
              std::optional<std::string> webRefusal = std::nullopt);
  ~ChartCanvas() override;

  void refresh();
  ChartCanvasState state() const { return shown_; }

  // The web path's handlers, as the renderer calls them.
  void handleChartClick(const ChartAnchor &anchor);
  void handleDrawingEdit(const ChartDrawing &drawing);

  // Null outside their states; the web renderer also in the empty state, hidden.
  CandlestickChartView *nativeChart() const { return native_; }
  ChartWebRenderer *webRenderer() const { return web_.get(); }
  DegradedBanner *banner() const { return banner_; }
  ChartFollowLiveControl *followLiveControl() const { return followLive_; }
  // What the native renderer was last handed, and how many times.
  const CandlestickChartInputs &nativeInputs() const { return nativeInputs_; }
  int nativeInputUpdates() const { return nativeInputUpdates_; }
  const ChartStudyMemo &studyMemo() const { return studyMemo_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void enter(ChartCanvasState state);
  // Puts the web chart (made now if need be) on the web page, or notes why the native one stands in.
  void attachWeb();
  // The web chart's engine started on an idle turn of its own, or at once when the canvas is shown first.
  void startWebOnIdleTurn();
  void startPendingWeb();
  void clear();
  void makeWeb();
  void prepareWeb();
  void retireWeb();
  void refreshEmpty();
  void refreshNative();
  void refreshWeb();
  void setBanner(std::optional<ChartEmptyContent> content, bool retryLoads);
  CandlestickChartInputs nativeInputsNow() const;
  // The height of the chart the candles will show in: the web chart's, or the native chart's plot.
  int reservedChartHeight() const;

  AppCoordinator &coordinator_;
  ChartViewState &viewState_;
  ChartWebRendererFactory webFactory_;
  std::optional<std::string> webRefusal_;
  std::function<void()> stateChanged_;
  QVBoxLayout *stack_;
  ChartCanvasState shown_ = ChartCanvasState::empty;
  bool entered_ = false;
  QWidget *page_ = nullptr;
  DegradedBanner *banner_ = nullptr;
  std::optional<ChartEmptyContent> bannerContent_;
  CandlestickChartView *native_ = nullptr;
  CandlestickChartInputs nativeInputs_;
  int nativeInputUpdates_ = 0;
  std::unique_ptr<ChartWebRenderer> web_;
  ChartFollowLiveControl *followLive_ = nullptr;
  std::optional<ChartWebInputs> webInputs_;
  // The web state entered out of sight, its engine not started yet; the generation drops a start
  // meant for a page since left.
  bool webPending_ = false;
  std::uint64_t webPendingGeneration_ = 0;
  ChartStudyMemo studyMemo_;
};

} // namespace lv
