// Small labelling pieces of the watchlists screen: a tinted tag, a ticker chip cloud and an adaptive grid.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <string>
#include <vector>

namespace lv {

// A layout of equal columns, each at least `minimumColumnWidth` wide, as many as fit; items flow
// row by row in order and stretch to their column. Heights follow the widest item per row.
class AdaptiveGridLayout final : public QLayout {
public:
  AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget *parent = nullptr);
  ~AdaptiveGridLayout() override;

  int columnsFor(int width) const;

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

  int minimumColumnWidth_;
  std::vector<QLayoutItem *> items_;
};

// A solid tag: monospaced 11-point text in the tint over a wash of the tint at 0.16, corner radius 6.
class BasketTag final : public QLabel {
  Q_OBJECT
public:
  BasketTag(const QString &text, const QColor &tint, QWidget *parent = nullptr);
  const QColor &tint() const { return tint_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
};

// One monospaced chip per ticker in adaptive columns at least 84 wide, 8 apart; no height when empty.
class BasketTokenCloud final : public QWidget {
  Q_OBJECT
public:
  BasketTokenCloud(const std::vector<std::string> &items, const QColor &tint, QWidget *parent = nullptr);
  void setItems(const std::vector<std::string> &items);
  QStringList items() const;

private:
  QColor tint_;
  AdaptiveGridLayout *grid_;
};

} // namespace lv
