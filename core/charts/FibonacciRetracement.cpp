// Retracement levels over one price range and its JSON form.
#include "core/charts/FibonacciRetracement.hpp"

#include "core/foundation/JsonKit.hpp"

#include <algorithm>

namespace lv {

namespace {

constexpr double kRetracementRatios[] = {0.0, 0.236, 0.382, 0.5, 0.618, 0.786, 1.0};

} // namespace

std::array<FibonacciRetracement::Level, 7> FibonacciRetracement::levels() const {
  const double top = std::max(lowPrice, highPrice);
  const double bottom = std::min(lowPrice, highPrice);
  std::array<Level, 7> result{};
  for (std::size_t i = 0; i < result.size(); ++i)
    result[i] = {kRetracementRatios[i], top - (top - bottom) * kRetracementRatios[i]};
  return result;
}

Json toJson(const FibonacciRetracement &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("label", value.label)
      .field("lowPrice", value.lowPrice)
      .field("highPrice", value.highPrice)
      .field("throughDate", value.throughDate)
      .done();
}

void fromJson(const JsonReader &reader, FibonacciRetracement &out) {
  FibonacciRetracement retracement;
  retracement.id = reader.required<std::string>("id");
  retracement.label = reader.required<std::string>("label");
  retracement.lowPrice = reader.required<double>("lowPrice");
  retracement.highPrice = reader.required<double>("highPrice");
  retracement.throughDate = reader.optional<std::string>("throughDate");
  out = std::move(retracement);
}

} // namespace lv
