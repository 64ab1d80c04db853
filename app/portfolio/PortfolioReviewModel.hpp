// The evidence review's view model: the ledger document on screen, the one busy flag and error
// line, and the actions of the exposure, risk-alert and dividend panels.
#pragma once

#include "core/marketdata/MarketRecords.hpp"
#include "core/portfolio/NativePortfolioState.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace lv {

class AppCoordinator;
template <class T> class Async;

// GUI-thread state. Actions run through operate(): one at a time, each followed by a reload.
// Tasks hold the model weakly; a reload older than the last applied one is dropped.
class PortfolioReviewModel final : public QObject {
  Q_OBJECT
public:
  explicit PortfolioReviewModel(AppCoordinator &coordinator, QObject *parent = nullptr);
  ~PortfolioReviewModel() override;

  std::optional<NativePortfolioState> state;
  std::optional<std::string> error;
  bool busy = false;
  PortfolioRiskMetric metric = PortfolioRiskMetric::largestPosition;
  double threshold = 25; // percent
  std::string target;
  bool notify = false;
  std::string ticker = "AAPL";
  std::string exDate; // today in UTC when the model is made
  std::string paidAt;
  std::string perShare;
  std::string issuerURL;
  std::vector<MarketDividend> candidates;
  std::optional<std::string> preview;

  // Whether the panels show: a loaded document with a profile.
  bool showsPanels() const { return state && state->profile; }
  std::vector<SourcedExposure> exposures() const;
  // The published profile's id, or "legacy".
  std::string ledgerKey() const;

  // The threshold as typed, read in the current locale and not clamped; false leaves it.
  bool setThresholdText(const QString &text);
  void edit(const std::function<void(PortfolioReviewModel &)> &change);

  void start();
  void reload();
  using Action = std::function<Async<void>(AppCoordinator &, QPointer<PortfolioReviewModel>)>;
  // Ignored while busy; otherwise busy, error cleared, the action, its failure's message, reload.
  void operate(Action action);

  void loadSEC(const NativePortfolioState &document);
  void importClassifications(const NativePortfolioState &document, QWidget *dialogParent);
  void saveRiskRule();
  void refreshAndCheckRisk();
  void rearmRule(const std::string &id);
  void deleteRule(const std::string &id);

  // The form as a declaration; SelectionError::invalid "Enter a documented per-share amount."
  DividendDeclaration declaration() const;
  void findDividendCandidates();
  void useCandidateExDate(const MarketDividend &event);
  void importDividend(QWidget *dialogParent);
  void previewEntitlement();
  void reconcileDeclaration();

  int runningTasks() const { return running_; }

signals:
  void changed();

private:
  void spawn(Async<void> task);
  static Async<void> counted(QPointer<PortfolioReviewModel> self, Async<void> task);
  static Async<void> reloadTask(QPointer<PortfolioReviewModel> self, AppCoordinator &coordinator,
                                std::int64_t generation);
  static Async<void> operateTask(QPointer<PortfolioReviewModel> self, AppCoordinator &coordinator, Action action);
  static Async<void> secRefresh(AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self,
                                NativePortfolioState document);
  static Async<void> candidateLookup(AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self,
                                     std::string ticker);
  static Async<void> entitlementPreview(AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self,
                                        DividendDeclaration declaration);
  static Async<void> failedAction(std::exception_ptr failure);
  void storeChanged();

  AppCoordinator &coordinator_;
  std::string seenLedgerKey_;
  std::string seenUpdatedAt_;
  std::int64_t reloadGeneration_ = 0;
  std::int64_t appliedGeneration_ = 0;
  int running_ = 0;
  bool started_ = false;
};

} // namespace lv
