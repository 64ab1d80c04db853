// The rows of the palette's results list: command rows, archive hit rows and section headers.
#pragma once

#include "app/kit/SelectableButton.hpp"
#include "app/palette/CommandItem.hpp"
#include "core/search/ArchiveSearchResult.hpp"


class QLabel;

namespace lv {

class SymbolView;

// A command: its symbol, title and subtitle on a rounded card, the card lit and a return mark shown
// while selected. Read out as "title. subtitle", a button, selected while it is.
class PaletteCommandRow final : public SelectableButton {
  Q_OBJECT
public:
  PaletteCommandRow(const CommandItem &item, QWidget *parent = nullptr);
  const CommandItem &item() const { return item_; }
  // Whether Return runs the row while it is selected; the return mark shows only then.
  void setReturnRuns(bool runs);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void selectionChanged() override;

private:
  const CommandItem &item_;
  SymbolView *symbol_ = nullptr;
  QLabel *returnMark_ = nullptr;
  bool returnRuns_ = true;
};

// An archive hit: its title in at most two lines over its category; tinted while selected.
class PaletteArchiveRow final : public SelectableButton {
  Q_OBJECT
public:
  PaletteArchiveRow(const ArchiveSearchHit &hit, QWidget *parent = nullptr);
  const ArchiveSearchHit &hit() const { return hit_; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  ArchiveSearchHit hit_;
};

// A section's display title in upper case, tracked and muted.
QLabel *makeSectionHeader(CommandSection section, QWidget *parent = nullptr);

} // namespace lv
