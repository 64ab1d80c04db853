// The financials screen's statement tabs and the facts tables with their text and tint rules.
#include "app/sec/FinancialsTables.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/records/SecFactRecords.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace lv {

namespace {

// Turns XBRL facts into the tables of the financials screen and sums up how recent and how deep
// they are. makeTabTables() picks the figures of a tab and passes each to makeFactsTable(), which
// builds a heading and then either a notice or a bordered grid of fact rows. Small rule functions
// choose the text and tint of period, form and value. Nothing here keeps state, so changed facts
// need newly built tables. The three widths are shared by header and fact rows to keep their
// columns in line.
constexpr int kPeriodColumnWidth = 190;
constexpr int kFormColumnWidth = 50;
constexpr int kValueColumnWidth = 120;

QString factsText(const std::string &text) { return QString::fromStdString(text); }

// Both steps are needed: a plain child widget does not paint its Window colour unless auto-fill is
// on. The palette is copied, changed in one role and set back, so its other colours stay.
void fillBehind(QWidget *widget, const QColor &color) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

// The side margins are the same for header and fact rows, which keeps their columns aligned; only
// the vertical padding differs.
QHBoxLayout *factsRowLayout(QWidget *row, int verticalPadding) {
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, verticalPadding, 10, verticalPadding);
  return layout;
}

// Each row has its own layout, so nothing but equal margins, minimum widths and the stretch before
// the value lines the header up with factRow(). A text wider than its minimum shifts the columns
// of its own row only.
QWidget *factsHeaderRow(QWidget *parent) {
  auto *row = new QWidget(parent);
  row->setObjectName("xbrl_header_row");
  fillBehind(row, withOpacity(AppPalette::steel, 0.2));
  QHBoxLayout *layout = factsRowLayout(row, 5);
  const QFont font = monospacedFont(11, QFont::Medium);
  QLabel *period = makeLabel("Period", font, AppPalette::mutedText, row);
  period->setMinimumWidth(kPeriodColumnWidth);
  QLabel *form = makeLabel("Form", font, AppPalette::mutedText, row);
  form->setMinimumWidth(kFormColumnWidth);
  QLabel *value = makeLabel("Value", font, AppPalette::mutedText, row);
  value->setMinimumWidth(kValueColumnWidth);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(period);
  layout->addWidget(form);
  layout->addStretch(1);
  layout->addWidget(value);
  return row;
}

// `tint` colours the value alone; the form tag takes its colour from factFormTint().
QWidget *factRow(const XBRLFact &fact, const QColor &tint, bool perShare, QWidget *parent) {
  auto *row = new QWidget(parent);
  row->setObjectName("xbrl_row");
  row->setProperty("factId", factsText(fact.id()));
  fillBehind(row, white(0.02));
  QHBoxLayout *layout = factsRowLayout(row, 6);
  const QFont font = monospacedFont(12, QFont::Medium);
  QLabel *period = makeLabel(factPeriodText(fact), font, AppPalette::ice, row);
  period->setObjectName("xbrl_period");
  period->setMinimumWidth(kPeriodColumnWidth);
  auto *form = new InsightTag(factsText(fact.form), factFormTint(fact.form), TagStyle::outline, row);
  form->setObjectName("xbrl_form");
  // Fixes the text as plain, so a form name that happens to look like markup is shown letter by
  // letter.
  form->setTextFormat(Qt::PlainText);
  form->setMinimumWidth(kFormColumnWidth);
  form->setToolTip(plainToolTip("SEC accession " + factsText(fact.accession)));
  QLabel *value = makeLabel(factValueText(fact.value, perShare), font, tint, row);
  value->setObjectName("xbrl_value");
  value->setMinimumWidth(kValueColumnWidth);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(period);
  // Left alignment keeps the tag at its own width instead of letting it fill its cell.
  layout->addWidget(form, 0, Qt::AlignLeft);
  layout->addStretch(1);
  layout->addWidget(value);
  return row;
}

QWidget *factsDivider(QWidget *parent) {
  auto *line = new QWidget(parent);
  line->setObjectName("xbrl_divider");
  line->setFixedHeight(1);
  fillBehind(line, withOpacity(AppPalette::steel, 0.15));
  return line;
}

} // namespace

QString financialTabLabel(FinancialTab tab) {
  switch (tab) {
  case FinancialTab::income:
    return QStringLiteral("Income");
  case FinancialTab::balance:
    return QStringLiteral("Balance Sheet");
  case FinancialTab::cashflow:
    return QStringLiteral("Cash Flow");
  }
  // Reached only by a value outside the enumerators. With no default case, the compiler can still
  // warn when a new tab is left out of the switch.
  return QStringLiteral("Income");
}

// Reverses financialTabLabel() by trying each tab. The match is exact, case included: "Cash Flow"
// is found, "cash flow" gives none. A new tab has to be added to this list and to
// financialTabLabels() as well.
std::optional<FinancialTab> financialTabFromLabel(const QString &label) {
  for (FinancialTab tab : {FinancialTab::income, FinancialTab::balance, FinancialTab::cashflow})
    if (financialTabLabel(tab) == label)
      return tab;
  return std::nullopt;
}

QStringList financialTabLabels() {
  return {financialTabLabel(FinancialTab::income), financialTabLabel(FinancialTab::balance),
          financialTabLabel(FinancialTab::cashflow)};
}

QString factPeriodText(const XBRLFact &fact) {
  if (fact.periodStart)
    return factsText(*fact.periodStart) + " to " + factsText(fact.periodEnd);
  return factsText(fact.periodEnd);
}

// Only the exact form "10-K" gets ember; "10-Q" and also "10-K/A" get ocean.
QColor factFormTint(const std::string &form) { return form == "10-K" ? AppPalette::ember : AppPalette::ocean; }

// The first fact decides the colour of the whole table, so the order of `facts` matters: values of
// -5 then 20 make both rows danger. Zero counts as success.
QColor netIncomeTint(const std::vector<XBRLFact> &facts) {
  if (facts.empty())
    return AppPalette::mutedText;
  return facts.front().value >= 0 ? AppPalette::success : AppPalette::danger;
}

// A per-share value of 12.5 takes the two-decimal form. From 1000 up in either direction, or when
// not finite, it falls back to the compact form used for all other figures.
QString factValueText(double value, bool perShare) {
  // Whole dollars would turn an EPS of 0.94 into "$1".
  if (perShare && std::isfinite(value) && std::fabs(value) < 1000)
    return factsText(Fmt::currency(value, 2));
  return factsText(Fmt::compactCurrency(value));
}

QWidget *makeFactsTable(const QString &title, const std::vector<XBRLFact> &facts, const QColor &tint, bool perShare,
                        QWidget *parent) {
  auto *table = new QWidget(parent);
  auto *stack = new QVBoxLayout(table);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  QLabel *heading = makeLabel(title.toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, table);
  heading->setObjectName("xbrl_table_title");
  stack->addWidget(heading);
  // Without facts the table ends here, with its heading and a notice but no header row or grid.
  if (facts.empty()) {
    QLabel *none = makeLabel("No data available", systemFont(12, QFont::Normal), AppPalette::mutedText, table);
    none->setObjectName("xbrl_no_data");
    stack->addWidget(none);
    return table;
  }
  auto *grid = new QFrame(table);
  grid->setObjectName("xbrl_grid");
  const QColor border = withOpacity(AppPalette::steel, 0.2);
  // The ID selector keeps the border on the grid; a rule for QFrame would also outline the labels
  // inside, since QLabel derives from it.
  grid->setStyleSheet(QStringLiteral("#xbrl_grid { border: 1px solid rgba(%1, %2, %3, %4); border-radius: 8px; }")
                          .arg(border.red())
                          .arg(border.green())
                          .arg(border.blue())
                          .arg(border.alphaF()));
  auto *rows = new QVBoxLayout(grid);
  // Leaves one pixel free on each side, so the filled rows do not paint over the border.
  rows->setContentsMargins(1, 1, 1, 1);
  rows->setSpacing(0);
  rows->addWidget(factsHeaderRow(grid));
  // Rows keep the order of `facts`, and each is followed by a divider, the last one too: three
  // facts give seven widgets with the header.
  for (const XBRLFact &fact : facts) {
    rows->addWidget(factRow(fact, tint, perShare, grid));
    rows->addWidget(factsDivider(grid));
  }
  stack->addWidget(grid);
  return table;
}

// The tables become children of `parent` but are put in no layout; placing them in the returned
// order is up to the caller. Only EPS is marked per share, and only net income has a tint that
// depends on its facts.
std::vector<QWidget *> makeTabTables(FinancialTab tab, const XBRLFinancials &financials, QWidget *parent) {
  const auto table = [&](const char *title, const char *name, const std::vector<XBRLFact> &facts, const QColor &tint,
                         bool perShare = false) {
    QWidget *made = makeFactsTable(title, facts, tint, perShare, parent);
    made->setObjectName(name);
    return made;
  };
  switch (tab) {
  case FinancialTab::income:
    return {table("Revenue", "xbrl_table_revenue", financials.revenue, AppPalette::success),
            table("Net Income", "xbrl_table_net_income", financials.netIncome, netIncomeTint(financials.netIncome)),
            table("EPS (Diluted)", "xbrl_table_eps", financials.epsDiluted, AppPalette::ocean, true)};
  case FinancialTab::balance:
    return {table("Total Assets", "xbrl_table_total_assets", financials.totalAssets, AppPalette::success),
            table("Total Liabilities", "xbrl_table_total_liabilities", financials.totalLiabilities, AppPalette::danger)};
  case FinancialTab::cashflow:
    return {table("Operating Cash Flow", "xbrl_table_operating_cash_flow", financials.operatingCashFlow, AppPalette::ocean)};
  }
  return {};
}

namespace {

// Returns pointers into `financials`, so they are valid only as long as it is. A figure missing
// from this list is ignored by both functions below.
std::vector<const std::vector<XBRLFact> *> listedFigures(const XBRLFinancials &financials) {
  return {&financials.revenue,          &financials.netIncome,         &financials.totalAssets,
          &financials.totalLiabilities, &financials.operatingCashFlow, &financials.epsDiluted};
}

} // namespace

// Compares the dates as text, which matches their order in time only if they are written year
// first with fixed widths. The empty start value sorts before any other text and is returned when
// there are no facts.
std::string financialsLatestPeriodEnd(const XBRLFinancials &financials) {
  std::string latest;
  for (const std::vector<XBRLFact> *figure : listedFigures(financials))
    for (const XBRLFact &fact : *figure)
      latest = std::max(latest, fact.periodEnd);
  return latest;
}

// Gives the largest number of distinct periods within one figure, not across all: four for revenue
// and three others for net income give 4, not 7. The set counts a period reported twice once,
// while the same end with and without a start counts as two.
std::size_t financialsPeriodCount(const XBRLFinancials &financials) {
  std::size_t most = 0;
  for (const std::vector<XBRLFact> *figure : listedFigures(financials)) {
    std::set<std::pair<std::string, std::string>> periods;
    for (const XBRLFact &fact : *figure)
      periods.emplace(fact.periodStart.value_or(""), fact.periodEnd);
    most = std::max(most, periods.size());
  }
  return most;
}

} // namespace lv
