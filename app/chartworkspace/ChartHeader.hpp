// The first two sections of the Charts screen: the hero bar with the four chart choices, the status
// line and refresh, and the watchlist strip of live quote tiles.
#pragma once

#include "app/core/Async.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace lv {

class AppCoordinator;
class ChartMenuField;
class PremiumButton;
class SlidingTabBar;

// Ends replay, selects the interval and loads the chart for it; the tape and quote polling stay.
Async<void> selectChartInterval(AppCoordinator &coordinator, std::string interval);

// Every choice starts its own coordinator task, which runs on when the screen is gone.
class ChartHeroBar : public QWidget {
  Q_OBJECT
public:
  explicit ChartHeroBar(AppCoordinator &coordinator, QWidget *parent = nullptr);

  // Shows the chart store's current state; changes only what differs.
  void refresh();

  ChartMenuField *tickerMenu() const { return tickerMenu_; }
  ChartMenuField *intervalMenu() const { return intervalMenu_; }
  QComboBox *presentationPicker() const { return presentation_; }
  SlidingTabBar *rendererPicker() const { return renderer_; }
  QLabel *statusLine() const { return status_; }
  PremiumButton *refreshButton() const { return refresh_; }

private:
  AppCoordinator &coordinator_;
  QLabel *title_;
  ChartMenuField *tickerMenu_;
  ChartMenuField *intervalMenu_;
  QComboBox *presentation_;
  SlidingTabBar *renderer_;
  QLabel *status_;
  PremiumButton *refresh_;
};

// One quote of the tape; pressing it charts the ticker.
class ChartWatchlistTile : public QAbstractButton {
  Q_OBJECT
public:
  ChartWatchlistTile(const StreamQuote &quote, bool highlighted, QWidget *parent = nullptr);
  const StreamQuote &quote() const { return quote_; }
  bool isHighlighted() const { return highlighted_; }
  QLabel *changeLine() const { return change_; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  StreamQuote quote_;
  bool highlighted_;
  QLabel *change_;
};

class ChartWatchlistStrip : public QWidget {
  Q_OBJECT
public:
  explicit ChartWatchlistStrip(AppCoordinator &coordinator, QWidget *parent = nullptr);

  // Rebuilds the tiles only when the tape, the highlighted ticker or the streaming switch changed. While
  // streaming is on the strip keeps a tile's height even before the first quote.
  void refresh();
  const std::vector<ChartWatchlistTile *> &tiles() const { return tiles_; }
  QScrollArea *scrollArea() const { return scroll_; }

private:
  AppCoordinator &coordinator_;
  QScrollArea *scroll_;
  QWidget *row_;
  QHBoxLayout *rowLayout_;
  std::vector<ChartWatchlistTile *> tiles_;
  std::vector<StreamQuote> shownTape_;
  std::string shownTicker_;
  bool shownStreaming_ = false;
  bool built_ = false;
  int reservedHeight_ = 0; // a tile's height, measured once

  int reservedTileHeight();
};

} // namespace lv
