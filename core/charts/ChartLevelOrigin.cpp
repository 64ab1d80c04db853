// The bar a price level was read from and its JSON form.
#include "core/charts/ChartLevelOrigin.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const ChartLevelOrigin &value) {
  return JsonObjectWriter().field("price", value.price).field("barDate", value.barDate).done();
}

void fromJson(const JsonReader &reader, ChartLevelOrigin &out) {
  ChartLevelOrigin origin;
  origin.price = reader.required<double>("price");
  origin.barDate = reader.required<std::string>("barDate");
  out = origin;
}

} // namespace lv
