// What the shell lays over its split view: the palette's scrim and the toast card it shows by default.
#pragma once

#include "app/core/ToastState.hpp"

#include <QColor>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QFontMetrics;
class QLabel;

namespace lv {

class AppCoordinator;
class PlainLabel;

// Builds one overlay's content as a child of `parent`. Called each time the overlay comes on screen;
// the content is deleted (deleteLater) each time it leaves, so nothing it shows outlives one showing.
using OverlayFactory = std::function<QWidget *(QWidget *parent)>;

// Black at 0.18 over the whole window; a click on the scrim itself, not on what lies on it, runs
// `onDismiss`.
class PaletteScrim final : public QWidget {
  Q_OBJECT
public:
  PaletteScrim(std::function<void()> onDismiss, QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  std::function<void()> onDismiss_;
};

// The accent colour of a toast's type and the word its spoken label starts with.
QColor toastAccent(ToastType type);
QString toastWord(ToastType type);

inline constexpr int kToastCardWidth = 420;

// The message as the card shows it: `subject` (text the user gave, found in the message) elided so it
// keeps to one line of `width`; the message unchanged when it holds no subject.
QString toastShownText(const QString &message, const QString &subject, const QFontMetrics &metrics, int width);

// Where a toast card of `size` goes in `area` of `host`: at the trailing edge from `top` down, else at
// the leading edge, at the first place that covers no button, field or other control of `host` (the
// card's own left out); where every place covers one, the place that covers least.
QRect toastPlacement(const QWidget &host, const QWidget &card, QSize size, const QRect &area, int inset, int top);

// The coordinator's current toast: monogram, the message in at most three lines and a close button,
// behind an accent bar, on a dark rounded card 420 wide. It follows the toast as it is replaced and
// closes it early through the coordinator (which also cancels the pending dismissal).
class ToastCard final : public QWidget {
  Q_OBJECT
public:
  explicit ToastCard(AppCoordinator &coordinator, QWidget *parent = nullptr);

  QColor accent() const { return accent_; }
  QString message() const;
  QAbstractButton *closeButton() const { return close_; }
  QLabel *messageLabel() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void refresh();

  AppCoordinator &coordinator_;
  QColor accent_;
  PlainLabel *message_;
  QAbstractButton *close_;
};

} // namespace lv
