// The research desk: the latest run's output and the controls for the next one on one scrolling
// page, with the evidence sheet it opens for a recommendation.
#pragma once

#include "app/kit/LayoutHold.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/research/RecommendationRecords.hpp"
#include "core/settings/Watchlist.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class AsyncActionButton;
class CollapsiblePanel;
class DashboardChartPanel;
class DeskAlertsPanel;
class DeskBacktestPanel;
class DegradedBanner;
class DeskReadouts;
class MarketAccessTag;
class RecommendationFeed;
class RecommendationsDeskPanel;
class RunComposerView;
class RuntimeRescuePanel;
class SurfacePanel;

// Observes the coordinator and, on its own, the chart store. Every change re-reads the stores, but
// a panel is rebuilt only when what it shows differs by value from what it shows now.
class ResearchDeskView : public QWidget {
  Q_OBJECT
public:
  explicit ResearchDeskView(AppCoordinator &coordinator, QWidget *parent = nullptr);
  ~ResearchDeskView() override;

  QScrollArea *scrollArea() const { return scroll_; }
  QLabel *titleLabel() const { return title_; }
  QLabel *statusLabel() const { return status_; }
  AsyncActionButton *runButton() const { return run_; }
  MarketAccessTag *runtimeTag() const { return tag_; }
  // Null while no banner is due.
  DegradedBanner *healthBanner() const { return banner_; }
  // Null while hidden.
  RuntimeRescuePanel *rescuePanel() const { return rescue_; }
  RunComposerView *composer() const { return composer_; }
  RecommendationFeed *feed() const { return feed_; }
  DeskReadouts *readouts() const { return readouts_; }
  RecommendationsDeskPanel *thesesPanel() const { return theses_; }
  CollapsiblePanel *watchlistsPanel() const { return watchlists_; }
  CollapsiblePanel *notesPanel() const { return notes_; }
  DeskBacktestPanel *backtestPanel() const { return backtest_; }
  DeskAlertsPanel *alertsPanel() const { return alerts_; }
  DashboardChartPanel *chartPanel() const { return chart_; }
  // The window-modal sheet, open while the research store says the evidence is presented; it holds
  // the evidence drawer of the selected recommendation.
  QDialog *evidenceSheet() const { return sheet_; }
  bool showsWatchlists() const { return showWatchlists_; }
  bool showsNotes() const { return showNotes_; }
  // How many times a panel was rebuilt (the feed once per new list), for telling a rebuild from an update.
  int rebuildCount() const { return rebuilds_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  SurfacePanel *buildTerminalDesk();
  QWidget *buildHeader();
  QWidget *buildOperatorWorkspace();
  void buildSheet();
  void refresh();
  // Holds the page's layouts until settle(), queued once per turn of the event loop.
  void holdLayouts();
  // Shows what the refreshes added, lays the page out once, makes the cards now in view and lays
  // out what they moved: before the next paint, so the first frame shows the page as it stays.
  void settle();
  void refreshHeader();
  void refreshHealth();
  void refreshRescue();
  void refreshFeed();
  void refreshPanels();
  void refreshSheet();
  void revealPanelsInView();
  void fillSheet();
  void sheetClosed();
  void inspect(const Recommendation &recommendation);

  AppCoordinator &coordinator_;
  bool showWatchlists_ = false;
  bool showNotes_ = false;
  int rebuilds_ = 0;
  std::uint64_t shownFeedWrites_ = 0; // one past the recommendations' write count the feed last took; 0: none yet

  // What each panel shows now.
  std::optional<DiagnosticStatus> shownHealth_;
  std::optional<std::string> shownRescue_; // the rescue message, while the panel is shown
  std::optional<std::optional<Watchlist>> shownWatchlist_;
  std::optional<std::vector<std::string>> shownNotes_;
  bool closingSheet_ = false;
  bool revealQueued_ = false;
  LayoutHold hold_;

  QScrollArea *scroll_ = nullptr;
  QWidget *page_ = nullptr;
  std::vector<QWidget *> spine_; // the containers whose layouts a hold stills
  QLabel *title_ = nullptr;
  QLabel *status_ = nullptr;
  AsyncActionButton *run_ = nullptr;
  MarketAccessTag *tag_ = nullptr;
  QVBoxLayout *bannerSlot_ = nullptr;
  DegradedBanner *banner_ = nullptr;
  QVBoxLayout *rescueSlot_ = nullptr;
  RuntimeRescuePanel *rescue_ = nullptr;
  RunComposerView *composer_ = nullptr;
  RecommendationFeed *feed_ = nullptr;
  DeskReadouts *readouts_ = nullptr;
  RecommendationsDeskPanel *theses_ = nullptr;
  QWidget *panelGrid_ = nullptr;
  CollapsiblePanel *watchlists_ = nullptr;
  CollapsiblePanel *notes_ = nullptr;
  DeskBacktestPanel *backtest_ = nullptr;
  DeskAlertsPanel *alerts_ = nullptr;
  DashboardChartPanel *chart_ = nullptr;
  QDialog *sheet_ = nullptr;
};

} // namespace lv
