// The trust strip, the quick-view strip and the lead thesis strip.
#include "app/research/DeskReadoutStrips.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/TokenCloud.hpp"
#include "app/kit/WrappingRowLayout.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <limits>

namespace lv {

namespace {

// Shows read-out values as tiles and as a thesis block, redrawing only on a change. A strip's
// factory fixes the number and kinds of its tiles, which start empty; setTiles() then pairs values
// with views by position, and each view updates its labels, tint and accessible name.
// LeadThesisStrip starts as an empty panel and gets its labels on the first setThesis(). After
// that it writes new texts into the same labels while the layout still fits, and otherwise calls
// build() to replace the content.
constexpr int kChipIconSize = 12;
constexpr int kWatchlistContextWidth = 340;

QVBoxLayout *readoutColumn(int spacing) {
  auto *column = new QVBoxLayout();
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// The order is left, top, right, bottom, so a quick tile has 16 at the sides and 12 above and
// below. The return after the switch covers a value outside the enumerators.
QMargins readoutPadding(ReadoutTileView::Kind kind) {
  switch (kind) {
  case ReadoutTileView::Kind::trustChip:
  case ReadoutTileView::Kind::railFigure:
    return {10, 10, 10, 10};
  case ReadoutTileView::Kind::quickTile:
    return {16, 12, 16, 12};
  case ReadoutTileView::Kind::streamTile:
    return {14, 10, 14, 10};
  }
  return {10, 10, 10, 10};
}

// The constructor and setTile() share this rule, so a title keeps its casing across updates:
// "Replay" shows as "REPLAY" on a trust chip, while quick and stream tiles show the title as
// given.
QString readoutCaption(ReadoutTileView::Kind kind, const QString &title) {
  return kind == ReadoutTileView::Kind::trustChip || kind == ReadoutTileView::Kind::railFigure ? title.toUpper() : title;
}

QLabel *readoutCaptionLabel(const QString &text, qreal tracking, QWidget *parent) {
  return makeLabel(text, tracked(AppType::sectionLabel(), tracking), AppPalette::mutedText, parent);
}

} // namespace

// The kind is settled here for the tile's lifetime, as it decides which label classes, fonts and
// padding are made. Later calls to setTile() change values only.
ReadoutTileView::ReadoutTileView(Kind kind, const ReadoutTile &tile, QWidget *parent) : QWidget(parent), kind_(kind), tile_(tile) {
  ensureKitAccessibility();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(readoutPadding(kind));
  row->setSpacing(8);
  QVBoxLayout *column = readoutColumn(kind == Kind::trustChip ? 2 : 4);
  switch (kind) {
  // The braces are needed: without them the later cases would jump past the initialisation of
  // detail, which C++ does not allow. The icon joins the row here, before the text column is added
  // below the switch, and so stands to its left.
  case Kind::trustChip: {
    icon_ = new SymbolView(tile.icon, kChipIconSize, tile.tint, SymbolWeight::regular, this);
    row->addWidget(icon_, 0, Qt::AlignTop);
    title_ = readoutCaptionLabel(readoutCaption(kind, tile.title), 0.9, this);
    auto *detail = new LineLimitedLabel(tile.detail, 2, this);
    styleLabel(detail, systemFont(11, QFont::Normal), withOpacity(AppPalette::ice, 0.78));
    detail_ = detail;
    break;
  }
  case Kind::quickTile:
  case Kind::streamTile:
    title_ = readoutCaptionLabel(tile.title, 1, this);
    detail_ = makeLabel(tile.detail, monospacedFont(14, QFont::Medium), tile.tint, this);
    break;
  case Kind::railFigure:
    title_ = readoutCaptionLabel(readoutCaption(kind, tile.title), 0, this);
    detail_ = makeLabel(tile.detail, monospacedFont(12, QFont::Medium), tile.tint, this);
    break;
  }
  column->addWidget(title_);
  column->addWidget(detail_);
  // Takes up spare height, so the texts stay at the top when a neighbour makes the row taller.
  column->addStretch(1);
  // The column had no parent until now; the row takes ownership of it here.
  row->addLayout(column, 1);
  setAccessibleName(tile.title + QStringLiteral(": ") + tile.detail);
}

void ReadoutTileView::setTile(const ReadoutTile &tile) {
  if (tile == tile_)
    return;
  tile_ = tile;
  title_->setText(readoutCaption(kind_, tile.title));
  detail_->setText(tile.detail);
  // The tint lands in different places. A trust chip carries it in its icon and border while its
  // detail text stays ice, whereas the other kinds colour the detail text with it.
  if (kind_ == Kind::trustChip) {
    auto *replacement = new SymbolView(tile.icon, kChipIconSize, tile.tint, SymbolWeight::regular, this);
    static_cast<QHBoxLayout *>(layout())->replaceWidget(icon_, replacement);
    delete icon_;
    icon_ = replacement;
  } else {
    // Passing the label's present font back in leaves the size and weight chosen by the
    // constructor as they were, so only the colour changes.
    styleLabel(detail_, detail_->font(), tile.tint);
  }
  setAccessibleName(tile.title + QStringLiteral(": ") + tile.detail);
  // The border is painted from tile_'s tint and not by a child widget, so this widget has to be
  // repainted itself.
  update();
}

// A rail figure ignores the tint here and takes the neutral border; its tint shows only in the
// detail text.
QColor ReadoutTileView::borderColor() const {
  switch (kind_) {
  case Kind::trustChip:
    return withOpacity(tile_.tint, 0.22);
  case Kind::quickTile:
  case Kind::streamTile:
    return withOpacity(tile_.tint, 0.18);
  case Kind::railFigure:
    return AppSurface::border;
  }
  return AppSurface::border;
}

void ReadoutTileView::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.stroke = borderColor();
  switch (kind_) {
  case Kind::trustChip:
    // The factor scales the alpha s1 already has instead of replacing it. If s1 had an alpha of
    // 0.8, the value passed would be 0.6.
    look.fill = withOpacity(AppSurface::s1, AppSurface::s1.alphaF() * 0.75);
    break;
  case Kind::quickTile:
    look.fill = withOpacity(AppSurface::s1, AppSurface::s1.alphaF() * 0.8);
    break;
  case Kind::streamTile:
    look.fill = white(0.04);
    break;
  case Kind::railFigure:
    look.fill = AppSurface::s1;
    break;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, QRectF(rect()), look);
}

// One view is made per kind, in the order given, and that order is the index used by setTiles()
// and tileView(). An equal stretch of 1 shares out the width evenly.
ReadoutTileRow::ReadoutTileRow(std::vector<ReadoutTileView::Kind> kinds, int spacing, QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  for (ReadoutTileView::Kind kind : kinds) {
    auto *view = new ReadoutTileView(kind, ReadoutTile{}, this);
    views_.push_back(view);
    row->addWidget(view, 1);
  }
}

// Pairs tiles and views up to the shorter of the two lists. Surplus tiles are ignored, and views
// without a tile keep what they show: four tiles for a strip of six leave the last two as they
// were. The comparison is repeated here because setTile() does not report whether it changed
// anything.
bool ReadoutTileRow::setTiles(const std::vector<ReadoutTile> &tiles) {
  bool changed = false;
  for (std::size_t index = 0; index < views_.size() && index < tiles.size(); ++index) {
    if (views_[index]->tile() == tiles[index])
      continue;
    views_[index]->setTile(tiles[index]);
    changed = true;
  }
  return changed;
}

ReadoutTileRow *makeTrustStrip(QWidget *parent) {
  using Kind = ReadoutTileView::Kind;
  auto *strip = new ReadoutTileRow({Kind::trustChip, Kind::trustChip, Kind::trustChip}, 10, parent);
  strip->setObjectName(QStringLiteral("trust_strip"));
  return strip;
}

ReadoutTileRow *makeQuickViewStrip(QWidget *parent) {
  using Kind = ReadoutTileView::Kind;
  // The stream tile is sixth, so the values handed to setTiles() must have the stream value at
  // index 5.
  auto *strip = new ReadoutTileRow(
      {Kind::quickTile, Kind::quickTile, Kind::quickTile, Kind::quickTile, Kind::quickTile, Kind::streamTile}, 12, parent);
  strip->setObjectName(QStringLiteral("quick_view_strip"));
  return strip;
}

LeadThesisStrip::LeadThesisStrip(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lead_thesis_strip"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The panel starts without content, and the label pointers stay null until the first
  // setThesis(). build() finds this panel again as item 0 of the layout, so it must stay the first
  // item.
  outer->addWidget(dataPanel(nullptr));
}

// The first call builds even when the thesis equals a default one, because built_ is still false.
// Going from one lead to another with a watchlist selected in both only changes texts; deselecting
// the watchlist leads to a rebuild.
bool LeadThesisStrip::setThesis(const LeadThesis &thesis) {
  if (built_ && thesis == thesis_)
    return false;
  // The same kinds of parts show the new texts in place; a change between waiting and a lead, or
  // of whether a watchlist is selected, builds the content again.
  const bool sameParts = built_ && thesis.waiting == thesis_.waiting &&
                         thesis.watchlistName.has_value() == thesis_.watchlistName.has_value();
  // Must come after sameParts is worked out, since that compares the new thesis with the one still
  // stored here.
  thesis_ = thesis;
  built_ = true;
  if (!sameParts) {
    build();
    return true;
  }
  // Through the kit, so a name label's tooltip follows its new name.
  const auto show = [](QLabel *label, const QString &text) {
    if (label->text() != text)
      setShownText(*label, text);
  };
  show(heading_, thesis_.heading);
  show(reasoning_, thesis_.reasoning);
  // watchlistName_ and tokens_ are set whenever this holds: sameParts means the previous thesis
  // had a name too, so build() made both. The label for no watchlist has a fixed text and needs no
  // update.
  if (thesis_.watchlistName) {
    show(watchlistName_, *thesis_.watchlistName);
    tokens_->setItems(thesis_.watchlistTickers);
  }
  return true;
}

// Makes a whole new set of widgets from thesis_ and points the members at them. A label obtained
// from an accessor before a rebuild belongs to the old content, so ask for it again afterwards.
void LeadThesisStrip::build() {
  auto *content = new QWidget(this);
  // The 340-wide context does not fit beside the thesis in a narrow window; it goes below it there.
  auto *row = new WrappingRowLayout(16, 16, content);
  row->setTopAligned(true);

  auto *thesisColumn = new QWidget(content);
  QVBoxLayout *left = readoutColumn(8);
  // With the layout already installed, adding a label moves it under thesisColumn, although the
  // labels are created with content as their parent.
  thesisColumn->setLayout(left);
  left->addWidget(readoutCaptionLabel(QStringLiteral("LEAD THESIS"), 1.2, content));
  heading_ = makeLabel(thesis_.heading, systemFont(22, QFont::DemiBold), AppPalette::ice, content);
  heading_->setObjectName(QStringLiteral("lead_thesis_heading"));
  left->addWidget(heading_);
  // The text for waiting wraps over as many lines as it needs, while a lead's reasoning stops at
  // two. The label classes differ, which is why setThesis() rebuilds when waiting changes.
  if (thesis_.waiting) {
    reasoning_ = makeLabel(thesis_.reasoning, systemFont(13, QFont::Normal), AppPalette::mutedText, content);
    reasoning_->setWordWrap(true);
  } else {
    reasoning_ = new LineLimitedLabel(thesis_.reasoning, 2, content);
    styleLabel(reasoning_, systemFont(13, QFont::Normal), AppPalette::mutedText);
  }
  reasoning_->setObjectName(QStringLiteral("lead_thesis_reasoning"));
  left->addWidget(reasoning_);
  left->addStretch(1);
  row->addFillingWidget(thesisColumn);

  auto *context = new QWidget(content);
  context->setFixedWidth(kWatchlistContextWidth);
  auto *right = new QVBoxLayout(context);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(8);
  right->addWidget(readoutCaptionLabel(QStringLiteral("WATCHLIST CONTEXT"), 1.2, context));
  // Cleared first because only one of the two branches below runs. Otherwise the members of the
  // other branch would still point into the content being replaced, and the accessors would not
  // return null as promised.
  watchlistName_ = nullptr;
  tokens_ = nullptr;
  noWatchlist_ = nullptr;
  if (thesis_.watchlistName) {
    // A user's name: elided to the context's width, whole in its tooltip.
    watchlistName_ = new NameLabel(*thesis_.watchlistName, systemFont(16, QFont::DemiBold), AppPalette::ice, context);
    watchlistName_->setObjectName(QStringLiteral("lead_thesis_watchlist"));
    right->addWidget(watchlistName_);
    tokens_ = new TokenCloud(thesis_.watchlistTickers, AppPalette::ocean, {GridColumn::adaptive(84, std::numeric_limits<qreal>::infinity(), 8)}, context);
    right->addWidget(tokens_);
  } else {
    noWatchlist_ = makeLabel(QStringLiteral("No watchlist selected."), systemFont(13, QFont::Normal), AppPalette::mutedText, context);
    right->addWidget(noWatchlist_);
  }
  right->addStretch(1);
  row->addWidget(context);

  // The cast relies on the constructor having put the panel first in this widget's layout. On the
  // first build the panel was made with null content, hence the check before hiding.
  auto *surface = static_cast<SurfacePanel *>(layout()->itemAt(0)->widget());
  // The old content goes later; hidden now so it is never drawn under the new one.
  if (QWidget *shown = surface->content())
    shown->hide();
  // Comes last, so the panel receives the content with both columns complete.
  surface->setContent(content);
}

} // namespace lv
