// The evidence ledger panel and the desk tables' column heading.
#include "app/research/EvidenceLedgerPanel.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace lv {

namespace {

// Shows evidence rows as a table under a title and row count, or a prompt when there are none. One
// column list drives both the heading and the lines, which keeps cells under their headings.
// setRows stores new rows and calls build, which either swaps in the prompt through dropBody or
// fills line widgets from the pool in made_, with lines_ naming those now shown. Prompt and table
// replace each other, so table_ is null while the prompt is up, and that tells build to make a
// fresh table.
struct LedgerColumn {
  const char *title;
  std::optional<int> width;
  Qt::Alignment alignment;
};

const std::array<LedgerColumn, 6> kLedgerColumns{{
    {"Source", 160, Qt::AlignLeft},
    {"Type", 104, Qt::AlignLeft},
    {"Subject", 84, Qt::AlignLeft},
    {"Date", 78, Qt::AlignHCenter},
    {"Confidence", 96, Qt::AlignHCenter},
    {"Excerpt", std::nullopt, Qt::AlignLeft},
}};

// A table line with its 1-point hairline along the bottom edge; it shows the next row given to it in place.
class LedgerLineView final : public QWidget {
public:
  explicit LedgerLineView(QWidget *parent);
  void setLine(const EvidenceLedgerRow &row);

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1.0, width(), 1.0), AppSurface::border);
  }

private:
  QLabel *domain_;
  QLabel *source_;
  QLabel *type_;
  QLabel *subject_;
  QLabel *date_;
  QLabel *confidence_;
  QLabel *excerpt_;
};

// A heading line on its faint fill.
class LedgerHeadingView final : public QWidget {
public:
  explicit LedgerHeadingView(QWidget *parent) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), AppSurface::s1);
  }
};

// Heading and lines both take their layout from here; margins or spacing changed for one alone
// would shift its cells off the other's columns.
QHBoxLayout *ledgerRowLayout(QWidget *line) {
  auto *row = new QHBoxLayout(line);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  return row;
}

QFont headerFont() { return tracked(AppType::sectionLabel(), 0.9); }

// A column is never narrower than its heading, so no heading is cut at the column's edge.
std::optional<int> ledgerWidth(const LedgerColumn &column) {
  if (!column.width)
    return std::nullopt;
  // With a set width of 96 and a heading that measures 101, the column is 101 wide. tableHeader
  // applies the same maximum, so heading and cells still agree.
  return std::max(*column.width, headerWidth(QString::fromLatin1(column.title)));
}

// Places a cell in its column's width and alignment.
void addLedgerCell(QHBoxLayout *row, QWidget *cell, const LedgerColumn &column) {
  if (const std::optional<int> width = ledgerWidth(column)) {
    cell->setFixedWidth(*width);
    row->addWidget(cell, 0, Qt::AlignVCenter);
    return;
  }
  // The column without a width takes what the fixed ones leave. Ignoring the size hint keeps a
  // long text from widening the line.
  cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(cell, 1, Qt::AlignVCenter);
}

// Outside text in a fixed column: elided at the column's edge, whole in its tooltip.
QLabel *ledgerCell(const QString &text, const QFont &font, const QColor &color, const LedgerColumn &column, QWidget *parent) {
  QLabel *label = column.width ? new NameLabel(text, font, color, parent) : makeLabel(text, font, color, parent);
  label->setAlignment(column.alignment | Qt::AlignVCenter);
  return label;
}

// Builds the cells empty; setLine fills them. Labels are created in column order, domain before
// source, because lineCells returns them in child order: a label added or moved here changes what
// its callers find at each index.
LedgerLineView::LedgerLineView(QWidget *parent) : QWidget(parent) {
  QHBoxLayout *cells = ledgerRowLayout(this);
  auto *source = new QWidget(this);
  auto *sourceStack = new QVBoxLayout(source);
  sourceStack->setContentsMargins(0, 0, 0, 0);
  sourceStack->setSpacing(2);
  domain_ = new NameLabel(QString(), systemFont(12, QFont::Normal), AppPalette::ice, source);
  sourceStack->addWidget(domain_);
  source_ = new NameLabel(QString(), AppType::caption(), AppPalette::mutedText, source);
  sourceStack->addWidget(source_);
  addLedgerCell(cells, source, kLedgerColumns[0]);
  type_ = ledgerCell(QString(), AppType::caption(), AppPalette::mutedText, kLedgerColumns[1], this);
  addLedgerCell(cells, type_, kLedgerColumns[1]);
  const QFont figures = monospacedFont(11, QFont::Medium);
  subject_ = ledgerCell(QString(), figures, AppPalette::ice, kLedgerColumns[2], this);
  addLedgerCell(cells, subject_, kLedgerColumns[2]);
  date_ = ledgerCell(QString(), figures, AppPalette::mutedText, kLedgerColumns[3], this);
  addLedgerCell(cells, date_, kLedgerColumns[3]);
  confidence_ = ledgerCell(QString(), figures, AppPalette::success, kLedgerColumns[4], this);
  addLedgerCell(cells, confidence_, kLedgerColumns[4]);
  // One line, ending in an ellipsis where the excerpt runs longer than the column.
  excerpt_ = new LineLimitedLabel(QString(), 1, this);
  styleLabel(excerpt_, systemFont(12, QFont::Normal), AppPalette::mutedText);
  excerpt_->setAlignment(kLedgerColumns[5].alignment | Qt::AlignVCenter);
  addLedgerCell(cells, excerpt_, kLedgerColumns[5]);
}

void LedgerLineView::setLine(const EvidenceLedgerRow &row) {
  const EvidenceLedgerLine text = evidenceLedgerLine(row);
  setProperty("rowID", QString::fromStdString(row.id()));
  for (const auto &[label, shown] : {std::pair{domain_, &text.domain}, std::pair{source_, &text.source},
                                     std::pair{type_, &text.type}, std::pair{subject_, &text.subject},
                                     std::pair{date_, &text.date}, std::pair{confidence_, &text.confidence},
                                     std::pair{excerpt_, &text.excerpt}}) {
    setShownText(*label, *shown);
  }
  // Restyled only when the tint differs: a line starts in the success colour, and a reused one
  // keeps the tint of its last row until this sets another.
  if (confidence_->palette().color(QPalette::WindowText) != text.confidenceTint)
    styleLabel(confidence_, confidence_->font(), text.confidenceTint);
}

} // namespace

// Measures what tableHeader draws, so font and upper-casing must stay the same in both. A title
// that measures 70 gives 72.
int headerWidth(const QString &title) {
  // A pixel either side for the rounding of tracked glyphs.
  return QFontMetrics(headerFont()).horizontalAdvance(title.toUpper()) + 2;
}

QLabel *tableHeader(const QString &title, std::optional<int> width, Qt::Alignment alignment, QWidget *parent) {
  QLabel *label = makeLabel(title.toUpper(), headerFont(), AppPalette::mutedText, parent);
  label->setAlignment(alignment | Qt::AlignVCenter);
  if (width)
    label->setFixedWidth(std::max(*width, headerWidth(title)));
  else
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return label;
}

// Lays out the fixed top part only. No body exists until the first setRows, when build adds it
// below this heading.
EvidenceLedgerPanel::EvidenceLedgerPanel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("evidence_ledger"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(10);
  auto *heading = new QHBoxLayout();
  heading->setContentsMargins(0, 0, 0, 0);
  heading->addWidget(new StageSectionTitle(QStringLiteral("Evidence Ledger"), QStringLiteral("Source provenance"), this));
  heading->addStretch(1);
  count_ = makeLabel(QString(), AppType::caption(), AppPalette::mutedText, this);
  count_->setObjectName(QStringLiteral("evidence_ledger_count"));
  heading->addWidget(count_, 0, Qt::AlignVCenter);
  stack->addLayout(heading);
}

bool EvidenceLedgerPanel::setRows(const std::vector<EvidenceLedgerRow> &rows) {
  // rows_ starts empty, so without built_ a first call with no rows would count as unchanged and
  // the prompt would never appear.
  if (built_ && rows == rows_)
    return false;
  rows_ = rows;
  built_ = true;
  build();
  return true;
}

void EvidenceLedgerPanel::build() {
  count_->setVisible(!rows_.empty());
  count_->setText(QString::number(rows_.size()) + QStringLiteral(" captured rows"));
  if (rows_.empty()) {
    // Drops the whole table, pooled lines included, so rows that arrive later start from a fresh
    // one.
    dropBody();
    empty_ = makeLabel(QStringLiteral("Run research to populate evidence rows, claims, and capture metadata."),
                       systemFont(13, QFont::Normal), AppPalette::mutedText);
    empty_->setObjectName(QStringLiteral("evidence_ledger_empty"));
    empty_->setWordWrap(true);
    empty_->setContentsMargins(16, 16, 16, 16);
    body_ = dataPanel(empty_);
    layout()->addWidget(body_);
    return;
  }

  // The table's lines are kept and show the new rows in place; a line no longer needed waits hidden.
  const bool fresh = table_ == nullptr;
  if (fresh) {
    dropBody();
    table_ = makeTable();
  }
  auto *stack = static_cast<QVBoxLayout *>(table_->layout());
  lines_.clear();
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    // A line is made only when the pool runs out. Going from 5 rows to 3 hides two lines; going on
    // to 4 shows the fourth again and makes none.
    if (index == made_.size()) {
      made_.push_back(new LedgerLineView(table_));
      stack->addWidget(made_.back());
    }
    auto *line = static_cast<LedgerLineView *>(made_[index]);
    line->setLine(rows_[index]);
    line->setObjectName(QStringLiteral("evidence_ledger_row"));
    line->show();
    lines_.push_back(line);
  }
  // Spare lines lose their object name as well, since a search by name finds hidden children too.
  // The layout gives hidden widgets no room.
  for (std::size_t index = rows_.size(); index < made_.size(); ++index) {
    made_[index]->hide();
    made_[index]->setObjectName(QString());
  }
  if (!fresh)
    return;
  body_ = insetTablePanel(table_);
  layout()->addWidget(body_);
}

QWidget *EvidenceLedgerPanel::makeTable() {
  // Made apart from the window and joined to it whole: a widget moved out of a window makes Qt
  // walk that window's whole focus chain.
  auto *table = new QWidget();
  auto *stack = new QVBoxLayout(table);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto *heading = new LedgerHeadingView(table);
  QHBoxLayout *headingRow = ledgerRowLayout(heading);
  for (const LedgerColumn &column : kLedgerColumns)
    headingRow->addWidget(tableHeader(QString::fromLatin1(column.title), column.width, column.alignment, heading),
                          column.width ? 0 : 1);
  stack->addWidget(heading);
  return table;
}

// Clears the pointers along with the body they point into; the null table_ makes the next build
// with rows start over. Before the first body there is nothing to remove, hence the early return.
void EvidenceLedgerPanel::dropBody() {
  table_ = nullptr;
  made_.clear();
  lines_.clear();
  empty_ = nullptr;
  if (!body_)
    return;
  // deleteLater waits for the event loop, so the old body is taken out of the layout and hidden at
  // once, before its successor is added.
  layout()->removeWidget(body_);
  body_->hide();
  body_->deleteLater();
  body_ = nullptr;
}

// Relies on findChildren walking depth first in child order, which gives domain and source from
// the nested Source cell ahead of the type. An index at or beyond lineCount() makes at() throw
// std::out_of_range.
std::vector<QLabel *> EvidenceLedgerPanel::lineCells(std::size_t index) const {
  const QList<QLabel *> labels = lines_.at(index)->findChildren<QLabel *>();
  return {labels.begin(), labels.end()};
}

} // namespace lv
