// The drawing toolbar's object tree.
#include "app/charts/ChartDrawingObjectTree.hpp"

#include "app/charts/DrawingActionButton.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/ReturnPress.hpp"
#include "core/charts/ChartDrawingEdits.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lv {

namespace {

// Shows a collapsible list of chart drawings, one row each, with buttons for selecting, hiding,
// locking and reordering. The caller hands the drawings and the selected id to present(), which
// rebuilds all rows. Presses change no drawing here: they leave as signals carrying the drawing's
// id, and a new state appears with the next present(). Opening and closing is separate from that
// and only toggles the visibility of the box holding the rows.
constexpr int kTreeRowFont = 10;
constexpr int kTreeGlyph = 11;

// The row's main button: the kind's symbol and the display name on one line, elided, never markup.
class DrawingRowButton final : public QAbstractButton {
public:
  // The colour is settled at construction and has no setter, so a changed selection becomes
  // visible only through a newly built row.
  DrawingRowButton(const QString &systemName, const QString &name, bool selected, QWidget *parent)
      : QAbstractButton(parent), systemName_(systemName),
        color_(selected ? AppPalette::ice : AppPalette::mutedText) {
    pressOnReturn(*this);
    setText(name);
    setAccessibleName(name);
    setFont(systemFont(kTreeRowFont, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  const QColor &color() const { return color_; }

  // The glyph's width plus a gap of 4 matches the text offset in paintEvent(); the two have to
  // change together. A 50-pixel name asks for 11 + 4 + 50 = 65 pixels, in a row at least 18 high.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {kTreeGlyph + 4 + metrics.horizontalAdvance(text()), std::max(metrics.height(), 18)};
  }
  // Narrower than the size hint on purpose of layout: at 35 pixels the row can shrink below the
  // name's full width, and painting then elides the text.
  QSize minimumSizeHint() const override { return {kTreeGlyph + 24, sizeHint().height()}; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    const QPixmap glyph = symbolPixmap(systemName_, kTreeGlyph, color_, SymbolWeight::regular, devicePixelRatioF());
    // The pixmap is rendered for the screen's pixel ratio, so centring needs its size in logical
    // pixels; the raw size would be off on a high-density screen.
    const QSizeF glyphSize = glyph.deviceIndependentSize();
    painter.drawPixmap(QPointF(0, (height() - glyphSize.height()) / 2), glyph);
    painter.setPen(color_);
    painter.setFont(font());
    const QRect textRect = rect().adjusted(kTreeGlyph + 4, 0, 0, 0);
    // QPainter::drawText() does not elide by itself, so the name is shortened to the available
    // width first. The full name stays in text() and in the accessible name.
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    paintFocusRing(painter, *this, 4);
  }

private:
  QString systemName_;
  QColor color_;
};

// A string_view need not end in a null character, so the length is passed along.
QString treeText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

ChartDrawingObjectTree::ChartDrawingObjectTree(QWidget *parent) : QWidget(parent) {
  // A bare disclosure inside the toolbar's own surface: a panel of its own would cost the chart
  // its padding in height while the list is closed.
  header_ = new CollapsibleHeader(QStringLiteral("Objects (0)"), QString(), this);
  // The layers symbol leads the header's text.
  if (auto *headerRow = qobject_cast<QHBoxLayout *>(header_->layout())) {
    auto *glyph = new QLabel(header_);
    glyph->setPixmap(symbolPixmap(QStringLiteral("square.3.layers.3d"), 11, AppPalette::mutedText,
                                  SymbolWeight::regular, glyph->devicePixelRatioF()));
    // Lets clicks on the glyph through to the header, whose clicked signal toggles the list.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->insertWidget(1, glyph, 0, Qt::AlignVCenter);
  }
  rowsBox_ = new QWidget(this);
  rows_ = new QVBoxLayout(rowsBox_);
  rows_->setContentsMargins(0, 4, 0, 0);
  rows_->setSpacing(4);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(rowsBox_);
  // Uses applyExpanded() because setExpanded() returns early when the state is unchanged and emits
  // a signal otherwise. Here the header and rows must be brought into the closed state in any
  // case, and silently.
  applyExpanded(false);
  connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
}

bool ChartDrawingObjectTree::isExpanded() const { return expanded_; }

// The new state is applied before the signal, so a listener that measures the widget sees the rows
// already shown or hidden.
void ChartDrawingObjectTree::setExpanded(bool expanded) {
  if (expanded == expanded_)
    return;
  applyExpanded(expanded);
  emit expandedChanged(expanded_);
}

void ChartDrawingObjectTree::applyExpanded(bool expanded) {
  expanded_ = expanded;
  header_->setExpandedState(expanded);
  header_->setChevronRotation(expanded ? 90 : 0);
  rowsBox_->setVisible(expanded);
}

QString ChartDrawingObjectTree::headerText() const { return header_->text(); }

// Rows are built even while the list is closed, so opening it needs no further call. A selected id
// that matches no drawing simply leaves every row in the muted colour.
void ChartDrawingObjectTree::present(const std::vector<ChartDrawing> &drawings, const std::string &selected) {
  const QString header = QStringLiteral("Objects (%1)").arg(drawings.size());
  header_->setTitle(header);
  // The header reads as a label in the small caption style, not as an upper-case section title.
  header_->titleLabel()->setText(header);
  header_->titleLabel()->setFont(systemFont(11, QFont::Normal));

  // A press may come from a row being replaced, so the old rows leave the tree now and are deleted
  // once control returns.
  while (QLayoutItem *item = rows_->takeAt(0)) {
    if (QWidget *row = item->widget()) {
      // Detaching removes the row from rowsBox_ at once, although the object lives on until the
      // event loop deletes it.
      row->hide();
      row->setParent(nullptr);
      row->deleteLater();
    }
    // takeAt() passes ownership of the layout item to the caller. Deleting the item does not
    // delete its widget, which is why the row is dealt with separately above.
    delete item;
  }
  rowIds_.clear();
  for (const ChartDrawing &drawing : ChartDrawingEdits::treeOrder(drawings)) {
    const QString name = QString::fromStdString(drawing.displayName());
    // The handlers run long after this loop, when the drawing referred to here may be gone, so
    // each captures its own copy of the id.
    const std::string id = drawing.id;
    auto *row = new QWidget(rowsBox_);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *main = new DrawingRowButton(treeText(systemImage(drawing.kind)), name, drawing.id == selected, row);
    line->addWidget(main, 1, Qt::AlignVCenter);
    // The symbol shows the present state while the label names what a press will do: a visible
    // drawing gets the open eye and "Hide" before its name. The lock button follows the same
    // pattern.
    const bool visible = drawing.shown();
    auto *visibility = new DrawingActionButton(visible ? QStringLiteral("eye") : QStringLiteral("eye.slash"),
                                               (visible ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + name,
                                               AppPalette::mutedText, row);
    auto *lock = new DrawingActionButton(drawing.locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
                                         (drawing.locked ? QStringLiteral("Unlock ") : QStringLiteral("Lock ")) + name,
                                         AppPalette::mutedText, row);
    auto *forward = new DrawingActionButton(QStringLiteral("arrow.up"), QStringLiteral("Bring ") + name +
                                                                            QStringLiteral(" forward"),
                                            AppPalette::mutedText, row);
    auto *backward = new DrawingActionButton(QStringLiteral("arrow.down"), QStringLiteral("Send ") + name +
                                                                               QStringLiteral(" backward"),
                                             AppPalette::mutedText, row);
    for (auto *button : {visibility, lock, forward, backward})
      line->addWidget(button, 0, Qt::AlignVCenter);
    connect(main, &QAbstractButton::clicked, this, [this, id] { emit rowSelected(id); });
    connect(visibility, &QAbstractButton::clicked, this, [this, id] { emit visibilityPressed(id); });
    connect(lock, &QAbstractButton::clicked, this, [this, id] { emit lockPressed(id); });
    connect(forward, &QAbstractButton::clicked, this, [this, id] { emit bringForwardPressed(id); });
    connect(backward, &QAbstractButton::clicked, this, [this, id] { emit sendBackwardPressed(id); });
    rows_->addWidget(row);
    // Appended together with the row, so rowIds_ keeps the same order as the rows in the layout.
    rowIds_.push_back(id);
  }
}

} // namespace lv
