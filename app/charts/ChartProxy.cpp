// Maps a chart's data values to pixels and back: the plot frame, the x of a date, the date at an x,
// and the y of a value under a linear or logarithmic axis.
#include "app/charts/ChartProxy.hpp"

#include <cmath>

namespace lv {

ChartProxy::ChartProxy(QRectF plotFrame, double xStart, double xEnd, double yLower, double yUpper, bool logarithmic)
    : plotFrame_(plotFrame), xStart_(xStart), xEnd_(xEnd > xStart ? xEnd : xStart + 1), yLower_(yLower),
      yUpper_(yUpper > yLower ? yUpper : yLower + 1), logarithmic_(logarithmic && yLower > 0) {
  if (logarithmic_ && !(yUpper_ > yLower_))
    logarithmic_ = false;
}

double ChartProxy::xPosition(double seconds) const {
  return plotFrame_.left() + (seconds - xStart_) / (xEnd_ - xStart_) * plotFrame_.width();
}

double ChartProxy::secondsAt(double x) const {
  if (plotFrame_.width() <= 0)
    return xStart_;
  return xStart_ + (x - plotFrame_.left()) / plotFrame_.width() * (xEnd_ - xStart_);
}

double ChartProxy::yFraction(double value) const {
  if (logarithmic_)
    return (std::log(value) - std::log(yLower_)) / (std::log(yUpper_) - std::log(yLower_));
  return (value - yLower_) / (yUpper_ - yLower_);
}

std::optional<double> ChartProxy::yPosition(double value) const {
  if (!std::isfinite(value) || (logarithmic_ && value <= 0))
    return std::nullopt;
  return plotFrame_.bottom() - yFraction(value) * plotFrame_.height();
}

double ChartProxy::valueAt(double y) const {
  const double fraction = plotFrame_.height() > 0 ? (plotFrame_.bottom() - y) / plotFrame_.height() : 0;
  if (logarithmic_)
    return std::exp(std::log(yLower_) + fraction * (std::log(yUpper_) - std::log(yLower_)));
  return yLower_ + fraction * (yUpper_ - yLower_);
}

} // namespace lv
