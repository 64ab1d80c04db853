// The two button looks: the tinted primary button and the quiet ghost button.
#pragma once

#include "app/kit/Motion.hpp"

#include <QAbstractButton>

namespace lv {

// `glow` travels with the tint and changes nothing in the look.
struct PremiumButtonStyle {
  QColor tint;
  QColor glow;
};

struct PremiumGhostButtonStyle {};

// The look by state. Primary: the fill answers only to pressing and the outline only to
// hovering. Ghost: pressing overrides hovering for the fill. Both shrink to 0.99 while pressed.
SurfaceLook premiumButtonLook(const PremiumButtonStyle &style, bool pressed, bool hovered);
SurfaceLook premiumGhostButtonLook(bool pressed, bool hovered);

inline constexpr int kButtonPressMs = 160;
inline constexpr int kButtonHoverMs = 120;
inline constexpr qreal kDisabledButtonOpacity = 0.4;

// A button dressed in one of the two looks: 13-point semibold label in ice (unless the caller
// sets its own font or label colour), 14 × 10 padding, corner radius 8. A disabled button is drawn
// faded (kDisabledButtonOpacity, unless its screen fades it with an opacity effect of its own) and
// shows no pointing hand, so it never looks pressable. The label is the accessible name.
class PremiumButton : public QAbstractButton {
  Q_OBJECT
public:
  PremiumButton(const QString &text, const PremiumButtonStyle &style, QWidget *parent = nullptr);
  PremiumButton(const QString &text, PremiumGhostButtonStyle style, QWidget *parent = nullptr);

  bool isGhost() const { return ghost_; }
  bool isHovered() const { return hovered_; }
  // Null for the ghost look, which casts no shadow.
  SurfaceShadow *shadow() const { return shadow_; }
  // The look on screen now (mid-transition while animating) and the one it is heading for.
  const SurfaceLook &look() const { return animator_.current(); }
  const SurfaceLook &targetLook() const { return animator_.target(); }
  LookAnimator &animator() { return animator_; }

  // A new tint and glow for the primary look, eased in over `durationMs`; the ghost look ignores it.
  void setButtonStyle(const PremiumButtonStyle &style, int durationMs);
  const PremiumButtonStyle &buttonStyle() const { return style_; }

  // A symbol before the label, drawn in the label colour.
  void setSymbol(const QString &systemName);
  void setLabelColor(const QColor &color);
  void setText(const QString &text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void changeEvent(QEvent *event) override;
  // Draws what sits on the surface (the symbol and the text, centred), with the painter already
  // scaled for the pressed look.
  virtual void paintLabel(QPainter &painter, const QRectF &area);
  const QColor &labelColor() const { return labelColor_; }

private:
  PremiumButton(const QString &text, bool ghost, const PremiumButtonStyle &style, QWidget *parent);
  SurfaceLook lookFor(bool pressed, bool hovered) const;
  void refreshLook(int durationMs);

  bool ghost_;
  PremiumButtonStyle style_;
  bool hovered_ = false;
  bool pressedShown_ = false;
  QString symbol_;
  QColor labelColor_;
  LookAnimator animator_;
  SurfaceShadow *shadow_ = nullptr;
};

} // namespace lv
