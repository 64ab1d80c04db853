// The rows of the palette's results list: command rows, archive hit rows and section headers.
#include "app/palette/PaletteRows.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds and paints the widgets the palette lists: command cards, archive hits and section
// headings. The constructors lay out child labels once from the record they are given, and later
// changes touch only colours and the return mark. Selection lives in the SelectableButton base:
// the paint handlers read isSelected() when they draw, and a command row also recolours its symbol
// in selectionChanged. Text arrives as UTF-8 views, which need not end in a null, so it is
// converted here with an explicit length.
QString rowText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// One line of a command row, elided at the tail so a long title or purpose never widens the row past the list.
QLabel *makeRowLine(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
  auto *line = new FittingLabel(text, 1, parent);
  styleLabel(line, font, color);
  return line;
}

} // namespace

PaletteCommandRow::PaletteCommandRow(const CommandItem &item, QWidget *parent)
    : SelectableButton(false, parent), item_(item) {
  ensureKitAccessibility();
  setObjectName("palette_command_row");
  setCursor(Qt::PointingHandCursor);
  // The row refuses focus so that a click leaves the keyboard with the search field, which handles
  // the arrow keys, Return and Escape.
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(rowText(item.title) + ". " + rowText(item.subtitle));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  // With a symbol the texts start 46 pixels in (12 margin, 22 frame, 12 spacing), whatever the
  // glyph's own width. Without one there is no frame, the texts start at 12, and symbol_ stays
  // null.
  if (item.systemImage) {
    auto *frame = new QWidget(this);
    frame->setFixedWidth(22);
    auto *centre = new QHBoxLayout(frame);
    centre->setContentsMargins(0, 0, 0, 0);
    symbol_ = new SymbolView(rowText(*item.systemImage), 14, AppPalette::mutedText, SymbolWeight::regular, frame);
    centre->addWidget(symbol_, 0, Qt::AlignCenter);
    row->addWidget(frame);
  }
  auto *texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(makeRowLine(rowText(item.title), systemFont(14, QFont::DemiBold), AppPalette::ice, this));
  texts->addWidget(makeRowLine(rowText(item.subtitle), systemFont(12, QFont::Normal), AppPalette::mutedText, this));
  // The stretch of 1 gives the texts all spare width, which pushes the return mark to the right
  // edge.
  row->addLayout(texts, 1);
  returnMark_ = makeLabel(QString::fromUtf8("\u21A9"), monospacedFont(12, QFont::Medium),
                          withOpacity(AppPalette::mutedText, 0.7), this);
  returnMark_->setObjectName("palette_return_mark");
  // The mark keeps its width, shown or not, so selecting a row never moves or squeezes its texts.
  returnMark_->setFixedSize(returnMark_->sizeHint());
  QSizePolicy markPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  markPolicy.setRetainSizeWhenHidden(true);
  returnMark_->setSizePolicy(markPolicy);
  returnMark_->hide();
  row->addWidget(returnMark_);
}

// Brings the child widgets in line with the new selection; the card's fill and outline are not
// widgets, so they need the update() at the end to be drawn again.
void PaletteCommandRow::selectionChanged() {
  if (symbol_)
    symbol_->setColor(isSelected() ? AppPalette::ember : AppPalette::mutedText);
  returnMark_->setVisible(isSelected() && returnRuns_);
  update();
}

// Applies the same two-part condition as selectionChanged, so the two setters can run in either
// order and the mark ends up the same.
void PaletteCommandRow::setReturnRuns(bool runs) {
  returnRuns_ = runs;
  returnMark_->setVisible(isSelected() && returnRuns_);
}

QSize PaletteCommandRow::sizeHint() const { return layout()->sizeHint(); }


void PaletteCommandRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  SurfaceLook look;
  look.cornerRadius = 12;
  look.fill = isSelected() ? AppSurface::s3 : AppSurface::s1;
  look.stroke = isSelected() ? withOpacity(AppPalette::ember, 0.6) : withOpacity(AppSurface::border, 0.6);
  paintSurface(painter, QRectF(rect()), look);
}

PaletteArchiveRow::PaletteArchiveRow(const ArchiveSearchHit &hit, QWidget *parent)
    : SelectableButton(false, parent), hit_(hit) {
  ensureKitAccessibility();
  setObjectName("palette_archive_row");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(rowText(hit.title));
  setAccessibleDescription(rowText(hit.category));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(4);
  auto *title = new LineLimitedLabel(rowText(hit.title), 2, this);
  styleLabel(title, systemFont(13, QFont::Normal), AppPalette::ice);
  column->addWidget(title);
  column->addWidget(makeLabel(rowText(hit.category), AppType::caption(), AppPalette::mutedText, this));
}

QSize PaletteArchiveRow::sizeHint() const { return layout()->sizeHint(); }


void PaletteArchiveRow::paintEvent(QPaintEvent *) {
  // An unselected row paints no background, so whatever lies behind it shows through.
  if (!isSelected())
    return;
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(AppPalette::ember, 0.15));
}

QLabel *makeSectionHeader(CommandSection section, QWidget *parent) {
  QLabel *header = makeLabel(rowText(displayTitle(section)).toUpper(), tracked(AppType::sectionLabel(), 1),
                             withOpacity(AppPalette::mutedText, 0.7), parent);
  header->setObjectName("palette_section_header");
  // Eight pixels above and none below set the heading nearer to the rows it introduces than to
  // those before it.
  header->setContentsMargins(4, 8, 4, 0);
  return header;
}

} // namespace lv
