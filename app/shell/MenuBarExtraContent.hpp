// The tray panel: watchlist, market-access health, the lead thesis, active alerts, quick actions, quit.
#pragma once

#include "app/core/SceneContents.hpp"
#include "core/records/SharedEnums.hpp"

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lv {

// The capsule of a recommendation's action: an arrow and the action's name in capitals, tinted
// green for buy and cover, red otherwise.
class ActionCapsule final : public QWidget {
  Q_OBJECT
public:
  explicit ActionCapsule(QWidget *parent = nullptr);
  void setAction(RecommendationAction action);
  QString text() const;
  QString arrowSymbol() const;
  QColor tint() const { return tint_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
  QLabel *arrow_ = nullptr;
  QLabel *label_ = nullptr;
};

// Holds nothing between showings: every line is re-read from the coordinator's stores on each change.
// Opening the Research Lab and running research go through the scene actions, so the main window comes
// forward on that page; the market-access check opens no window.
class MenuBarExtraContent final : public QWidget {
  Q_OBJECT
public:
  MenuBarExtraContent(const SceneContext &context, QWidget *parent = nullptr);

  QLabel *watchlistLabel() const { return watchlist_; }
  QLabel *healthLabel() const { return health_; }
  QColor healthColor() const { return healthColor_; }
  // Null while there is no lead thesis.
  QWidget *leadBlock() const;
  QLabel *leadTicker() const { return leadTicker_; }
  QLabel *leadConfidence() const { return leadConfidence_; }
  QLabel *leadReasoning() const { return leadReasoning_; }
  ActionCapsule *leadAction() const { return leadAction_; }
  QString alertsSymbol() const;
  QLabel *alertsLabel() const { return alerts_; }
  QPushButton *runResearchButton() const { return runResearch_; }

private:
  QWidget *buildHeader();
  QWidget *buildHealth();
  QWidget *buildLead();
  QWidget *buildAlerts();
  QWidget *buildActions();
  QWidget *buildFooter();
  void refresh();
  void runResearchNow();

  SceneContext context_;
  QLabel *watchlist_ = nullptr;
  QWidget *healthDot_ = nullptr;
  QLabel *health_ = nullptr;
  QColor healthColor_;
  QWidget *lead_ = nullptr;
  QLabel *leadTicker_ = nullptr;
  QLabel *leadConfidence_ = nullptr;
  QLabel *leadReasoning_ = nullptr;
  ActionCapsule *leadAction_ = nullptr;
  QLabel *alertsSymbol_ = nullptr;
  QLabel *alerts_ = nullptr;
  QPushButton *runResearch_ = nullptr;
};

} // namespace lv
