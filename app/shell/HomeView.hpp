// The home page: hero with the ticker search and live figures, promise cards, journeys, module guide.
#pragma once

#include "app/core/Async.hpp"
#include "core/settings/Sidebar.hpp"

#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVariantAnimation;

namespace lv {

class AdaptiveGrid;
class AppCoordinator;
class PremiumButton;
class StatusRail;

inline constexpr int kJourneyMinimumWidth = 250;
inline constexpr int kJourneySpacing = 16;

// Keeps only the typed query; every figure is re-read from the stores on each change, and every
// action changes the coordinator's selection or opens a ticker in the chart.
class HomeView final : public QWidget {
  Q_OBJECT
public:
  explicit HomeView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  // Opens the typed ticker in the chart and shows the chart screen. A blank query does nothing; a
  // text that is not a ticker symbol changes nothing and says why beside the field. The typed text
  // stays as it is.
  void openTicker();
  // Scrolls (animated unless motion is reduced) so that the module guide's top edge is at the top.
  void scrollToGuide();

  QLineEdit *tickerField() const { return tickerField_; }
  PremiumButton *openChartButton() const { return openChart_; }
  QLabel *tickerError() const { return tickerError_; }
  StatusRail *statusRail() const { return rail_; }
  AdaptiveGrid *journeyGrid() const { return journeys_; }
  QScrollArea *scrollArea() const { return scroll_; }
  QWidget *moduleGuide() const { return guide_; }

protected:
  // Reloads the alert rules, so "Active alerts" does not wait for the monitor's first pass.
  void showEvent(QShowEvent *event) override;
  // Marks the first paint of the page's content in the start-up trace.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *buildHero();
  QWidget *buildPromises();
  QWidget *buildJourneys();
  QWidget *buildGuide();
  void refreshValues();
  void select(SidebarItem item);
  void openChartFor(const std::string &ticker);

  AppCoordinator &coordinator_;
  QScrollArea *scroll_ = nullptr;
  QWidget *content_ = nullptr;
  QLineEdit *tickerField_ = nullptr;
  PremiumButton *openChart_ = nullptr;
  QLabel *tickerError_ = nullptr;
  StatusRail *rail_ = nullptr;
  AdaptiveGrid *journeys_ = nullptr;
  PremiumButton *portfolioJourney_ = nullptr;
  QWidget *guide_ = nullptr;
  QPointer<QVariantAnimation> scrolling_;
};

} // namespace lv
