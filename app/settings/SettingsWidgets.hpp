// Widgets the settings panels share: a slot that swaps its one widget, and a refresh run once per turn.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace lv {

class InsightTag;
class PremiumStatusBanner;
struct TintedText;

// Holds one widget at a time. The kit's banners and tags take their texts and tint when made, so a
// panel shows a new state by making a new one here; the old one leaves at once and is deleted later.
class WidgetSlot : public QWidget {
  Q_OBJECT
public:
  explicit WidgetSlot(QWidget *parent = nullptr);
  void replace(QWidget *widget);
  QWidget *current() const { return current_; }

private:
  QVBoxLayout *layout_;
  QPointer<QWidget> current_;
};

// Shows the banner in the slot, making a new one only when a text or the tint changed.
PremiumStatusBanner *showBanner(WidgetSlot &slot, const QString &title, const QString &subtitle, const QColor &tint);
// The same for a solid tag; the tag carries `objectName`.
InsightTag *showTag(WidgetSlot &slot, const TintedText &tag, const QString &objectName);

// Runs `refresh` on the next turn of the event loop, once however often it was asked for meanwhile,
// and never after `owner` is gone. Store writes come in bursts; the panel redraws once after them.
class CoalescedRefresh {
public:
  CoalescedRefresh(QObject &owner, std::function<void()> refresh) : owner_(&owner), refresh_(std::move(refresh)) {}
  void schedule();

private:
  QPointer<QObject> owner_;
  std::function<void()> refresh_;
  bool pending_ = false;
};

// A widget with a leading-aligned vertical stack at the given spacing and no margins.
QWidget *stackWidget(int spacing, QVBoxLayout **layout, QWidget *parent = nullptr);

} // namespace lv
