// The runs journal's list rows: run and backtest cards as plain values, their model and their painter.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>
#include <string>
#include <vector>

namespace lv {

struct BacktestSummary;
struct ResearchJobStatus;
struct RunSummary;

// One card of the journal's lists, as drawn and as read by assistive technology.
struct JournalRow {
  std::optional<std::string> key; // the run id the row stands for; none: a row that does nothing
  QString identifier;             // the row's accessibility identifier
  QString accessibleName;
  QString title;
  QString trailing;               // the alert tag or the return
  QColor trailingColor;
  bool trailingIsTag = false;
  QString subtitle;
  QString footnote;               // the run's actions; empty for backtests
  bool selected = false;

  bool operator==(const JournalRow &) const = default;
};

// The fill opacity and outline of a card: selected wins over hovered.
struct JournalRowLook {
  qreal fillOpacity = 0.06;
  QColor outline;
  bool operator==(const JournalRowLook &) const = default;
};
JournalRowLook runRowLook(bool selected, bool hovered);
// Backtest cards have no hover look and one outline-free fill.
qreal backtestRowFillOpacity(bool selected);

// `selectedRunID`: the run drawn as selected, if any.
JournalRow runJournalRow(const RunSummary &run, const std::optional<std::string> &selectedRunID);
// `selectedBacktestID`: the runID of the selected backtest; a row without one is never selected.
JournalRow backtestJournalRow(const BacktestSummary &backtest, const std::optional<std::string> &selectedBacktestID);
// A value already in percent, signed, to 2 decimals in the process locale.
QString signedPercentText(double percent);
// The jobs offered for resumption: status exactly "interrupted" and resumable true, in order.
std::vector<ResearchJobStatus> resumableJobs(const std::vector<ResearchJobStatus> &jobs);
// The job's request tickers joined with ", ", or its jobID without a request.
QString resumableJobTitle(const ResearchJobStatus &job);

// A flat list of cards. Resetting to equal rows does nothing; a change of selection alone only
// repaints the rows it touches.
class JournalRowModel final : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { RowRole = Qt::UserRole + 1, IdentifierRole };

  explicit JournalRowModel(QObject *parent = nullptr);
  void setRows(std::vector<JournalRow> rows);
  const std::vector<JournalRow> &rows() const { return rows_; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

private:
  std::vector<JournalRow> rows_;
};

// Paints a JournalRow card: title and trailing text or tag, a muted line, an optional mono line.
class JournalRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
public:
  enum class Kind { run, backtest };
  explicit JournalRowDelegate(Kind kind, QObject *parent = nullptr);

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  // The card's height, the gap below it included.
  int rowHeight() const;

private:
  Kind kind_;
};

} // namespace lv
