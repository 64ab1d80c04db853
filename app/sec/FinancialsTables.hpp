// The financials screen's statement tabs and the facts tables with their text and tint rules.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace lv {

struct XBRLFact;
struct XBRLFinancials;

enum class FinancialTab { income, balance, cashflow };

// "Income", "Balance Sheet", "Cash Flow".
QString financialTabLabel(FinancialTab tab);
// Only an exact label names a tab.
std::optional<FinancialTab> financialTabFromLabel(const QString &label);
QStringList financialTabLabels();

// "<start> to <end>", or the end alone without a start.
QString factPeriodText(const XBRLFact &fact);
// Ember for exactly "10-K", ocean for every other form.
QColor factFormTint(const std::string &form);
// Muted without facts, success when the first value is zero or more, danger otherwise (NaN included).
QColor netIncomeTint(const std::vector<XBRLFact> &facts);
// The compact currency text; per-share amounts under 1,000 in magnitude keep two decimals.
QString factValueText(double value, bool perShare);

// One titled facts table: the upper-cased title, then "No data available" or a grid of
// period, form tag and value rows in the list's order.
QWidget *makeFactsTable(const QString &title, const std::vector<XBRLFact> &facts, const QColor &tint, bool perShare,
                        QWidget *parent);

// What the six tables list together: the latest period end of any fact ("" without facts), and the
// most distinct periods (start and end) any one table lists.
std::string financialsLatestPeriodEnd(const XBRLFinancials &financials);
std::size_t financialsPeriodCount(const XBRLFinancials &financials);

// The tables of one tab, top to bottom, added to `parent`'s layout by the caller.
std::vector<QWidget *> makeTabTables(FinancialTab tab, const XBRLFinancials &financials, QWidget *parent);

} // namespace lv
