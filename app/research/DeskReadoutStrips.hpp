// The desk's read-out strips: the trust chips, the quick-view tiles and the lead thesis with its
// watchlist context. Each keeps what it shows and changes only when handed different values.
#pragma once

#include "app/kit/KitAccessible.hpp"
#include "app/research/DeskReadoutValues.hpp"

#include <QWidget>

#include <array>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace lv {

class SymbolView;
class TokenCloud;

// One chip, tile or rail figure on its faint rounded fill edged in its tint; one accessible element
// named "<title>: <detail>".
class ReadoutTileView : public QWidget, public AccessibleElement {
  Q_OBJECT
public:
  enum class Kind {
    trustChip, // icon beside the upper-cased title over a two-line detail
    quickTile, // label over a monospaced value in the tint
    streamTile, // a quick tile with smaller padding on a whiter fill
    railFigure  // a small figure of the status rail, edged in the border colour
  };
  ReadoutTileView(Kind kind, const ReadoutTile &tile, QWidget *parent = nullptr);

  // Texts, colours and icon changed in place; nothing happens for an equal tile.
  void setTile(const ReadoutTile &tile);
  const ReadoutTile &tile() const { return tile_; }
  Kind kind() const { return kind_; }
  QLabel *titleLabel() const { return title_; }
  QLabel *detailLabel() const { return detail_; }
  SymbolView *icon() const { return icon_; }
  QColor borderColor() const;

  QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Kind kind_;
  ReadoutTile tile_;
  QLabel *title_ = nullptr;
  QLabel *detail_ = nullptr;
  SymbolView *icon_ = nullptr;
};

// A row of tiles of one look (the last one may be the stream tile); `setTiles` reports whether any changed.
class ReadoutTileRow : public QWidget {
  Q_OBJECT
public:
  ReadoutTileRow(std::vector<ReadoutTileView::Kind> kinds, int spacing, QWidget *parent = nullptr);
  bool setTiles(const std::vector<ReadoutTile> &tiles);
  ReadoutTileView *tileView(std::size_t index) const { return views_.at(index); }
  std::size_t size() const { return views_.size(); }

private:
  std::vector<ReadoutTileView *> views_;
};

// "Source Trail", "Degraded Mode" and "Replay".
ReadoutTileRow *makeTrustStrip(QWidget *parent);
// COVERAGE, EVIDENCE, DEGRADED, ALERTS, CASH and STREAM.
ReadoutTileRow *makeQuickViewStrip(QWidget *parent);

// The lead recommendation (or the wait for a first run) beside the selected watchlist's first tickers.
class LeadThesisStrip : public QWidget {
  Q_OBJECT
public:
  explicit LeadThesisStrip(QWidget *parent = nullptr);
  // Shows different values, in place while the same parts show them; false when they are what it shows.
  bool setThesis(const LeadThesis &thesis);
  const LeadThesis &thesis() const { return thesis_; }
  QLabel *heading() const { return heading_; }
  QLabel *reasoning() const { return reasoning_; }
  // Null while no watchlist is selected.
  QLabel *watchlistName() const { return watchlistName_; }
  TokenCloud *tokens() const { return tokens_; }
  QLabel *noWatchlist() const { return noWatchlist_; }

private:
  void build();

  LeadThesis thesis_;
  bool built_ = false;
  QWidget *content_ = nullptr;
  QLabel *heading_ = nullptr;
  QLabel *reasoning_ = nullptr;
  QLabel *watchlistName_ = nullptr;
  TokenCloud *tokens_ = nullptr;
  QLabel *noWatchlist_ = nullptr;
};

} // namespace lv
