// The small dark card that lists the values under the pointer: a title, an optional subtitle and rows.
#pragma once

#include "app/charts/ChartTooltipRow.hpp"

#include <QWidget>

#include <optional>
#include <vector>

namespace lv {

// Takes no mouse events, so the chart under it keeps tracking the pointer.
class ChartTooltipView : public QWidget {
  Q_OBJECT

public:
  ChartTooltipView(QString title, std::optional<QString> subtitle, std::vector<ChartTooltipRow> rows,
                   QWidget *parent = nullptr);

  // The title, ". " and the subtitle when one is given (even empty), then ". " and each row's label,
  // a space and its value, joined with ", ".
  static QString accessibilityCombined(const QString &title, const std::optional<QString> &subtitle,
                                       const std::vector<ChartTooltipRow> &rows);

protected:
  void paintEvent(QPaintEvent *event) override;
};

} // namespace lv
