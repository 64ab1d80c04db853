// A glass panel whose header (chevron, upper-case title, trailing note) shows or hides the caller's content.
#pragma once

#include "app/kit/KitAccessible.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/SurfacePanel.hpp"

#include <QAbstractButton>

class QLabel;

namespace lv {

inline constexpr Spring kCollapseSpring{0.3, 0.85};
inline constexpr qreal kCollapsibleSpacing = 12;

// "title. subtitle. Expanded" or "… Collapsed"; the empty subtitle leaves nothing between the separators.
QString collapsibleHeaderLabel(const QString &title, const QString &subtitle, bool expanded);
// "Double-tap to collapse" or "Double-tap to expand".
QString collapsibleHeaderHint(bool expanded);

// The plain header button; read as one button with the composed label and hint.
class CollapsibleHeader : public QAbstractButton, public AccessibleElement {
  Q_OBJECT
public:
  CollapsibleHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
  // Degrees the chevron is turned: 0 pointing right, 90 pointing down.
  qreal chevronRotation() const { return rotation_; }
  void setChevronRotation(qreal degrees);
  void setExpandedState(bool expanded);
  // A new title, shown and read out as the first one was.
  void setTitle(const QString &title);
  QLabel *titleLabel() const { return title_; }
  QLabel *subtitleLabel() const { return subtitle_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QStringList accessibleActions() const override;
  void accessiblePress() override { click(); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString titleSource_;
  QString subtitleSource_;
  QLabel *title_;
  QLabel *subtitle_;
  QWidget *chevronSlot_;
  qreal rotation_ = 0;
  bool expanded_ = false;
};

// The caller's content under the header while expanded; it slides in from the top edge and fades
// in with the one spring. Collapsed, the content is hidden and takes no space.
class CollapsiblePanel : public SurfacePanel {
  Q_OBJECT
public:
  CollapsiblePanel(const QString &title, const QString &subtitle, bool isExpanded, QWidget *content,
                   QWidget *parent = nullptr);

  bool isExpanded() const { return expanded_; }
  // The caller's own change shows at once; a click on the header animates.
  void setExpanded(bool expanded);
  CollapsibleHeader *header() const { return header_; }
  QWidget *body() const { return body_; }
  QWidget *panelContent() const { return content_; }
  // The space between header and content now: 0 collapsed, 12 expanded.
  qreal contentSpacing() const;
  SpringAnimator &animator() { return progress_; }

signals:
  void expandedChanged(bool expanded);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void applyExpanded(bool expanded, bool animated);
  void applyProgress();

  bool expanded_;
  CollapsibleHeader *header_;
  QWidget *body_;
  QWidget *content_;
  SpringAnimator progress_;
};

} // namespace lv
