// Widgets the settings panels share: a slot that swaps its one widget, and a refresh run once per turn.
#include "app/settings/SettingsWidgets.hpp"

#include "app/kit/InsightTag.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/settings/SettingsPresentation.hpp"

#include <QMetaObject>
#include <QVBoxLayout>

namespace lv {

WidgetSlot::WidgetSlot(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void WidgetSlot::replace(QWidget *widget) {
  if (QWidget *old = current_.data()) {
    // Out of the tree at once, so lookups find only the new one; deleted once its events are done.
    layout_->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  current_ = widget;
  if (!widget)
    return;
  widget->setParent(this);
  layout_->addWidget(widget);
  widget->show();
}

PremiumStatusBanner *showBanner(WidgetSlot &slot, const QString &title, const QString &subtitle, const QColor &tint) {
  if (auto *shown = qobject_cast<PremiumStatusBanner *>(slot.current());
      shown && shown->title() == title && shown->subtitle() == subtitle && shown->tint() == tint)
    return shown;
  auto *banner = new PremiumStatusBanner(title, subtitle, tint);
  slot.replace(banner);
  return banner;
}

InsightTag *showTag(WidgetSlot &slot, const TintedText &tag, const QString &objectName) {
  if (auto *shown = qobject_cast<InsightTag *>(slot.current());
      shown && shown->text() == tag.text && shown->tint() == tag.tint)
    return shown;
  auto *made = new InsightTag(tag.text, tag.tint);
  made->setObjectName(objectName);
  slot.replace(made);
  return made;
}

void CoalescedRefresh::schedule() {
  if (pending_ || !owner_)
    return;
  pending_ = true;
  QMetaObject::invokeMethod(
      owner_.data(),
      [this] {
        pending_ = false;
        refresh_();
      },
      Qt::QueuedConnection);
}

QWidget *stackWidget(int spacing, QVBoxLayout **layout, QWidget *parent) {
  auto *holder = new QWidget(parent);
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  stack->setAlignment(Qt::AlignTop);
  *layout = stack;
  return holder;
}

} // namespace lv
