// The drawing toolbar's object tree: a collapsible list of every drawing, top of the stack first,
// with selection, show/hide, lock/unlock and stacking buttons per row.
#pragma once

#include "core/charts/ChartDrawing.hpp"

#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;

namespace lv {

class CollapsibleHeader;

// Shows what the toolbar hands it and reports the row buttons' presses by drawing id.
class ChartDrawingObjectTree : public QWidget {
  Q_OBJECT
public:
  explicit ChartDrawingObjectTree(QWidget *parent = nullptr);

  // Rebuilds the rows in tree order and the header's count (hidden drawings included).
  void present(const std::vector<ChartDrawing> &drawings, const std::string &selected);
  bool isExpanded() const;
  void setExpanded(bool expanded);
  // Opens and closes the list of rows.
  CollapsibleHeader *header() const { return header_; }
  // "Objects (<count>)".
  QString headerText() const;
  // The row ids from top to bottom.
  const std::vector<std::string> &rowIds() const { return rowIds_; }

signals:
  void expandedChanged(bool expanded);
  void rowSelected(const std::string &id);
  void visibilityPressed(const std::string &id);
  void lockPressed(const std::string &id);
  void bringForwardPressed(const std::string &id);
  void sendBackwardPressed(const std::string &id);

private:
  void applyExpanded(bool expanded);

  CollapsibleHeader *header_;
  bool expanded_ = false;
  QWidget *rowsBox_;
  QVBoxLayout *rows_;
  std::vector<std::string> rowIds_;
};

} // namespace lv
