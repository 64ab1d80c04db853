// A category x axis: one evenly spaced slot per distinct text, in the order the marks first use them.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

class ChartCategoryScale {
public:
  // Adds the text as a new slot unless it already has one.
  void add(const QString &category);
  const QStringList &categories() const { return categories_; }
  int size() const { return static_cast<int>(categories_.size()); }
  std::optional<int> slotOf(const QString &category) const;

  // Slot i sits at the centre of the i-th of size() equal parts of [0, width].
  std::optional<double> position(const QString &category, double width) const;
  // The slot nearest to x in [0, width]; nothing without slots or outside the span.
  std::optional<QString> categoryAt(double x, double width) const;

private:
  QStringList categories_;
  QHash<QString, int> slots_;
};

} // namespace lv
