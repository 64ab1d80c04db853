// The pill-shaped buttons that jump between the sections of the settings screen.
#pragma once

#include "app/kit/Motion.hpp"

#include <QAbstractButton>

namespace lv {

// Capsule in white at 0.06 (0.10 pressed), outline at 0.10 (0.18 pressed), drawn at 0.97 while pressed.
SurfaceLook settingsPillLook(bool pressed);

inline constexpr int kPillPressMs = 120;

// 12-point muted label, 12 × 6 padding. No hover or selected look; the layout size never
// changes while pressed, only the drawing shrinks.
class SettingsPillButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit SettingsPillButton(const QString &text, QWidget *parent = nullptr);
  const SurfaceLook &look() const { return animator_.current(); }
  LookAnimator &animator() { return animator_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void refreshLook();

  bool pressedShown_ = false;
  LookAnimator animator_;
};

} // namespace lv
