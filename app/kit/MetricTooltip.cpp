// Wraps any content and explains it in a tooltip while the pointer rests on it.
#include "app/kit/MetricTooltip.hpp"

#include <QVBoxLayout>

namespace lv {

// Tooltip requests that the content leaves unanswered bubble up to this wrapper.
MetricTooltip::MetricTooltip(const QString &explanation, QWidget *content, QWidget *parent)
    : QWidget(parent), content_(content) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content_);
  setToolTip(explanation);
}

} // namespace lv
