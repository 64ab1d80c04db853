// A primary button that shows a spinner while the caller's operation runs and then a brief checkmark.
#pragma once

#include "app/kit/KitTimer.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"

#include <chrono>
#include <cstdint>

namespace lv {

enum class AsyncActionPhase { idle, loading, done };

inline constexpr std::chrono::milliseconds kAsyncDoneDuration{1400};
inline constexpr Spring kAsyncPhaseSpring{0.28, 0.8};

// The caller starts and ends the operation and reports it through setLoading(); the button only
// emits clicked(). When loading falls from true to false the checkmark shows in the success colour
// for 1.4 s; a later fall restarts those 1.4 s, and loading again meanwhile shows the spinner while
// the earlier reset still runs. Presses are ignored while loading and while the checkmark shows.
// Hidden during the checkmark, the button drops it (and its pending reset) at once, so it never
// comes back on screen stuck in that phase.
class AsyncActionButton : public PremiumButton {
  Q_OBJECT
public:
  AsyncActionButton(const QString &label, const PremiumButtonStyle &style, bool isLoading = false,
                    KitTimer &timer = systemKitTimer(), QWidget *parent = nullptr);

  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  bool showsDone() const { return showDone_; }
  AsyncActionPhase phase() const;
  // The caller's tint and glow; the style shown is success for both while the checkmark shows.
  const PremiumButtonStyle &callerStyle() const { return callerStyle_; }
  qreal labelOpacity() const { return loading_ ? 0.75 : 1.0; }
  // How far the leading indicator has come in: 0 absent, 1 fully there.
  qreal indicatorPresence() const { return indicator_.value(); }
  SpringAnimator &indicatorAnimator() { return indicator_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintLabel(QPainter &painter, const QRectF &area) override;
  void hideEvent(QHideEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void refresh();
  void endDone(std::uint64_t generation);

  PremiumButtonStyle callerStyle_;
  KitTimer &timer_;
  bool loading_;
  bool showDone_ = false;
  std::uint64_t doneGeneration_ = 0;
  SpringAnimator indicator_;
  FrameTicker *spinner_;
};

} // namespace lv
