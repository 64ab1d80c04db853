// A full-width tile with a title, a subtitle and a drawn on/off switch; a click anywhere flips it.
#pragma once

#include "app/kit/KitAccessible.hpp"
#include "app/kit/Motion.hpp"

#include <QAbstractButton>

class QLabel;

namespace lv {

class LineLimitedLabel;

// The tile behind the texts: white at 0.06 (0.1 hovered); outline the tint at 0.65 while on,
// else white at 0.08 (0.14 hovered). Corner radius 12.
SurfaceLook toggleTileLook(bool on, bool hovered, const QColor &tint);

// Where the knob and the track stand for a switch position from 0 (off) to 1 (on), inside a
// 44 × 24 track whose top-left corner is `origin`: the 18-point knob sits 3 points inside either end.
QRectF toggleKnobRect(QPointF origin, qreal position);

inline constexpr int kToggleHoverMs = 150;
inline constexpr Spring kToggleSpring{0.25, 0.7};

// The caller's Boolean is the button's checked state: a click flips it and emits toggled().
// Read as one toggle named by the title, whose value is "On" or "Off"; the subtitle is not read.
class ToggleTile : public QAbstractButton, public AccessibleElement {
  Q_OBJECT
public:
  ToggleTile(const QString &title, const QString &subtitle, bool isOn, const QColor &tint, QWidget *parent = nullptr);

  bool isOn() const { return isChecked(); }
  void setOn(bool on) { setChecked(on); }
  bool isHovered() const { return hovered_; }
  // The tile's look on screen now, with the outline the on state gives it.
  SurfaceLook look() const;
  // 0 off, 1 on; between while the knob slides.
  qreal switchPosition() const { return knob_.value(); }
  SpringAnimator &knobAnimator() { return knob_; }
  LookAnimator &hoverAnimator() { return hover_; }
  // The switch track in the tile's coordinates.
  QRectF trackRect() const;
  QLabel *titleLabel() const { return title_; }
  LineLimitedLabel *subtitleLabel() const { return subtitle_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

  QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
  QString accessibleValue() const override;
  void addAccessibleState(QAccessible::State &state) const override;
  QStringList accessibleActions() const override;
  void accessiblePress() override { click(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QColor tint_;
  bool hovered_ = false;
  QLabel *title_;
  LineLimitedLabel *subtitle_;
  QWidget *switchSlot_;
  LookAnimator hover_;
  SpringAnimator knob_;
};

} // namespace lv
