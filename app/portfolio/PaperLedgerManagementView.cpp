// The ledger panel "Saved paper portfolios": a thin widget over PaperLedgerManagementModel.
#include "app/portfolio/PaperLedgerManagementView.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/ElidingComboBox.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/portfolio/LedgerEquityChart.hpp"
#include "app/portfolio/PaperLedgerManagementModel.hpp"
#include "app/portfolio/PortfolioSectionWidgets.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the panel's widgets once, in the constructor, and from then on copies the model's state
// into them. Typing and picking become edits of the model, and the buttons call its methods; the
// model's changed signal then runs refresh, which writes the state back. Portfolio options,
// receipt lines and attribution cells are compared with the copy last shown, so an unchanged part
// returns early. The model is started from the show event, not from the constructor.
QLineEdit *ledgerField(const QString &placeholder, QWidget *parent) {
  auto *field = new QLineEdit(parent);
  field->setPlaceholderText(placeholder);
  return field;
}

} // namespace

// The model is created first, as a child of this view, so it exists before any connection below
// and is deleted with the view.
PaperLedgerManagementView::PaperLedgerManagementView(AppCoordinator &coordinator, QWidget *parent)
    : QGroupBox(QStringLiteral("Saved paper portfolios"), parent),
      model_(new PaperLedgerManagementModel(coordinator, this)) {
  auto *column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignTop); // full width, so wrapped lines get the height they need there

  auto *row = new QHBoxLayout;
  row->addWidget(makeLabel(QStringLiteral("Portfolio"), AppType::caption(), AppPalette::mutedText, this));
  // A portfolio's name may be long: the closed box elides it, with the whole choice in its tooltip.
  picker_ = new ElidingComboBox(this);
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents); // the portfolios arrive after the first show
  row->addWidget(picker_);
  open_ = new QPushButton(QStringLiteral("Open"), this);
  row->addWidget(open_);
  benchmark_ = ledgerField(QStringLiteral("Benchmark"), this);
  benchmark_->setFixedWidth(90);
  row->addWidget(benchmark_);
  auto *setBenchmark = new QPushButton(QStringLiteral("Set benchmark"), this);
  benchmark_->setObjectName(QStringLiteral("ledger_benchmark"));
  setBenchmark->setObjectName(QStringLiteral("ledger_set_benchmark"));
  submitOnReturn(*benchmark_, *setBenchmark);
  row->addWidget(setBenchmark);
  export_ = new QPushButton(QStringLiteral("Export ledger JSON"), this);
  row->addWidget(export_);
  row->addStretch();
  column->addLayout(row);

  error_ = sectionErrorLine(this);
  column->addWidget(error_);

  // Made without a parent, because the collapsible panel created below receives it as its content.
  auto *form = new QWidget;
  auto *formColumn = new QVBoxLayout(form);
  auto *fields = new QHBoxLayout;
  ticker_ = ledgerField(QStringLiteral("Ticker"), form);
  amount_ = ledgerField(QStringLiteral("Cash received USD"), form);
  date_ = ledgerField(QStringLiteral("Payment YYYY-MM-DD"), form);
  source_ = ledgerField(QStringLiteral("Source HTTPS URL"), form);
  for (QLineEdit *field : {ticker_, amount_, date_, source_})
    fields->addWidget(field);
  formColumn->addLayout(fields);
  formColumn->addWidget(sectionCaption(
      "Enter the cash receipt from a statement or issuer source. Historical share eligibility, withholding and "
      "total-return market data are not inferred. Repeated ticker/date/source entries are rejected.",
      form));
  auto *recordButton = new QPushButton(QStringLiteral("Record paper cash receipt"), form);
  formColumn->addWidget(recordButton, 0, Qt::AlignLeading);
  ticker_->setObjectName(QStringLiteral("ledger_receipt_ticker"));
  recordButton->setObjectName(QStringLiteral("ledger_record_receipt"));
  // Pairs the four receipt fields with the record button, while the benchmark field is paired with
  // its own button above, so the two groups stay apart.
  for (QLineEdit *entry : {ticker_, amount_, date_, source_})
    submitOnReturn(*entry, *recordButton);
  // Starts empty; showDistributionLines fills it, below the button, once the model has receipt
  // lines.
  distributionLines_ = new QVBoxLayout;
  formColumn->addLayout(distributionLines_);
  receipts_ = new CollapsiblePanel(QStringLiteral("Document dividend cash receipts"), QString(), false, form, this);
  column->addWidget(receipts_);

  // The grid and its caption share one container, so that hiding this widget hides both when there
  // are no rows.
  attributionSection_ = new QWidget(this);
  auto *attributionColumn = new QVBoxLayout(attributionSection_);
  attributionColumn->setContentsMargins(0, 0, 0, 0);
  attributionGrid_ = new QGridLayout;
  attributionColumn->addLayout(attributionGrid_);
  attributionColumn->addWidget(sectionCaption("Average-cost attribution from recorded trades. Missing or inconsistent "
                                              "opening lots withhold realized P&L; no opening basis is invented.",
                                              attributionSection_));
  column->addWidget(attributionSection_);

  // Holds the warning, chart, risk line and caption together, so refresh can hide the whole group
  // with one call.
  chartSection_ = new QWidget(this);
  auto *chartColumn = new QVBoxLayout(chartSection_);
  chartColumn->setContentsMargins(0, 0, 0, 0);
  baselineWarning_ = makeLabel(QStringLiteral("Benchmark baseline unavailable; only paper equity is plotted."),
                               AppType::caption(), AppPalette::ember, chartSection_);
  chartColumn->addWidget(baselineWarning_);
  chart_ = new LedgerEquityChart(chartSection_);
  chart_->setFixedHeight(180);
  chartColumn->addWidget(chart_);
  riskLine_ = makeLabel(QString(), AppType::caption(), AppPalette::ice, chartSection_);
  riskLine_->setWordWrap(true);
  chartColumn->addWidget(riskLine_);
  chartColumn->addWidget(sectionCaption(
      "Daily retained refresh snapshots; comparison starts at the first shared observed baseline. Benchmark uses "
      "observed price returns, without reinvested dividends. This is not a reconstructed historical backtest.",
      chartSection_));
  column->addWidget(chartSection_);

  PaperLedgerManagementModel *model = model_;
  // The signal activated comes from a user's choice, not from setCurrentIndex, so a refresh that
  // moves the selection does not come back here as an edit. The item's data carries the portfolio
  // id, while its text is just the label. The id is captured by reference, so this relies on edit
  // running the function before it returns.
  connect(picker_, &QComboBox::activated, this, [this, model](int index) {
    const QString id = picker_->itemData(index).toString();
    model->edit([&id](PaperLedgerManagementModel &m) { m.selected = id.toStdString(); });
  });
  connect(open_, &QPushButton::clicked, model, &PaperLedgerManagementModel::open);
  connect(setBenchmark, &QPushButton::clicked, model, &PaperLedgerManagementModel::setBenchmark);
  // window() is looked up at the click, so the export gets the top-level window the panel is in at
  // that time, even if it was placed there after construction.
  connect(export_, &QPushButton::clicked, this, [this, model] { model->exportLedger(window()); });
  connect(recordButton, &QPushButton::clicked, model, &PaperLedgerManagementModel::record);
  // Ties a line edit to one string member of the model. With &PaperLedgerManagementModel::ticker,
  // typing "AAPL" in ticker_ ends as m.ticker = "AAPL".
  const auto bind = [model](QLineEdit *field, std::string PaperLedgerManagementModel::*member) {
    // textEdited reports the user's typing and not setText, so text that refresh writes into a
    // field is not sent back to the model.
    connect(field, &QLineEdit::textEdited, model, [model, member](const QString &text) {
      model->edit([&](PaperLedgerManagementModel &m) { m.*member = text.toStdString(); });
    });
  };
  bind(benchmark_, &PaperLedgerManagementModel::benchmark);
  bind(ticker_, &PaperLedgerManagementModel::ticker);
  bind(amount_, &PaperLedgerManagementModel::amount);
  bind(date_, &PaperLedgerManagementModel::date);
  bind(source_, &PaperLedgerManagementModel::source);
  // From here on, a change made through any widget reaches the others by way of the model, never
  // directly.
  connect(model, &PaperLedgerManagementModel::changed, this, &PaperLedgerManagementView::refresh);
  // Nothing has been signalled yet, so the first state is drawn by hand. This also hides the
  // attribution and chart sections when they have nothing to show.
  refresh();
}

// Runs at each show, including when a hidden panel is shown again, so start is called more than
// once in the life of one view.
void PaperLedgerManagementView::showEvent(QShowEvent *event) {
  QGroupBox::showEvent(event);
  model_->start();
}

// Each part is rebuilt only when what it shows changed: an edit of a field must not recreate the
// labels, nor reset a picker whose list the user may have open.
void PaperLedgerManagementView::refresh() {
  const PaperLedgerManagementModel &m = *model_;
  showLedgerOptions(m.ledgerOptions(), m.selected);
  open_->setEnabled(m.openEnabled());
  syncSectionField(benchmark_, m.benchmark);
  syncSectionField(ticker_, m.ticker);
  syncSectionField(amount_, m.amount);
  syncSectionField(date_, m.date);
  syncSectionField(source_, m.source);
  showSectionError(error_, m.error);
  showDistributionLines(m.distributionLines());
  showAttribution(m.attribution);

  // The points and the risk text are read just while a chart is present; a hidden section keeps
  // its old content until the chart comes back.
  chartSection_->setVisible(m.chartPresent());
  if (m.chartPresent()) {
    baselineWarning_->setVisible(m.baselineWarning());
    chart_->setPoints(m.chartPoints());
    const QString risk = QString::fromStdString(m.riskLine());
    if (riskLine_->text() != risk)
      riskLine_->setText(risk);
  }
}

// Takes the options by value so they can be moved into shownOptions_. There are three outcomes:
// nothing changed and it returns, the selection changed and the index moves, or the list changed
// and the picker is refilled.
void PaperLedgerManagementView::showLedgerOptions(std::vector<std::pair<std::string, std::string>> options,
                                                  const std::string &selected) {
  // Before the first call shownOptions_ is empty, which counts as a change, so even an empty list
  // is recorded as shown.
  const bool listChanged = !shownOptions_ || *shownOptions_ != options;
  if (!listChanged && shownSelected_ == selected)
    return;
  // Silences the picker until the function returns; otherwise clearing and refilling would emit
  // currentIndexChanged for states that last only a moment.
  const QSignalBlocker blocker(picker_);
  if (listChanged) {
    picker_->clear();
    for (const auto &[id, label] : options)
      picker_->addItem(QString::fromStdString(label), QString::fromStdString(id));
    // Moved after the loop, which still reads the options.
    shownOptions_ = std::move(options);
  }
  // Needed after a refill even when the selected id is the same, because clear drops the index.
  // With ids "a" and "b", selecting "b" gives index 1; an id not in the list gives -1, which
  // leaves the picker with no choice.
  picker_->setCurrentIndex(picker_->findData(QString::fromStdString(selected)));
  shownSelected_ = selected;
}

// Replaces all lines when one differs; there is no line-by-line update.
void PaperLedgerManagementView::showDistributionLines(std::vector<std::string> lines) {
  if (shownDistributions_ && *shownDistributions_ == lines)
    return;
  clearSectionLayout(distributionLines_);
  for (const std::string &line : lines)
    distributionLines_->addWidget(sectionCaption(line, receipts_->panelContent()));
  // Stored last, since the move empties the vector that the loop above reads.
  shownDistributions_ = std::move(lines);
}

// Formats the rows first and compares the resulting text, not the numbers. A change that
// attributionCells renders as the same text therefore causes no rebuild.
void PaperLedgerManagementView::showAttribution(const std::vector<PaperAttributionRow> &rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const PaperAttributionRow &row : rows)
    cells.push_back(PaperLedgerManagementModel::attributionCells(row));
  if (shownAttribution_ && *shownAttribution_ == cells)
    return;
  clearSectionLayout(attributionGrid_);
  // With no rows the section is hidden and the headers are not built either.
  attributionSection_->setVisible(!cells.empty());
  if (!cells.empty()) {
    QFont bold = font();
    bold.setBold(true);
    const QString headers[] = {QStringLiteral("Ticker"), QStringLiteral("Realized P&L"),
                               QStringLiteral("Unrealized P&L"), QStringLiteral("Documented distributions")};
    // The headers take grid row 0, so the data starts at row 1: two tickers fill rows 1 and 2.
    for (int c = 0; c < 4; ++c)
      attributionGrid_->addWidget(makeLabel(headers[c], bold, AppPalette::ice, attributionSection_), 0, c);
    int r = 1;
    for (const std::vector<std::string> &row : cells) {
      // The index is not checked, so attributionCells must return at least four cells per row, in
      // the order of the headers above.
      for (int c = 0; c < 4; ++c)
        attributionGrid_->addWidget(makeLabel(QString::fromStdString(row[static_cast<std::size_t>(c)]), font(),
                                              AppPalette::ice, attributionSection_),
                                    r, c);
      ++r;
    }
  }
  shownAttribution_ = std::move(cells);
}

} // namespace lv
