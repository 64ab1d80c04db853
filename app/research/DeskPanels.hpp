// The research desk's smaller panels: market-access tag, runtime rescue panel, watchlist and notes
// panels, and the placeholder shown before any recommendation exists.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace lv {

class AppCoordinator;
class CollapsiblePanel;
class PremiumButton;
class PremiumStatusBanner;
struct Watchlist;

// A dot and the access word on a faint rounded chip; tooltip and spoken label carry the message.
class MarketAccessTag : public QWidget {
  Q_OBJECT
public:
  explicit MarketAccessTag(QWidget *parent = nullptr);
  void setStatus(const DiagnosticStatus &status);
  QString word() const;
  const QColor &dotColor() const { return dot_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QLabel *word_;
  QColor dot_;
};

// "Market access" with the probe's message and a "Check Access" button that probes again.
class RuntimeRescuePanel : public QWidget {
  Q_OBJECT
public:
  RuntimeRescuePanel(AppCoordinator &coordinator, const std::string &message, QWidget *parent = nullptr);
  PremiumStatusBanner *banner() const { return banner_; }
  PremiumButton *checkAccessButton() const { return checkAccess_; }

private:
  PremiumStatusBanner *banner_;
  PremiumButton *checkAccess_;
};

// Collapsed or expanded as given; the caller keeps the flag across rebuilds.
CollapsiblePanel *makeWatchlistsPanel(const std::optional<Watchlist> &watchlist, bool expanded, QWidget *parent);
// "<count> entries" over the first six notes, numbered.
CollapsiblePanel *makeNotesPanel(const std::vector<std::string> &notes, bool expanded, QWidget *parent);

// Three fading skeleton rows over "Run Research to see recommendations".
class RecommendationsEmptyState : public QWidget {
  Q_OBJECT
public:
  explicit RecommendationsEmptyState(QWidget *parent = nullptr);
  // 1, 0.72 and 0.44 from the top.
  static qreal rowOpacity(int index);
  QLabel *caption() const { return caption_; }

private:
  QLabel *caption_;
};

} // namespace lv
