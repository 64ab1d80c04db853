// The building blocks of the home page: the ticker field, promise and journey cards, guide rows and
// the adaptive grid the journeys sit in.
#pragma once

#include "core/settings/Sidebar.hpp"

#include <QWidget>

#include <functional>
#include <vector>

class QGridLayout;
class QLineEdit;

namespace lv {

class PremiumButton;

// A search symbol and a plain single-line entry on a faint rounded well, at most 380 wide.
class TickerSearchField final : public QWidget {
  Q_OBJECT
public:
  explicit TickerSearchField(QWidget *parent = nullptr);
  QLineEdit *lineEdit() const { return edit_; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLineEdit *edit_;
};

// Titled card with a line of body text and one link per module; a link reports its item.
class PromiseCard final : public QWidget {
  Q_OBJECT
public:
  PromiseCard(const QString &title, const QString &symbol, const QString &text, const std::vector<SidebarItem> &items,
              std::function<void(SidebarItem)> onLink, QWidget *parent = nullptr);
};

// A step, what it involves, and a button at the foot of a card at least 130 tall.
class JourneyCard final : public QWidget {
  Q_OBJECT
public:
  JourneyCard(const QString &step, const QString &detail, const QString &action, const QString &identifier,
              std::function<void()> perform, QWidget *parent = nullptr);
  PremiumButton *button() const { return button_; }

private:
  PremiumButton *button_;
};

// One module of the guide: symbol, title, purpose, example and its button ("guide_<raw value>").
class GuideRow final : public QWidget {
  Q_OBJECT
public:
  GuideRow(SidebarItem item, const SidebarGuide &guide, std::function<void()> onOpen, QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};

// As many equal columns as fit at `minimumWidth` with `spacing` between columns and rows; the
// widgets fill the grid row by row and move to other columns as the width changes.
class AdaptiveGrid final : public QWidget {
  Q_OBJECT
public:
  AdaptiveGrid(int minimumWidth, int spacing, QWidget *parent = nullptr);
  void addCell(QWidget *cell);
  int columnCount() const { return columns_; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void arrange(int columns);

  int minimumWidth_;
  int spacing_;
  int columns_ = 0;
  QGridLayout *grid_;
  std::vector<QWidget *> cells_;
};

} // namespace lv
