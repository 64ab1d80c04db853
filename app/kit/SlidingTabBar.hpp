// A compact row of text tabs in a rounded track; the pill behind the selected tab slides to a newly chosen one.
#pragma once

#include "app/kit/SelectableButton.hpp"
#include "app/kit/Motion.hpp"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace lv {

inline constexpr Spring kTabSpring{0.28, 0.82};

// One tab: its text in 13-point semibold, padded 14 × 8; read as its text, selected while chosen.
class SlidingTab : public SelectableButton {
  Q_OBJECT
public:
  SlidingTab(const QString &text, QWidget *parent = nullptr);
  // The text colour as drawn now.
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor &color);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor textColor_;
};

// Tabs are told apart by their text, so a text given twice shows once, at its first place. A
// selection that names no tab shows no pill and every title muted. Pressing a tab selects it with
// the spring; the caller's own setSelection() shows at once.
class SlidingTabBar : public QWidget {
  Q_OBJECT
public:
  SlidingTabBar(const QStringList &items, const QString &selection, const QColor &tint, QWidget *parent = nullptr);

  const QString &selection() const { return selection_; }
  void setSelection(const QString &selection);
  QStringList items() const;
  const std::vector<SlidingTab *> &tabs() const { return tabs_; }
  // The pill as drawn now, in the bar's coordinates; nothing while no tab is selected.
  std::optional<QRectF> pillRect() const;
  SpringAnimator &animator() { return motion_; }

signals:
  // After a press on a tab other than the selected one.
  void selectionChanged(const QString &selection);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void select(const QString &selection, bool animated);
  void applyMotion();
  int indexOf(const QString &text) const;

  QString selection_;
  QColor tint_;
  std::vector<SlidingTab *> tabs_;
  // The pill moves from the tab at `from_` to the tab at `to_` as the motion goes from 0 to 1.
  int from_ = -1;
  int to_ = -1;
  QRectF fromRect_;
  SpringAnimator motion_;
};

} // namespace lv
