// A compact drop-down of the settings panels: the current value on a field-like button, the choices in a menu.
#include "app/kit/SettingsMenuSelector.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace lv {

namespace {

constexpr int kSelectorInsetX = 12;
constexpr int kSelectorInsetY = 11;
constexpr int kSelectorChevron = 12;

} // namespace

SettingsMenuSelector::SettingsMenuSelector(const QString &title, const QString &value, const QStringList &options,
                                           std::function<void(const QString &)> onSelect, QWidget *parent)
    : QToolButton(parent), onSelect_(std::move(onSelect)) {
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFont(systemFont(13, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title);
  setMenu(new QMenu(this));
  setText(value);
  setOptions(options);
}

void SettingsMenuSelector::setValue(const QString &value) {
  setText(value);
  update();
}

void SettingsMenuSelector::setOptions(const QStringList &options) {
  options_ = options;
  QMenu *entries = menu();
  entries->clear();
  for (qsizetype index = 0; index < options_.size(); ++index) {
    QAction *action = entries->addAction(QString());
    action->setText(mnemonicSafe(options_[index]));
    connect(action, &QAction::triggered, this, [this, index] { chooseAt(index); });
  }
}

void SettingsMenuSelector::choose(const QString &option) { chooseAt(options_.indexOf(option)); }

void SettingsMenuSelector::chooseAt(qsizetype index) {
  if (index < 0 || index >= options_.size())
    return;
  if (onSelectAt_) {
    onSelectAt_(index);
    return;
  }
  if (onSelect_)
    onSelect_(options_[index]);
}

QSize SettingsMenuSelector::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + kSelectorChevron + 8 + 2 * kSelectorInsetX,
          metrics.height() + 2 * kSelectorInsetY};
}

QSize SettingsMenuSelector::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {kSelectorChevron + 8 + 2 * kSelectorInsetX + metrics.horizontalAdvance(QStringLiteral("…")),
          metrics.height() + 2 * kSelectorInsetY};
}

void SettingsMenuSelector::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, white(0.08));
  painter.setPen(QPen(white(0.08), 1));
  painter.drawPath(shape);
  paintFocusRing(painter, *this, 8);

  const QRect inner = rect().adjusted(kSelectorInsetX, kSelectorInsetY, -kSelectorInsetX, -kSelectorInsetY);
  const QRect chevron(inner.right() - kSelectorChevron + 1, inner.center().y() - kSelectorChevron / 2, kSelectorChevron,
                      kSelectorChevron);
  const QPixmap mark = symbolPixmap(QStringLiteral("chevron.down"), kSelectorChevron, AppPalette::mutedText,
                                    SymbolWeight::regular, devicePixelRatioF());
  if (!mark.isNull())
    painter.drawPixmap(chevron.topLeft(), mark);
  const QRect textArea = inner.adjusted(0, 0, -(kSelectorChevron + 8), 0);
  painter.setFont(font());
  painter.setPen(AppPalette::ice);
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textArea.width()));
}

} // namespace lv
