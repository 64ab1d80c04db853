// The two cards that stand in a chart's place: the empty state with its one fixing action, and the
// loading placeholder with its dashed axis frame, sweeping light band and spinner line.
#pragma once

#include <QLineF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace lv {

class PremiumButton;

class ChartEmptyState : public QWidget {
  Q_OBJECT

public:
  // The button exists only when both the label and the action are given.
  ChartEmptyState(const QString &icon, const QString &title, const QString &message,
                  std::optional<QString> actionLabel, std::function<void()> action, double height,
                  QWidget *parent = nullptr);

  // Null without one.
  PremiumButton *actionButton() const { return button_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  PremiumButton *button_ = nullptr;
};

class ChartLoadingPlaceholder : public QWidget {
  Q_OBJECT

public:
  ChartLoadingPlaceholder(double height, const QString &message, QWidget *parent = nullptr);

  // The dashed axes and three grid lines of a frame this size (y grows downwards).
  static std::vector<QLineF> axisFrameLines(QSizeF frame);
  // The band inside a frame this size at a phase, before blurring: half the inset area wide.
  static QRectF shimmerBand(QSizeF frame, double phase);

  double shimmerPhase() const { return shimmerPhase_; }
  bool isShimmering() const;
  QWidget *chartFrame() const { return frame_; }

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  friend class ChartLoadingFrame;

  QWidget *frame_ = nullptr;
  QVariantAnimation *shimmer_ = nullptr;
  double shimmerPhase_ = -0.5;
};

} // namespace lv
