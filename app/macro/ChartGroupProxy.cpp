// The hover date shared by the cards of one small-multiple group.
#include "app/macro/ChartGroupProxy.hpp"

namespace lv {

void ChartGroupProxy::setHover(std::optional<Date> date) {
  if (date == hoverDate_)
    return;
  hoverDate_ = date;
  emit hoverChanged();
}

} // namespace lv
