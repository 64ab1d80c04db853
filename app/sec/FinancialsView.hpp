// The SEC financials screen: fetch one company's filing figures by ticker and read them by statement.
#pragma once

#include "app/sec/FinancialsTables.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/records/SecFactRecords.hpp"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class LabeledMetric;
class PremiumButton;
class PremiumTextField;

// Holds no data of its own: it starts refreshes through the coordinator and redraws from the
// research store. The ticker field keeps what was typed; Fetch remembers it trimmed and upper-cased.
class FinancialsView final : public QWidget {
  Q_OBJECT
public:
  enum class Content { nothing, data, loading, empty };

  explicit FinancialsView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  const std::string &selectedTicker() const { return selectedTicker_; }
  FinancialTab selectedTab() const { return selectedTab_; }
  Content shownContent() const { return shownContent_; }

  // Does nothing for a field that trims to nothing; the refresh runs on the coordinator's tasks,
  // not tied to this screen.
  void fetch();

private:
  QWidget *buildHeader();
  QWidget *buildFetchPanel();
  QWidget *buildDataPanel(const XBRLFinancials &financials);
  QWidget *buildLoadingRow();
  QWidget *buildEmptyState();

  const XBRLFinancials *currentFinancials() const;
  bool isLoading() const;
  // The selected ticker's status when it is a warning or an error.
  std::optional<DiagnosticStatus> bannerStatus() const;
  void refreshFromStores();
  void refreshFetchButton();
  void refreshBanner();
  void refreshContent();
  void selectTabLabel(const QString &label);

  AppCoordinator &coordinator_;
  std::string selectedTicker_;
  FinancialTab selectedTab_ = FinancialTab::income;
  // From Fetch until the refresh has been seen loading: it starts on the next turn of the event loop.
  bool fetchPending_ = false;

  QWidget *metricsRow_ = nullptr;
  LabeledMetric *entityMetric_ = nullptr;
  LabeledMetric *cikMetric_ = nullptr;
  LabeledMetric *latestMetric_ = nullptr;
  LabeledMetric *periodsMetric_ = nullptr;
  PremiumTextField *tickerField_ = nullptr;
  PremiumButton *fetchButton_ = nullptr;
  QVBoxLayout *bannerSlot_ = nullptr;
  QVBoxLayout *contentSlot_ = nullptr;
  QWidget *banner_ = nullptr;
  QWidget *content_ = nullptr;

  // What the banner and the content area were last built from.
  std::optional<DiagnosticStatus> shownStatus_;
  Content shownContent_ = Content::nothing;
  std::optional<XBRLFinancials> shownFinancials_;
  std::string shownTicker_;
  FinancialTab shownTab_ = FinancialTab::income;
};

} // namespace lv
