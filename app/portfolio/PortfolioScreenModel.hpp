// The portfolio screen's view model: one per window, over the one PortfolioStore. It keeps the
// selection, sort, entry mode and form fields, derives what the page shows and runs its actions.
#pragma once

#include "app/portfolio/PortfolioScreenValues.hpp"
#include "core/records/PortfolioRecords.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace lv {

class AppCoordinator;
struct ExecutionOrder;
struct Watchlist;
template <class T> class Async;

// GUI-thread state. Actions run as tasks of the coordinator's scope; tasks hold the model weakly,
// so a task that outlives the window (the record task does) writes nothing once it is gone.
class PortfolioScreenModel final : public QObject {
  Q_OBJECT
public:
  enum class FinalBlock { loadBanner, setup, book };

  explicit PortfolioScreenModel(AppCoordinator &coordinator, QObject *parent = nullptr);
  ~PortfolioScreenModel() override;

  AppCoordinator &coordinator() const { return coordinator_; }

  std::optional<std::string> selectedHoldingTicker;
  HoldingSort sort = HoldingSort::marketValue;
  EntryMode entryMode = EntryMode::record;
  bool isStartingNewPortfolio = false;
  bool confirmNewPortfolio = false;
  std::string setupName = "My paper portfolio";
  std::string setupCapital = "100000";
  std::string setupBaseline; // today in UTC
  std::string recordTicker;
  std::string recordQuantity;
  std::string recordPrice;
  std::string recordDate; // a calendar day "yyyy-MM-dd" in the user's time zone; today at first
  std::string recordNote;
  bool isRecording = false;

  const PortfolioSnapshot &portfolio() const;
  const std::vector<ExecutionOrder> &orders() const;
  bool balancesUnavailable() const;
  bool needsSetup() const;
  std::string portfolioName() const;
  FinalBlock finalBlock() const;
  std::vector<PortfolioHolding> sortedHoldings() const;
  // The holding the selection names (first in snapshot order), else the first of sortedHoldings.
  std::optional<PortfolioHolding> selectedHolding() const;
  bool canCreatePortfolio() const;
  bool canRecordHolding() const;
  bool canSubmitManualOrder() const;
  // The latest day the trade-date picker offers: today in the user's time zone.
  std::string recordDateLimit() const;
  // The selected watchlist when it has tickers.
  std::optional<Watchlist> tickerMenuWatchlist() const;

  // First showing: follows the store's holdings from now on, refreshes, then selects the first
  // holding when nothing is selected. Later calls do nothing.
  void start();
  void refresh();
  void exportCSV();
  void startNewPortfolio();
  void createPortfolio();
  void recordHolding();
  void placeManualOrder();
  // The open panel over `dialogParent`; a confirmed file starts the import.
  void chooseCSV(QWidget *dialogParent);
  // Switches the main window to the charts, then loads the holding there.
  void openChart(const std::string &ticker);

  // Field setters for the widgets; each announces a change.
  void edit(const std::function<void(PortfolioScreenModel &)> &change);

  // Tasks started and not yet ended (tests wait for zero).
  int runningTasks() const { return running_; }

signals:
  void changed();

private:
  void spawn(Async<void> task);
  void storeChanged();
  void repointSelection();
  static Async<void> counted(QPointer<PortfolioScreenModel> self, Async<void> task);
  static Async<void> startTask(QPointer<PortfolioScreenModel> self, AppCoordinator &coordinator);
  static Async<void> createTask(QPointer<PortfolioScreenModel> self, AppCoordinator &coordinator, std::string name,
                                double capital, std::string baseline);
  static Async<void> recordTask(QPointer<PortfolioScreenModel> self, AppCoordinator &coordinator, std::string ticker,
                                double quantity, double price, std::string day, std::string note);

  AppCoordinator &coordinator_;
  std::vector<PortfolioHolding> seenHoldings_;
  int running_ = 0;
  bool started_ = false;
};

} // namespace lv
