// The rows of the tools column's lists: one per drawn price level (with its alert action) and
// one per trend line or retracement, on the shared list-row frame.
#pragma once

#include "app/core/Async.hpp"

#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace lv {

class AppCoordinator;
class ChartIconButton;
class ChartStore;

// "above" or "below" for a level against the last displayed close (during a replay the
// replayed one).
std::string alertCondition(const ChartStore &chart, double level);

// Refused with a warning toast during a replay, leaving the draft alone. Otherwise fills the
// alert draft (ticker, metric, interval, condition, price, note, in that order) and hands over to
// the coordinator's alert creation, which reports its own outcome. Never throws.
Async<void> createAlertForLevel(AppCoordinator &coordinator, double level);

// Padded 10 × 8 on steel at 0.15, corner radius 8.
class ChartListRow : public QWidget {
  Q_OBJECT
public:
  explicit ChartListRow(QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};

class ChartLevelRow final : public ChartListRow {
  Q_OBJECT
public:
  ChartLevelRow(AppCoordinator &coordinator, double level, QWidget *parent = nullptr);
  double level() const { return level_; }
  // Re-reads the direction against the displayed candles.
  void refresh();
  QLabel *priceLabel() const { return price_; }
  QLabel *directionLabel() const { return direction_; }

private:
  AppCoordinator &coordinator_;
  double level_;
  QLabel *price_;
  QLabel *direction_;
};

class ChartDrawingRow final : public ChartListRow {
  Q_OBJECT
public:
  ChartDrawingRow(const QString &title, const QString &subtitle, const QString &systemImage,
                  std::function<void()> onDelete, QWidget *parent = nullptr);
  void setTexts(const QString &title, const QString &subtitle);
  QLabel *titleLabel() const { return title_; }
  QLabel *subtitleLabel() const { return subtitle_; }
  ChartIconButton *deleteButton() const { return delete_; }

private:
  QLabel *title_;
  QLabel *subtitle_;
  ChartIconButton *delete_;
};

} // namespace lv
