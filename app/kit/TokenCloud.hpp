// A grid of short tokens such as tickers, each in a tinted chip of monospaced text, in the caller's columns.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QWidget>

#include <limits>
#include <vector>

namespace lv {

// One column description of a vertical grid: a fixed width, a flexible width between bounds, or
// an adaptive run of as many columns of at least `minimum` as fit. `spacing` follows the column.
struct GridColumn {
  enum class Sizing { fixed, flexible, adaptive };
  Sizing sizing = Sizing::flexible;
  qreal minimum = 10;
  qreal maximum = std::numeric_limits<qreal>::infinity();
  qreal spacing = 8;

  static GridColumn fixed(qreal width, qreal spacing = 8);
  static GridColumn flexible(qreal minimum = 10, qreal maximum = std::numeric_limits<qreal>::infinity(),
                             qreal spacing = 8);
  static GridColumn adaptive(qreal minimum, qreal maximum = std::numeric_limits<qreal>::infinity(), qreal spacing = 8);
  bool operator==(const GridColumn &) const = default;
};

struct GridCell {
  qreal x = 0;
  qreal width = 0;
  bool operator==(const GridCell &) const = default;
};

// Pure. Fixed columns take their width; the width left after them and the spacings is shared
// equally by the others, each kept within its bounds (what a bounded column gives up or takes
// goes to the rest); an adaptive share splits into as many columns of at least its minimum as
// fit (at least one), each no wider than its maximum. Columns start at x = 0.
std::vector<GridCell> resolveGridColumns(const std::vector<GridColumn> &columns, qreal width);

// Lays its items out row by row in the resolved columns, `rowSpacing` apart; each item fills its
// cell's width and the row is as tall as its tallest item.
class ColumnGridLayout final : public QLayout {
public:
  ColumnGridLayout(std::vector<GridColumn> columns, int rowSpacing, QWidget *parent = nullptr);
  ~ColumnGridLayout() override;

  const std::vector<GridColumn> &columns() const { return columns_; }
  void setColumns(std::vector<GridColumn> columns);

  void addItem(QLayoutItem *item) override;
  int count() const override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect &rect) override;

private:
  int arrange(const QRect &rect, bool apply) const;

  std::vector<GridColumn> columns_;
  int rowSpacing_;
  std::vector<QLayoutItem *> items_;
};

// Monospaced 12-point medium text tracked 0.8 in ice, centred in a chip: tint at 0.1 over the
// tint at 0.32, corner radius 8, padded 10 × 6.
class TokenChip final : public QLabel {
  Q_OBJECT
public:
  TokenChip(const QString &text, const QColor &tint, QWidget *parent = nullptr);
  const QColor &tint() const { return tint_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
};

// One chip per token, in order, 8 points between rows; no height when empty. Tokens are told
// apart by their text, so a text given twice shows once, at its first place.
class TokenCloud : public QWidget {
  Q_OBJECT
public:
  TokenCloud(const QStringList &items, const QColor &tint, std::vector<GridColumn> columns, QWidget *parent = nullptr);

  void setItems(const QStringList &items);
  // The tokens shown, in order.
  QStringList items() const;
  std::vector<TokenChip *> chips() const;
  // The width the widest chip needs to show its token whole.
  int widestChip() const;
  const QColor &tint() const { return tint_; }
  ColumnGridLayout *grid() const { return grid_; }

private:
  QColor tint_;
  ColumnGridLayout *grid_;
};

} // namespace lv
