// The ledger panel's view model: saved ledgers, benchmark, documented receipts, attribution,
// equity against benchmark and the ledger export, over the paper ledger service.
#pragma once

#include "app/portfolio/LedgerEquityChart.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/records/PortfolioRecords.hpp"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace lv {

class AppCoordinator;
template <class T> class Async;

// GUI-thread state. Every action runs as one task on the coordinator's scope with no busy flag;
// its service calls run off the thread. Tasks hold the model weakly, so closing the window while
// one runs is safe. A reload older than the last one that wrote a field never overwrites it.
class PaperLedgerManagementModel final : public QObject {
  Q_OBJECT
public:
  explicit PaperLedgerManagementModel(AppCoordinator &coordinator, QObject *parent = nullptr);
  ~PaperLedgerManagementModel() override;

  std::vector<PaperLedgerSummary> ledgers;
  std::string selected = "active";
  std::string benchmark = "SPY";
  std::vector<PaperEquityObservation> observations;
  std::vector<PaperDistribution> distributions;
  std::vector<PaperAttributionRow> attribution;
  std::string ticker;
  std::string amount;
  std::string date; // today in UTC when the model is made
  std::string source;
  std::optional<std::string> error;

  // (id, label) per saved ledger: "name · N positions[ · active]".
  std::vector<std::pair<std::string, std::string>> ledgerOptions() const;
  bool openEnabled() const { return selected != "active"; }
  bool chartPresent() const { return observations.size() >= 2; }
  bool baselineWarning() const;
  std::vector<LedgerChartPoint> chartPoints() const;
  std::string riskLine() const;
  bool attributionPresent() const { return !attribution.empty(); }
  // One line per documented distribution: ticker · paidAt · USD amount · basis.
  std::vector<std::string> distributionLines() const;
  // The four cells of an attribution row.
  static std::vector<std::string> attributionCells(const PaperAttributionRow &row);

  // First showing: one reload, then a reload on every change of the published snapshot.
  void start();
  void reload();
  void open();
  void setBenchmark();
  void record();
  // The save panel over `dialogParent`, then the export through perform.
  void exportLedger(QWidget *dialogParent);

  // Field setters for the widgets; each announces a change.
  void edit(const std::function<void(PaperLedgerManagementModel &)> &change);

  // Tasks started and not yet ended (tests wait for zero).
  int runningTasks() const { return running_; }

signals:
  void changed();

private:
  using Operation = std::function<Async<void>(AppCoordinator &, QPointer<PaperLedgerManagementModel>)>;
  void perform(Operation operation);
  void spawn(Async<void> task);
  static Async<void> reloadTask(QPointer<PaperLedgerManagementModel> self, AppCoordinator &coordinator,
                                std::int64_t generation);
  static Async<void> performTask(QPointer<PaperLedgerManagementModel> self, AppCoordinator &coordinator,
                                 Operation operation);
  static Async<void> counted(QPointer<PaperLedgerManagementModel> self, Async<void> task);
  static Async<void> openSelectedLedger(AppCoordinator &coordinator, QPointer<PaperLedgerManagementModel> self,
                                        std::string id);
  static Async<void> recordReceipt(AppCoordinator &coordinator, std::optional<double> cash, std::string ticker,
                                   std::string paidAt, std::string source);
  void snapshotPublished();

  AppCoordinator &coordinator_;
  std::optional<PortfolioSnapshot> seenSnapshot_;
  std::int64_t reloadGeneration_ = 0;
  std::int64_t writtenGeneration_ = 0;
  int running_ = 0;
  bool started_ = false;
};

} // namespace lv
