// What the shell lays over its split view: the palette's scrim and the toast card it shows by default.
#include "app/shell/ShellOverlays.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabBar>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace lv {

namespace {

QString overlayText(const std::string &text) { return QString::fromStdString(text); }

constexpr int kAccentBarWidth = 4;

} // namespace

QString toastShownText(const QString &message, const QString &subject, const QFontMetrics &metrics, int width) {
  const qsizetype at = subject.isEmpty() ? -1 : message.indexOf(subject);
  if (at < 0)
    return message;
  // The user's text gets what the program's words leave of one line, and never less than a third of it.
  const int rest = metrics.horizontalAdvance(message) - metrics.horizontalAdvance(subject);
  const int room = std::max(width - rest - 4, width / 3);
  QString elided = metrics.elidedText(subject, Qt::ElideRight, room);
  elided.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Kept on one line: the label may break the program's words, never the user's text. A word joiner
  // between its characters forbids every break (between CJK characters too), and spaces do not break.
  QString joined;
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, elided);
  qsizetype start = 0;
  while (clusters.toNextBoundary() != -1) {
    if (start != 0)
      joined += QChar(0x2060);
    const QString cluster = elided.mid(start, clusters.position() - start);
    joined += cluster == QStringLiteral(" ") ? QString(QChar(0x00A0)) : cluster;
    start = clusters.position();
  }
  return message.left(at) + joined + message.mid(at + subject.size());
}

QRect toastPlacement(const QWidget &host, const QWidget &card, QSize size, const QRect &area, int inset, int top) {
  // What the user may be about to press, as it stands on screen (clipped by scrolled views).
  std::vector<QRect> controls;
  for (const QWidget *widget : host.findChildren<QWidget *>()) {
    const bool pressable = qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget) ||
                           qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
                           qobject_cast<const QSlider *>(widget) || qobject_cast<const QTabBar *>(widget) ||
                           qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
    if (!pressable || !widget->isVisibleTo(&host) || !widget->isEnabled())
      continue;
    if (widget == &card || card.isAncestorOf(widget))
      continue;
    QRect shown(widget->mapTo(&host, QPoint()), widget->size());
    for (const QWidget *holder = widget->parentWidget(); holder && holder != &host && !shown.isEmpty();
         holder = holder->parentWidget())
      shown &= QRect(holder->mapTo(&host, QPoint()), holder->size());
    if (!shown.isEmpty())
      controls.push_back(shown);
  }
  const auto overlap = [&controls](const QRect &place) {
    qint64 covered = 0;
    for (const QRect &control : controls) {
      const QRect both = place & control;
      covered += static_cast<qint64>(both.width()) * both.height();
    }
    return covered;
  };
  // The trailing edge first, from under the toolbar down, then the leading edge.
  const int right = area.right() + 1 - inset - size.width();
  const int left = area.left() + inset;
  const int bottom = area.bottom() + 1 - inset - size.height();
  std::vector<QPoint> candidates;
  for (const int x : {right, left})
    for (int y = top; y <= std::max(top, bottom); y += 8)
      candidates.emplace_back(x, y);
  candidates.emplace_back(right, std::max(top, bottom));
  QRect best(QPoint(right, top), size);
  qint64 bestCovered = overlap(best);
  for (const QPoint &corner : candidates) {
    if (bestCovered == 0)
      break;
    const QRect place(corner, size);
    const qint64 covered = overlap(place);
    if (covered < bestCovered) {
      best = place;
      bestCovered = covered;
    }
  }
  return best;
}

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
  // The whole message wraps: a failure cut short by an ellipsis would hide its reason.
  message_ = new PlainLabel(QString(), this);
  message_->setObjectName("toast_message");
  message_->setWordWrap(true);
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

QLabel *ToastCard::messageLabel() const { return message_; }

void ToastCard::refresh() {
  const auto &toast = coordinator_.toast();
  if (!toast)
    return;
  const QString message = overlayText(toast->message);
  accent_ = toastAccent(toast->type);
  const QString label = toastWord(toast->type) + QStringLiteral(": ") + message;
  const int available = kToastCardWidth - kAccentBarWidth - 2 * 16 - 22 - 28 - 2 * 12;
  const QString shown = toastShownText(message, overlayText(toast->subject), message_->fontMetrics(), available);
  if (message_->text() == shown && accessibleName() == label) {
    update();
    return;
  }
  message_->setText(shown);
  // As wide as the text needs, up to what the card leaves it; longer messages wrap to their end.
  message_->setMinimumWidth(std::min(message_->fontMetrics().horizontalAdvance(shown) + 2, available));
  message_->setMaximumWidth(available);
  setToolTip(shown == message ? QString() : plainToolTip(message));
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
