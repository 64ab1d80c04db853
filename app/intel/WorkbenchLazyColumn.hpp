// A scrolling column of variable-height rows whose widgets exist only while they are in view.
#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace lv {

// Rows are keys chosen by the owner (an event's place in the archive, say). A row's height is an
// estimate until its widget is built, then its measured height at the current width; measurements
// are kept across setRows() until the width changes or forgetHeights() runs.
class WorkbenchLazyColumn : public QAbstractScrollArea {
public:
  using Builder = std::function<QWidget *(int key, QWidget *parent)>;
  using Estimate = std::function<int(int key)>;

  WorkbenchLazyColumn(Builder builder, Estimate estimate, int spacing, QWidget *parent = nullptr);

  // Shows these rows in this order from the top; the widgets in view are built at once, and a row
  // already built keeps its widget.
  void setRows(std::vector<int> keys);
  // The rows' content changed: drops every built widget and measured height.
  void forgetRows();
  const std::vector<int> &rows() const { return keys_; }
  // The widgets built now, top to bottom.
  std::vector<QWidget *> builtRows() const;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent *event) override;

private:
  void recomputeOffsets();
  void layoutVisible();
  int heightOf(int key) const;

  Builder builder_;
  Estimate estimate_;
  int spacing_;
  std::vector<int> keys_;
  std::vector<std::int64_t> offsets_; // top of each row; one more entry for the total
  std::vector<int> measured_;         // by key: measured height, 0 while unknown
  std::map<int, QWidget *> built_;    // key -> widget in view
  int measuredWidth_ = -1;
  bool laying_ = false;
};

} // namespace lv
