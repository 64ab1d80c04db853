// A small caption that says how long ago the shown data was updated and keeps itself current.
#pragma once

#include "app/kit/KitAccessible.hpp"
#include "app/kit/KitTimer.hpp"

#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <optional>

namespace lv {

inline constexpr std::chrono::milliseconds kLastUpdatedTick{15000};
inline constexpr int kLastUpdatedFadeMs = 300;

// Pure: "Updated just now" below 8 s (a future date included), then whole seconds below a minute,
// whole minutes below an hour, and whole hours with no larger unit ("Updated 48h ago").
QString lastUpdatedText(double ageSeconds);

// Draws nothing and takes no space while there is no date. Otherwise a caption re-rendered from
// the kit timer's wall clock every 15 s from when it comes on screen and on each new date, which
// cross-fades in. Read as the date in the locale's short date and time, not the relative text.
class LastUpdatedLabel : public QWidget, public AccessibleElement {
  Q_OBJECT
public:
  explicit LastUpdatedLabel(std::optional<Date> date, KitTimer &timer = systemKitTimer(), QWidget *parent = nullptr);

  void setDate(std::optional<Date> date);
  const std::optional<Date> &date() const { return date_; }
  // The caption as last rendered.
  const QString &text() const { return text_; }
  bool isTicking() const { return ticker_->isRunning(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void render();

  std::optional<Date> date_;
  KitTimer &timer_;
  FrameTicker *ticker_;
  QString text_;
  QString previous_;
  bool hiddenForNoDate_ = false;
  QVariantAnimation fade_;
};

} // namespace lv
