// A row of items at their natural widths that carries on in a new line when the next item does not fit.
#pragma once

#include <QLayout>

#include <vector>

namespace lv {

// Items keep their size hints (never narrower than their minimum, never wider than the line); a
// filling item breaks lines at its minimum and then shares what its line leaves over. Items sit
// centred in their line, or at its top with `setTopAligned`. The least width is that of the
// widest item, so the row never widens what holds it; its height follows the width it is given.
class WrappingRowLayout final : public QLayout {
public:
  WrappingRowLayout(int spacing, int lineSpacing, QWidget *parent = nullptr);
  ~WrappingRowLayout() override;

  // Adds `widget` as an item that takes the room its line leaves.
  void addFillingWidget(QWidget *widget);
  void setTopAligned(bool top) { topAligned_ = top; }

  void addItem(QLayoutItem *item) override;
  int count() const override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect &rect) override;
  // How many lines the items take at `width` (contents margins included).
  int lineCount(int width) const;

private:
  struct Entry {
    QLayoutItem *item = nullptr;
    bool fills = false;
  };
  struct Placed {
    std::size_t entry = 0;
    int width = 0;
    int height = 0;
  };
  using Line = std::vector<Placed>;
  std::vector<Line> lines(int innerWidth) const;
  int breakWidth(const Entry &entry, int innerWidth) const;
  static int lineHeight(const Line &line);
  int heightOf(const std::vector<Line> &lines) const;

  int lineSpacing_;
  bool topAligned_ = false;
  std::vector<Entry> entries_;
};

} // namespace lv
