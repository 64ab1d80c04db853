// The desk's status rail: the market and watchlist quote cards, the desk snapshot and recent alerts.
#pragma once

#include "app/kit/ShownText.hpp"
#include "app/research/DeskReadoutValues.hpp"
#include "core/settings/Watchlist.hpp"

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace lv {

class ChartStore;
class ReadoutTileView;
class StageSectionTitle;

// A quote card's rows; redraws only for different rows, and counts each redraw.
class QuoteRowsCard : public QWidget {
  Q_OBJECT
public:
  const std::vector<QuoteRow> &rows() const { return rows_; }
  int redrawCount() const { return redraws_; }
  StageSectionTitle *sectionTitle() const { return title_; }
  // Null while rows are shown.
  QLabel *emptyText() const { return empty_; }
  // The labels of one row: ticker, then price and change, or "Pending".
  std::vector<QLabel *> rowLabels(std::size_t index) const;
  std::size_t rowCount() const { return rowViews_.size(); }

protected:
  QuoteRowsCard(const QString &title, const QString &subtitle, bool hairlines, QWidget *parent,
                ShownText subtitleKind = ShownText::ownWords);
  // Rebuilds the rows (or the empty text when there is one) unless they are what the card shows.
  void showRows(std::vector<QuoteRow> rows, std::optional<QString> emptyText, const QString &subtitle);

private:
  bool hairlines_;
  bool built_ = false;
  int redraws_ = 0;
  std::vector<QuoteRow> rows_;
  std::optional<QString> emptyShown_;
  StageSectionTitle *title_ = nullptr;
  QWidget *body_ = nullptr;
  QLabel *empty_ = nullptr;
  std::vector<QWidget *> rowViews_;
};

// The first six quotes of the chart store's ticker tape; observes the store itself and reads the
// tape after the change that announced it has been handled.
class MarketStatusPanel : public QuoteRowsCard {
  Q_OBJECT
public:
  explicit MarketStatusPanel(const ChartStore &chartStore, QWidget *parent = nullptr);
  void refresh();

private:
  const ChartStore &chartStore_;
  bool refreshQueued_ = false;
};

// The selected watchlist's first six distinct tickers with their live quotes; observes the store itself.
class WatchlistStatusPanel : public QuoteRowsCard {
  Q_OBJECT
public:
  explicit WatchlistStatusPanel(const ChartStore &chartStore, QWidget *parent = nullptr);
  void setWatchlist(std::optional<Watchlist> watchlist);
  const std::optional<Watchlist> &watchlist() const { return watchlist_; }
  void refresh();

private:
  const ChartStore &chartStore_;
  std::optional<Watchlist> watchlist_;
};

// Bias, Events, Geo Risk and Maritime.
class DeskSnapshotPanel : public QWidget {
  Q_OBJECT
public:
  explicit DeskSnapshotPanel(QWidget *parent = nullptr);
  bool setFigures(const std::array<ReadoutTile, 4> &figures);
  ReadoutTileView *figure(std::size_t index) const { return figures_.at(index); }

private:
  std::array<ReadoutTileView *, 4> figures_{};
};

// The first three alerts as cards, or "No structured alerts yet.".
class RecentAlertsPanel : public QWidget {
  Q_OBJECT
public:
  explicit RecentAlertsPanel(QWidget *parent = nullptr);
  bool setCards(const std::vector<RecentAlertCard> &cards);
  const std::vector<RecentAlertCard> &cards() const { return cards_; }
  QLabel *emptyText() const { return empty_; }
  // Title and body of each card shown, in order.
  std::vector<std::pair<QLabel *, QLabel *>> cardLabels() const;

private:
  bool built_ = false;
  std::vector<RecentAlertCard> cards_;
  QWidget *body_ = nullptr;
  QLabel *empty_ = nullptr;
  std::vector<std::pair<QLabel *, QLabel *>> labels_;
};

inline constexpr int kStatusRailWidth = 330;

// Market status, desk snapshot, watchlist status and recent alerts, 330 wide.
class StatusRailPanel : public QWidget {
  Q_OBJECT
public:
  explicit StatusRailPanel(const ChartStore &chartStore, QWidget *parent = nullptr);
  MarketStatusPanel *market() const { return market_; }
  DeskSnapshotPanel *snapshot() const { return snapshot_; }
  WatchlistStatusPanel *watchlist() const { return watchlist_; }
  RecentAlertsPanel *alerts() const { return alerts_; }

private:
  MarketStatusPanel *market_;
  DeskSnapshotPanel *snapshot_;
  WatchlistStatusPanel *watchlist_;
  RecentAlertsPanel *alerts_;
};

} // namespace lv
