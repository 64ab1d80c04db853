// What the shell lays over its split view: the palette's scrim and the toast card it shows by default.
#include "app/shell/ShellOverlays.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QAccessible>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace lv {

namespace {

QString overlayText(const std::string &text) { return QString::fromStdString(text); }

constexpr int kAccentBarWidth = 4;

} // namespace

PaletteScrim::PaletteScrim(std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), onDismiss_(std::move(onDismiss)) {
  setObjectName("command_palette_scrim");
}

void PaletteScrim::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), black(0.18));
}

void PaletteScrim::mousePressEvent(QMouseEvent *event) {
  event->accept();
  // A press the palette left unhandled reaches the scrim too; only one on the scrim itself closes it.
  if (childAt(event->position().toPoint()))
    return;
  if (onDismiss_)
    onDismiss_();
}

QColor toastAccent(ToastType type) {
  switch (type) {
  case ToastType::success:
    return AppPalette::success;
  case ToastType::error:
    return AppPalette::danger;
  case ToastType::info:
    return AppPalette::ocean;
  case ToastType::warning:
    return AppPalette::ember;
  }
  return AppPalette::ocean;
}

QString toastWord(ToastType type) {
  switch (type) {
  case ToastType::success:
    return QStringLiteral("Success");
  case ToastType::error:
    return QStringLiteral("Error");
  case ToastType::info:
    return QStringLiteral("Info");
  case ToastType::warning:
    return QStringLiteral("Warning");
  }
  return QStringLiteral("Info");
}

ToastCard::ToastCard(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent), coordinator_(coordinator) {
  setObjectName("toast");
  setFixedWidth(kToastCardWidth);
  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // A short message leaves the card its full width and sits against the trailing edge.
  row->addStretch(1);
  row->addSpacing(kAccentBarWidth);
  auto *content = new QHBoxLayout;
  content->setContentsMargins(16, 12, 16, 12);
  content->setSpacing(12);
  content->addWidget(new IllustrationView("brand-monogram", QSize(22, 22), this), 0, Qt::AlignVCenter);
  message_ = new LineLimitedLabel(QString(), 3, this);
  message_->setObjectName("toast_message");
  styleLabel(message_, systemFont(13, QFont::DemiBold), AppPalette::ice);
  content->addWidget(message_, 0, Qt::AlignVCenter);
  auto *close = new QToolButton(this);
  close->setObjectName("dismiss_notification");
  close->setAccessibleName("Dismiss notification");
  close->setAutoRaise(true);
  close->setFixedSize(28, 28);
  close->setIconSize(QSize(12, 12));
  close->setIcon(QIcon(symbolPixmap("xmark", 12, AppPalette::mutedText, SymbolWeight::regular, devicePixelRatioF())));
  close->setCursor(Qt::PointingHandCursor);
  close->setStyleSheet("QToolButton { border: none; background: transparent; }");
  close_ = close;
  content->addWidget(close, 0, Qt::AlignVCenter);
  row->addLayout(content);

  auto *shadow = new SurfaceShadow(this);
  SurfaceLook look;
  look.cornerRadius = 8;
  look.shadow = AppElevation::e2;
  shadow->setLook(look);

  AppCoordinator *owner = &coordinator_;
  connect(close, &QAbstractButton::clicked, this, [owner] { owner->dismissToast(); });
  connect(&coordinator_, &ObservableStore::changed, this, &ToastCard::refresh);
  refresh();
}

QString ToastCard::message() const { return message_->text(); }

void ToastCard::refresh() {
  const auto &toast = coordinator_.toast();
  if (!toast)
    return;
  const QString message = overlayText(toast->message);
  accent_ = toastAccent(toast->type);
  const QString label = toastWord(toast->type) + QStringLiteral(": ") + message;
  if (message_->text() == message && accessibleName() == label) {
    update();
    return;
  }
  message_->setText(message);
  // A message cut at its third line (a long name in it) shows whole in the tooltip.
  message_->setToolTip(plainToolTip(message));
  // As wide as the text needs, up to what the card leaves it; longer messages wrap (three lines at most).
  const int available = kToastCardWidth - kAccentBarWidth - 2 * 16 - 22 - 28 - 2 * 12;
  message_->setMinimumWidth(std::min(message_->fontMetrics().horizontalAdvance(message) + 2, available));
  message_->setMaximumWidth(available);
  setAccessibleName(label);
  update();
  // Assistive technologies read a new toast out as soon as it appears.
  QAccessibleEvent announcement(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&announcement);
}

void ToastCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = continuousRoundedRect(QRectF(rect()), 8);
  painter.setClipPath(shape);
  // Without a blur behind it, a translucent card lets the screen's text show through; the
  // same dark is laid over an opaque ground.
  painter.fillPath(shape, AppPalette::carbon);
  painter.fillPath(shape, black(0.75));
  // The bar stands just before the content, as tall as the card.
  const QRect content = layout()->itemAt(layout()->count() - 1)->geometry();
  painter.fillRect(QRect(content.left() - kAccentBarWidth, 0, kAccentBarWidth, height()), accent_);
  painter.setClipping(false);
  SurfaceLook outline;
  outline.cornerRadius = 8;
  outline.stroke = AppSurface::border;
  paintSurface(painter, rect(), outline);
}

} // namespace lv
