// Holding a page's layouts while it changes, then laying it out once.
#include "app/kit/LayoutHold.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>

#include <algorithm>

namespace lv {

namespace {

// Added to a visible parent's layout, which queues its show: laid out, not visible, yet never
// hidden or shown by hand.
bool isWaitingForShow(const QWidget *widget) {
  return widget->parentWidget()->isVisible() && widget->testAttribute(Qt::WA_LaidOut) &&
         !widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

bool isShownChild(const QObject *child) {
  const auto *widget = qobject_cast<const QWidget *>(child);
  return widget && !widget->isWindow() && widget->isVisible();
}

// What running a layout first does to the layouts nested in it, so their cached sizes are asked afresh.
void invalidateNested(QLayout *layout) {
  for (int index = 0; index < layout->count(); ++index) {
    if (QLayout *nested = layout->itemAt(index)->layout()) {
      nested->invalidate();
      invalidateNested(nested);
    }
  }
}

// Shows the children that wait for their queued show (their own layouts run as they are shown) and
// then runs the layout requests below `widget`, children first, so a request a child's layout posts
// for its parent is there when the parent's turn comes.
void showAndRunRequestsUp(QWidget *widget) {
  for (QObject *child : widget->children()) {
    auto *shown = qobject_cast<QWidget *>(child);
    if (!shown || shown->isWindow())
      continue;
    if (shown->isVisible())
      showAndRunRequestsUp(shown);
    else if (isWaitingForShow(shown))
      shown->show();
  }
  QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
}

void activateDown(QWidget *widget) {
  if (QLayout *layout = widget->layout())
    layout->activate();
  for (QObject *child : widget->children()) {
    if (isShownChild(child))
      activateDown(static_cast<QWidget *>(child));
  }
}

void activateUp(QWidget *widget) {
  for (QObject *child : widget->children()) {
    if (isShownChild(child))
      activateUp(static_cast<QWidget *>(child));
  }
  if (QLayout *layout = widget->layout())
    layout->activate();
}

} // namespace

// Notes which held widgets were asked to lay out; the held layout itself ignores the request.
class LayoutHold::Listener final : public QObject {
public:
  std::vector<const QObject *> asked;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::LayoutRequest && std::find(asked.begin(), asked.end(), watched) == asked.end())
      asked.push_back(watched);
    return false;
  }
};

LayoutHold::LayoutHold() : listener_(std::make_unique<Listener>()) {}

LayoutHold::~LayoutHold() { drop(); }

void LayoutHold::hold(const std::vector<QWidget *> &spine) {
  if (held_)
    return;
  held_ = true;
  spine_.clear();
  listener_->asked.clear();
  for (QWidget *widget : spine) {
    if (!widget || !widget->layout())
      continue;
    widget->layout()->setEnabled(false);
    widget->installEventFilter(listener_.get());
    spine_.emplace_back(widget);
  }
}

void LayoutHold::drop() {
  if (!held_)
    return;
  held_ = false;
  for (const QPointer<QWidget> &widget : spine_) {
    if (!widget)
      continue;
    widget->removeEventFilter(listener_.get());
    if (widget->layout())
      widget->layout()->setEnabled(true);
  }
  spine_.clear();
  listener_->asked.clear();
}

void LayoutHold::release(QWidget *root) {
  if (!held_)
    return;
  held_ = false;
  showAndRunRequestsUp(root);
  for (const QPointer<QWidget> &widget : spine_) {
    if (!widget)
      continue;
    QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
    widget->removeEventFilter(listener_.get());
    QLayout *layout = widget->layout();
    if (!layout)
      continue;
    layout->setEnabled(true);
    // A held layout let a resize of its widget pass; it runs again at the new size.
    const QRect area = widget->testAttribute(Qt::WA_LayoutOnEntireRect) ? widget->rect() : widget->contentsRect();
    if (layout->geometry() != area)
      layout->invalidate();
    if (std::find(listener_->asked.begin(), listener_->asked.end(), widget.data()) == listener_->asked.end())
      continue;
    // As running it would: the nested layouts forget their sizes and the one around is told.
    invalidateNested(layout);
    widget->updateGeometry();
  }
  spine_.clear();
  listener_->asked.clear();
}

void settleLayouts(QWidget *root) {
  activateDown(root);
  activateUp(root);
}

} // namespace lv
