// A category x axis: one evenly spaced slot per distinct text, in the order the marks first use them.
#include "app/charts/ChartCategoryScale.hpp"

#include <cmath>

namespace lv {

void ChartCategoryScale::add(const QString &category) {
  if (slots_.contains(category))
    return;
  slots_.insert(category, static_cast<int>(categories_.size()));
  categories_.push_back(category);
}

std::optional<int> ChartCategoryScale::slotOf(const QString &category) const {
  const auto found = slots_.constFind(category);
  if (found == slots_.constEnd())
    return std::nullopt;
  return *found;
}

std::optional<double> ChartCategoryScale::position(const QString &category, double width) const {
  const auto slot = slotOf(category);
  if (!slot)
    return std::nullopt;
  return (*slot + 0.5) * width / size();
}

std::optional<QString> ChartCategoryScale::categoryAt(double x, double width) const {
  if (categories_.isEmpty() || !(width > 0) || !(x >= 0) || x > width)
    return std::nullopt;
  const int slot = static_cast<int>(std::floor(x / width * size()));
  return categories_[std::min(slot, size() - 1)];
}

} // namespace lv
