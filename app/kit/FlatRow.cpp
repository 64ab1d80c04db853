// A plain list row of the flat theme: selection bar, leading and trailing content, hover fill and hairline.
#include "app/kit/FlatRow.hpp"

#include "app/kit/AppTokens.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace lv {

namespace {

constexpr int kSelectionBarWidth = 2;

class FlatRowAccessible : public QAccessibleWidget {
public:
  explicit FlatRowAccessible(FlatRow *row) : QAccessibleWidget(row, QAccessible::ListItem) {}
  QAccessible::State state() const override {
    QAccessible::State current = QAccessibleWidget::state();
    current.selectable = true;
    current.selected = static_cast<const FlatRow *>(widget())->isSelected();
    return current;
  }
};

QAccessibleInterface *flatRowAccessibleFactory(const QString &className, QObject *object) {
  if (className == QLatin1String("lv::FlatRow") && object && object->isWidgetType())
    return new FlatRowAccessible(static_cast<FlatRow *>(object));
  return nullptr;
}

void installAccessibleFactory() {
  static const bool installed = (QAccessible::installFactory(flatRowAccessibleFactory), true);
  (void)installed;
}

} // namespace

QColor flatRowBackground(bool selected, bool hovered) {
  if (selected)
    return withOpacity(AppPalette::accent, 0.1);
  if (hovered)
    return AppSurface::s1;
  return Qt::transparent;
}

FlatRow::FlatRow(QWidget *leading, QWidget *trailing, bool isSelected, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), selected_(isSelected), onTap_(std::move(onTap)) {
  installAccessibleFactory();
  auto *row = new QHBoxLayout(this);
  // The selection bar and the 12-point gap after it are painted, not laid out.
  row->setContentsMargins(kSelectionBarWidth + 12 + 12, 10, 12, 10);
  // The flexible gap is at least 12 plus the 12-point spacing on each side of it.
  row->setSpacing(0);
  if (leading)
    row->addWidget(leading, 0, Qt::AlignVCenter);
  row->addSpacing(36);
  row->addStretch(1);
  if (trailing)
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  setMinimumHeight(40);
  setAttribute(Qt::WA_Hover);
}

void FlatRow::setSelected(bool selected) {
  if (selected == selected_)
    return;
  selected_ = selected;
  update();
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void FlatRow::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void FlatRow::leaveEvent(QEvent *event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void FlatRow::mousePressEvent(QMouseEvent *event) {
  pressedInside_ = event->button() == Qt::LeftButton;
  event->accept();
}

void FlatRow::mouseReleaseEvent(QMouseEvent *event) {
  const bool click = pressedInside_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressedInside_ = false;
  event->accept();
  if (click && onTap_)
    onTap_();
}

void FlatRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), flatRowBackground(selected_, hovered_));
  if (selected_)
    painter.fillRect(QRect(0, 0, kSelectionBarWidth, height()), AppPalette::accent);
  painter.fillRect(QRect(0, height() - 1, width(), 1), AppSurface::border);
}

} // namespace lv
