// The alert center: the rules with their latest checks, the trigger history and the new-rule form.
#pragma once

#include "core/alerts/AlertCenterSnapshot.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/settings/Watchlist.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMessageBox;
class QRadioButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace lv {

class AlertHistoryList;
class AlertRuleList;
class AlertRuleRow;
struct AlertHistoryRow;
class AppCoordinator;
class EmptyStateView;
class OptionChip;
class PremiumButton;
class PremiumTextField;
class SlidingTabBar;
class StageSectionTitle;
class StatusRail;

// Owns no alert data: it shows what the coordinator publishes into the research and settings stores,
// writes the new-rule draft there and changes rules only through the coordinator's alert operations.
// Every change of the stores updates the widgets in place; fields are never rebuilt while typed in.
class AlertCenterView final : public QWidget {
  Q_OBJECT
public:
  explicit AlertCenterView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  const std::optional<PriceAlert> &alertToDelete() const { return alertToDelete_; }
  bool isChecking() const { return isChecking_; }
  // Null while no confirmation is open.
  QMessageBox *deleteConfirmation() const { return confirmation_; }
  // The rule rows in the order shown.
  const std::vector<AlertRuleRow *> &ruleRows() const;
  const std::vector<AlertHistoryRow> &historyRows() const;

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void scheduleFileCheck(std::uint64_t generation);

  QWidget *buildHero(QWidget *parent);
  QWidget *buildRulesPanel(QWidget *parent);
  QWidget *buildHistoryPanel(QWidget *parent);
  QWidget *buildCreatePanel(QWidget *parent);

  void refreshFromStores();
  void refreshRules(const AlertCenterSnapshot &snapshot);
  void refreshHistory(const AlertCenterSnapshot &snapshot);
  void refreshHero(const AlertCenterSnapshot &snapshot);
  void refreshForm();
  void refreshWatchlistMenu();
  void normaliseForm();

  void checkNow();
  void openChart(const PriceAlert &rule);
  void confirmDelete(const PriceAlert &rule);

  AppCoordinator &coordinator_;
  std::optional<PriceAlert> alertToDelete_;
  bool isChecking_ = false;
  std::optional<AlertCenterSnapshot> shownSnapshot_;
  std::optional<Watchlist> shownWatchlist_;
  // Advanced when the screen is hidden: the file check of an earlier showing stops.
  std::uint64_t fileCheckGeneration_ = 0;

  PremiumButton *checkButton_ = nullptr;
  StatusRail *rail_ = nullptr;
  QLabel *notificationDetail_ = nullptr;
  QLabel *monitorStatus_ = nullptr;
  StageSectionTitle *rulesTitle_ = nullptr;
  AlertRuleList *rulesList_ = nullptr;
  EmptyStateView *rulesEmpty_ = nullptr;
  AlertHistoryList *historyList_ = nullptr;
  QLabel *historyEmpty_ = nullptr;
  PremiumTextField *tickerField_ = nullptr;
  QToolButton *watchlistMenu_ = nullptr;
  std::map<std::string, OptionChip *> metricChips_;
  QWidget *intervalPicker_ = nullptr;
  SlidingTabBar *intervalBar_ = nullptr;
  QRadioButton *aboveOption_ = nullptr;
  QRadioButton *belowOption_ = nullptr;
  PremiumTextField *thresholdField_ = nullptr;
  PremiumTextField *noteField_ = nullptr;
  PremiumButton *createButton_ = nullptr;
  QPointer<QMessageBox> confirmation_;
};

} // namespace lv
