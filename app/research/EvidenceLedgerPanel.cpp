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

struct LedgerColumn {
  const char *title;
  std::optional<int> width;
  Qt::Alignment alignment;
};

const std::array<LedgerColumn, 6> kLedgerColumns{{
    {"Source", 160, Qt::AlignLeft},
    {"Type", 84, Qt::AlignLeft},
    {"Subject", 84, Qt::AlignLeft},
    {"Date", 78, Qt::AlignHCenter},
    {"Confidence", 96, Qt::AlignHCenter},
    {"Excerpt", std::nullopt, Qt::AlignLeft},
}};

// A table line with its 1-point hairline along the bottom edge.
class LedgerLineView final : public QWidget {
public:
  explicit LedgerLineView(QWidget *parent) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1.0, width(), 1.0), AppSurface::border);
  }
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

QHBoxLayout *ledgerRowLayout(QWidget *line) {
  auto *row = new QHBoxLayout(line);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  return row;
}

// Places a cell in its column's width and alignment.
void addLedgerCell(QHBoxLayout *row, QWidget *cell, const LedgerColumn &column) {
  if (column.width) {
    cell->setFixedWidth(*column.width);
    row->addWidget(cell, 0, Qt::AlignVCenter);
    return;
  }
  cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(cell, 1, Qt::AlignVCenter);
}

QLabel *ledgerCell(const QString &text, const QFont &font, const QColor &color, const LedgerColumn &column, QWidget *parent) {
  QLabel *label = makeLabel(text, font, color, parent);
  label->setAlignment(column.alignment | Qt::AlignVCenter);
  return label;
}

} // namespace

QLabel *tableHeader(const QString &title, std::optional<int> width, Qt::Alignment alignment, QWidget *parent) {
  QLabel *label = makeLabel(title.toUpper(), tracked(AppType::sectionLabel(), 0.9), AppPalette::mutedText, parent);
  label->setAlignment(alignment | Qt::AlignVCenter);
  if (width)
    label->setFixedWidth(*width);
  else
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return label;
}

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
  if (built_ && rows == rows_)
    return false;
  rows_ = rows;
  built_ = true;
  build();
  return true;
}

void EvidenceLedgerPanel::build() {
  if (body_) {
    layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  lines_.clear();
  empty_ = nullptr;
  count_->setVisible(!rows_.empty());
  count_->setText(QString::number(rows_.size()) + QStringLiteral(" captured rows"));

  if (rows_.empty()) {
    empty_ = makeLabel(QStringLiteral("Run research to populate evidence rows, claims, and capture metadata."),
                       systemFont(13, QFont::Normal), AppPalette::mutedText, this);
    empty_->setObjectName(QStringLiteral("evidence_ledger_empty"));
    empty_->setWordWrap(true);
    empty_->setContentsMargins(16, 16, 16, 16);
    body_ = dataPanel(empty_);
    layout()->addWidget(body_);
    return;
  }

  auto *table = new QWidget(this);
  auto *stack = new QVBoxLayout(table);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto *heading = new LedgerHeadingView(table);
  QHBoxLayout *headingRow = ledgerRowLayout(heading);
  for (const LedgerColumn &column : kLedgerColumns)
    headingRow->addWidget(tableHeader(QString::fromLatin1(column.title), column.width, column.alignment, heading),
                          column.width ? 0 : 1);
  stack->addWidget(heading);

  for (const EvidenceLedgerRow &row : rows_) {
    const EvidenceLedgerLine text = evidenceLedgerLine(row);
    auto *line = new LedgerLineView(table);
    line->setObjectName(QStringLiteral("evidence_ledger_row"));
    line->setProperty("rowID", QString::fromStdString(row.id()));
    QHBoxLayout *cells = ledgerRowLayout(line);

    auto *source = new QWidget(line);
    auto *sourceStack = new QVBoxLayout(source);
    sourceStack->setContentsMargins(0, 0, 0, 0);
    sourceStack->setSpacing(2);
    sourceStack->addWidget(makeLabel(text.domain, systemFont(12, QFont::Normal), AppPalette::ice, source));
    sourceStack->addWidget(makeLabel(text.source, AppType::caption(), AppPalette::mutedText, source));
    addLedgerCell(cells, source, kLedgerColumns[0]);
    addLedgerCell(cells, ledgerCell(text.type, AppType::caption(), AppPalette::mutedText, kLedgerColumns[1], line), kLedgerColumns[1]);
    const QFont figures = monospacedFont(11, QFont::Medium);
    addLedgerCell(cells, ledgerCell(text.subject, figures, AppPalette::ice, kLedgerColumns[2], line), kLedgerColumns[2]);
    addLedgerCell(cells, ledgerCell(text.date, figures, AppPalette::mutedText, kLedgerColumns[3], line), kLedgerColumns[3]);
    addLedgerCell(cells, ledgerCell(text.confidence, figures, text.confidenceTint, kLedgerColumns[4], line), kLedgerColumns[4]);
    addLedgerCell(cells, ledgerCell(text.excerpt, systemFont(12, QFont::Normal), AppPalette::mutedText, kLedgerColumns[5], line),
                  kLedgerColumns[5]);
    stack->addWidget(line);
    lines_.push_back(line);
  }
  body_ = insetTablePanel(table);
  layout()->addWidget(body_);
}

std::vector<QLabel *> EvidenceLedgerPanel::lineCells(std::size_t index) const {
  const QList<QLabel *> labels = lines_.at(index)->findChildren<QLabel *>();
  return {labels.begin(), labels.end()};
}

} // namespace lv
