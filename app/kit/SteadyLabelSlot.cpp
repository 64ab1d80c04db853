// A slot for one label that relays out the page only when the label's size changes.
#include "app/kit/SteadyLabelSlot.hpp"

#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace lv {

namespace {

// Past this many widths the slot stops checking and passes every request on.
constexpr std::size_t kKeptWidths = 6;

} // namespace

SteadyLabelSlot::SteadyLabelSlot(QLabel *label, QWidget *parent) : QWidget(parent), label_(label) {
  label_->setParent(this);
  setSizePolicy(label_->sizePolicy());
  setMinimumSize(label_->minimumSize());
  setMaximumSize(label_->maximumSize());
  label_->setGeometry(rect());
  label_->show();
}

void SteadyLabelSlot::note(std::optional<QSize> &given, QSize now) const {
  if (!given)
    given = now;
  else if (*given != now)
    changed_ = true;
}

QSize SteadyLabelSlot::sizeHint() const {
  const QSize hint = label_->sizeHint();
  note(givenHint_, hint);
  return hint;
}

QSize SteadyLabelSlot::minimumSizeHint() const {
  const QSize minimum = label_->minimumSizeHint();
  note(givenMinimum_, minimum);
  return minimum;
}

bool SteadyLabelSlot::hasHeightForWidth() const { return label_->hasHeightForWidth(); }

int SteadyLabelSlot::heightForWidth(int width) const {
  const int height = label_->heightForWidth(width);
  const auto kept = std::find_if(givenHeights_.begin(), givenHeights_.end(),
                                 [width](const std::pair<int, int> &given) { return given.first == width; });
  if (kept != givenHeights_.end()) {
    if (kept->second != height)
      changed_ = true;
  } else if (givenHeights_.size() < kKeptWidths) {
    givenHeights_.emplace_back(width, height);
  } else {
    changed_ = true;
  }
  return height;
}

bool SteadyLabelSlot::event(QEvent *event) {
  switch (event->type()) {
  case QEvent::LayoutRequest:
    passOnIfMoved();
    return true;
  case QEvent::Show:
    // While the slot was not visible the label's requests were not posted at all.
    passOnIfMoved();
    break;
  default:
    break;
  }
  return QWidget::event(event);
}

void SteadyLabelSlot::passOnIfMoved() {
  bool moved = changed_ || label_->sizePolicy() != sizePolicy();
  if (!moved && givenHint_)
    moved = label_->sizeHint() != *givenHint_;
  if (!moved && givenMinimum_)
    moved = label_->minimumSizeHint() != *givenMinimum_;
  for (const auto &[width, height] : givenHeights_)
    moved = moved || label_->heightForWidth(width) != height;
  if (moved)
    passOn();
}

void SteadyLabelSlot::passOn() {
  givenHint_.reset();
  givenMinimum_.reset();
  givenHeights_.clear();
  changed_ = false;
  ++relayouts_;
  if (label_->sizePolicy() != sizePolicy())
    setSizePolicy(label_->sizePolicy());
  updateGeometry();
}

void SteadyLabelSlot::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  label_->setGeometry(rect());
}

} // namespace lv
