// The holdings book: a sort picker over one painted table (a list model and a row delegate), or
// the empty state when nothing is held.
#pragma once

#include "app/portfolio/PortfolioScreenValues.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include "core/records/PortfolioRecords.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class PortfolioScreenModel;
class SlidingTabBar;

inline constexpr int kHoldingColumns = 8;
inline constexpr std::array<int, kHoldingColumns - 1> kHoldingColumnWidths = {82, 78, 94, 112, 78, 90, 112};
inline constexpr int kHoldingRowHeight = 44; // 12 points of padding around a 20-point line
inline constexpr int kHoldingRowGap = 6;

// The least width of a row (its padding included) that shows every fixed column and `thesis`
// pixels of the thesis.
int holdingRowWidth(int thesis);
// Room for a thesis of a few words before it elides.
inline constexpr int kHoldingThesisRoomyWidth = 160;

// The cell rectangles of one row whose content area is `row` (its padding already removed);
// the thesis column takes what is left.
std::array<QRect, kHoldingColumns> holdingCellRects(const QRect &row);

// One row's texts and tints, made once per publication so that painting only draws.
struct HoldingRowCells {
  QString ticker;
  std::array<QString, 6> numbers; // Qty, Last, Value, Alloc, Day, Unrealized
  std::array<QColor, 6> tints;
  QString thesis;
  QColor thesisTint;
};
HoldingRowCells holdingRowCells(const PortfolioHolding &holding, const PortfolioSnapshot &snapshot);

class HoldingsTableModel final : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { identifierRole = Qt::UserRole + 1, selectedRole };
  using QAbstractListModel::QAbstractListModel;

  void setRows(const std::vector<PortfolioHolding> &sorted, const PortfolioSnapshot &snapshot);
  void setSelectedTicker(const std::optional<std::string> &ticker);
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  const HoldingRowCells &cells(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  bool isSelected(int row) const;

private:
  std::vector<HoldingRowCells> rows_;
  std::optional<QString> selected_;
};

class HoldingRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The rows at their full height, inside the page's scroll; a click selects.
class HoldingsTableView final : public QListView {
  Q_OBJECT
public:
  explicit HoldingsTableView(QWidget *parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Follows the model's row count.
  void fitRows();
};

class HoldingsHeader final : public QWidget {
  Q_OBJECT
public:
  explicit HoldingsHeader(QWidget *parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
};

// The panel's content (the caller puts it on the inset table surface).
class HoldingsBook final : public QWidget {
  Q_OBJECT
public:
  HoldingsBook(PortfolioScreenModel &model, QWidget *parent = nullptr);
  // Re-reads the snapshot, the sort and the selection.
  void reload();
  HoldingsTableModel *tableModel() const { return table_; }
  HoldingsTableView *tableView() const { return view_; }
  SlidingTabBar *sortPicker() const { return picker_; }
  bool showsEmptyState() const;

private:
  PortfolioScreenModel &model_;
  SlidingTabBar *picker_;
  QWidget *empty_;
  QWidget *tablePage_;
  HoldingsTableModel *table_;
  HoldingsTableView *view_;
  std::optional<PortfolioSnapshot> shownSnapshot_;
  std::optional<HoldingSort> shownSort_;
};

} // namespace lv
