// A painted list of sourced fact rows: hundreds of facts cost one widget, and only the rows in view are drawn.
#pragma once

#include "core/selection/SelectionRecords.hpp"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lv {

// Each row: "concept: value unit", then "Period … · published … · retrieved …", then, for a web
// source URL only, the link "source · original evidence". Click selects rows (Shift extends), Ctrl+C
// copies their text, a click on a link hands its URL to `openLink`.
class SelectionFactList final : public QWidget {
  Q_OBJECT
public:
  using LinkOpener = std::function<void(const QUrl &)>;

  SelectionFactList(const std::vector<const SelectionFact *> &facts, LinkOpener openLink, QWidget *parent = nullptr);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  // The row's two text lines joined by a line feed.
  QString rowText(int row) const;
  std::optional<QUrl> linkUrl(int row) const;
  QString linkText(int row) const;
  void activateLink(int row);
  // Where the row's link is drawn; empty without a link.
  QRect linkRect(int row) const;
  // The selected rows' text, rows separated by a blank line.
  QString selectedText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  struct Row {
    QString value;
    QString dates;
    QString link;
    std::optional<QUrl> url;
    int top = 0;
    bool selected = false;
  };

  int rowAt(int y) const;
  int rowHeight(const Row &row) const;

  std::vector<Row> rows_;
  LinkOpener openLink_;
  QFont valueFont_;
  QFont datesFont_;
  QFont linkFont_;
  int valueHeight_ = 0;
  int datesHeight_ = 0;
  int linkHeight_ = 0;
  int height_ = 0;
  int anchor_ = -1;
  mutable int width_ = -1;
};

} // namespace lv
