// One line of a chart's hover tooltip: a coloured dot, a label and an already formatted value.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace lv {

// Every row gets a new random id when it is made, so two rows made alike are still different rows;
// a copy is the same row.
class ChartTooltipRow {
public:
  ChartTooltipRow(QString label, QString value, QColor color, std::optional<QString> systemImage = std::nullopt);

  const QUuid &id() const { return id_; }
  const QString &label() const { return label_; }
  const QString &value() const { return value_; }
  const QColor &color() const { return color_; }
  // The symbol shown beside the dot, by its system symbol name.
  const std::optional<QString> &systemImage() const { return systemImage_; }
  void setSystemImage(std::optional<QString> name) { systemImage_ = std::move(name); }

  bool operator==(const ChartTooltipRow &) const = default;

private:
  QUuid id_;
  QString label_;
  QString value_;
  QColor color_;
  std::optional<QString> systemImage_;
};

// Covers all five fields, as equality does.
size_t qHash(const ChartTooltipRow &row, size_t seed = 0);

} // namespace lv
