// The tools column of the Charts screen: indicator chips, drawing levels, the trend and Fibonacci
// tools with their rows, bar replay, the live tape, and the workspace group (markers, comparison
// symbol, named layouts). It keeps no state of its own beyond the screen's two text drafts.
#pragma once

#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"

#include <QWidget>

#include <vector>

class QCheckBox;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class BarReplayPanel;
class ChartDrawingRow;
class ChartLayoutsPanel;
class ChartLevelRow;
class ChartMenuField;
class ChartStatusLine;
class OptionChip;
class PremiumButton;
class PremiumTextField;
struct ChartViewState;
struct MarketCandle;

class ChartToolsPanel final : public QWidget {
  Q_OBJECT
public:
  ChartToolsPanel(AppCoordinator &coordinator, ChartViewState &state, QWidget *parent = nullptr);
  // Updates every item in place; the two text fields keep their text and cursor.
  void refresh();

  // The screen's operations behind the buttons; each reports its outcome as a toast.
  void addLevelFromDraft();
  void addLatestLevels(const MarketCandle &candle);
  void addCloseTrendLine();
  void addRecentFibonacci();

  const std::vector<OptionChip *> &indicatorChips() const { return chips_; }
  PremiumTextField *levelField() const { return levelField_; }
  PremiumButton *latestLevelsButton() const { return latest_; }
  const std::vector<ChartLevelRow *> &levelRows() const { return levelRows_; }
  ChartStatusLine *drawingToolsBanner() const { return drawingTools_; }
  const std::vector<ChartDrawingRow *> &drawingRows() const { return drawingRows_; }
  QWidget *drawingList() const { return drawingList_; }
  BarReplayPanel *replayPanel() const { return replay_; }
  ChartStatusLine *liveTape() const { return liveTape_; }
  QCheckBox *markersSwitch() const { return markers_; }
  ChartMenuField *compareMenu() const { return compare_; }
  ChartStatusLine *compareStatus() const { return compareStatus_; }
  ChartLayoutsPanel *layouts() const { return layouts_; }

private:
  void refreshLevels();
  void refreshDrawings();

  AppCoordinator &coordinator_;
  ChartViewState &state_;
  std::vector<OptionChip *> chips_;
  PremiumTextField *levelField_;
  PremiumButton *latest_;
  QWidget *levelList_;
  QVBoxLayout *levelStack_;
  std::vector<ChartLevelRow *> levelRows_;
  std::vector<double> shownLevels_;
  ChartStatusLine *drawingTools_;
  QWidget *drawingList_;
  QVBoxLayout *drawingStack_;
  std::vector<ChartDrawingRow *> drawingRows_;
  std::vector<ChartTrendLine> shownLines_;
  std::vector<FibonacciRetracement> shownRetracements_;
  bool drawingsBuilt_ = false;
  BarReplayPanel *replay_;
  ChartStatusLine *liveTape_;
  QCheckBox *markers_;
  ChartMenuField *compare_;
  ChartStatusLine *compareStatus_;
  ChartLayoutsPanel *layouts_;
};

} // namespace lv
