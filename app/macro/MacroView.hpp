// The Macro screen: the four FRED series as glass panels or flat rows, the status banner, a refresh on show.
#pragma once

#include "app/core/Async.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"

#include <QWidget>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

class QBoxLayout;
class QColor;
class QScrollArea;

namespace lv {

class AppCoordinator;
struct MacroRenderData;
struct MacroSeries;
class ChartGroupProxy;
class KitTimer;
class LastUpdatedLabel;
class MacroAssetCorrelationView;

// How long a finished macro refresh stands for the screen when it appears again: FRED's series move
// monthly, and a failure stands in the screen's banner meanwhile.
inline constexpr std::chrono::minutes kMacroFreshFor{15};

// Reads the research store and rebuilds its content on each change and on each appearance event;
// the screen fetches nothing itself. Showing it starts one refresh (limit 24) unless the last one ended
// within kMacroFreshFor with the same FRED key, or one is still under way (left running when the screen
// is left).
class MacroView final : public QWidget {
  Q_OBJECT
public:
  // `timer` ages the header's "Updated …" caption; the system one when absent.
  explicit MacroView(AppCoordinator &coordinator, QWidget *parent = nullptr, KitTimer *timer = nullptr);
  ~MacroView() override;

  const std::optional<Date> &lastMacroRefresh() const { return lastMacroRefresh_; }
  const std::optional<std::string> &expandedFlatSeries() const { return expandedFlatSeries_; }
  QWidget *content() const { return content_; }
  // The study panel keeps its state across rebuilds; each layout places the same one.
  MacroAssetCorrelationView *study() const { return study_; }
  LastUpdatedLabel *lastUpdatedLabel() const { return lastUpdated_; }

protected:
  bool event(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void rebuild();
  QWidget *buildGlass();
  QWidget *buildFlat();
  QWidget *buildHeader(bool flat);
  QWidget *buildBanner();
  QWidget *buildDataSection(bool flat);
  QWidget *buildLoadingGrid();
  QWidget *buildNoKeyState();
  bool hasFredKey() const;
  QString noSnapshotStatus() const;
  QWidget *buildPanel(int row);
  QWidget *buildFlatRow(int row);
  QWidget *buildFlatReadout(const MacroRenderData &data, const char *unit, const QColor &tint);
  QWidget *buildSeriesFooter(const MacroSeries &series, QWidget *parent);
  void startRefresh();
  void placeStudy(QBoxLayout &column);

  AppCoordinator &coordinator_;
  KitTimer &timer_;
  QScrollArea *scroll_ = nullptr;
  QWidget *content_ = nullptr;
  TaskHandle loadTask_;
  bool showFedFunds_ = true;
  bool showCPI_ = true;
  bool showM2_ = false;
  bool showUnemployment_ = true;
  std::optional<std::string> expandedFlatSeries_;
  std::optional<Date> lastMacroRefresh_;
  // When the last refresh the screen started ended, and a hash of the key it was asked with.
  std::optional<SteadyTime> refreshEndedAt_;
  std::size_t refreshKeyHash_ = 0;
  bool builtFlat_ = false;
  ChartGroupProxy *groupProxy_ = nullptr;
  MacroAssetCorrelationView *study_ = nullptr;
  LastUpdatedLabel *lastUpdated_ = nullptr;
};

} // namespace lv
