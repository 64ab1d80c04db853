// One line of a chart's hover tooltip: a coloured dot, a label and an already formatted value.
#include "app/charts/ChartTooltipRow.hpp"

#include <utility>

namespace lv {

ChartTooltipRow::ChartTooltipRow(QString label, QString value, QColor color, std::optional<QString> systemImage)
    : id_(QUuid::createUuid()), label_(std::move(label)), value_(std::move(value)), color_(std::move(color)),
      systemImage_(std::move(systemImage)) {}

size_t qHash(const ChartTooltipRow &row, size_t seed) {
  const QRgba64 color = row.color().rgba64();
  return qHashMulti(seed, row.id(), row.label(), row.value(), quint64(color), int(row.color().spec()),
                    row.systemImage().has_value(), row.systemImage().value_or(QString()));
}

} // namespace lv
