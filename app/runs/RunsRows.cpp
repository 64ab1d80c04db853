// The runs journal's list rows: texts and looks as plain values, and one painter for both card kinds.
#include "app/runs/RunsRows.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/research/ResearchJobRecords.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QStyle>

#include <utility>

namespace lv {

namespace {

// Turns run and backtest summaries into plain JournalRow values, keeps them in a list model and
// paints them as cards. The two …JournalRow functions settle texts, colours and the selected flag,
// setRows() works out how much the view must be told, and the delegate reads whole rows from the
// model instead of going through data(). rowHeight() and paint() lay out the same lines from the
// same fonts, so a change to one needs the matching change in the other. The functions for
// resumable jobs stand apart and only filter and name interrupted jobs.
constexpr int kJournalRowGap = 10;
constexpr qreal kJournalCornerRadius = 8;

QString joinedRowTexts(const std::vector<std::string> &parts, const char *separator) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(parts.size()));
  for (const std::string &part : parts)
    list.push_back(QString::fromStdString(part));
  return list.join(QString::fromUtf8(separator));
}

struct JournalRowFonts {
  QFont title;
  QFont trailing;
  QFont subtitle;
  QFont footnote;
  int inset = 0;
};

// The values are positional and follow the field order: title, trailing, subtitle, footnote,
// inset. Backtest cards have no footnote. Their default font is only a filler that rowHeight() and
// paint() skip.
JournalRowFonts journalFontsFor(JournalRowDelegate::Kind kind) {
  switch (kind) {
  case JournalRowDelegate::Kind::run:
    return {systemFont(15, QFont::DemiBold), tracked(monospacedFont(11, QFont::Medium), 0.6),
            systemFont(12, QFont::Normal), monospacedFont(12, QFont::Medium), 14};
  case JournalRowDelegate::Kind::backtest:
    return {systemFont(14, QFont::DemiBold), monospacedFont(12, QFont::Medium), systemFont(11, QFont::Normal),
            QFont(), 12};
  }
  return {};
}

} // namespace

// Selection wins over hovering: a selected card has fill 0.12 and the accent outline whether or
// not the mouse is on it. Otherwise the fill is 0.09 when hovered and 0.06 at rest.
JournalRowLook runRowLook(bool selected, bool hovered) {
  if (selected)
    return {0.12, withOpacity(AppPalette::accent, 0.55)};
  return {hovered ? 0.09 : 0.06, withOpacity(QColor(Qt::white), 0.08)};
}

qreal backtestRowFillOpacity(bool selected) { return selected ? 0.12 : 0.05; }

QString signedPercentText(double percent) { return QString::fromStdString(Fmt::signedPercent(percent, 2)); }

JournalRow runJournalRow(const RunSummary &run, const std::optional<std::string> &selectedRunID) {
  JournalRow row;
  row.key = run.runID;
  const QString id = QString::fromStdString(run.runID);
  const QString count = QString::number(run.alertCount);
  row.identifier = QStringLiteral("run_row_") + id;
  // The plural ending is dropped for exactly one alert, giving "1 alert." but "0 alerts." and "3
  // alerts.". All values go in with one arg() call, so a percent sign in an ID or ticker is not
  // taken for a placeholder.
  row.accessibleName = QStringLiteral("Run %1, tickers: %2. Actions: %3. %4 alert%5.")
                           .arg(id, joinedRowTexts(run.tickers, ", "), joinedRowTexts(run.topActions, ", "), count,
                                run.alertCount == 1 ? QString() : QStringLiteral("s"));
  row.title = id;
  row.trailing = count + QStringLiteral(" ALERTS");
  row.trailingColor = run.alertCount < 1 ? AppPalette::mutedText : AppPalette::success;
  row.trailingIsTag = true;
  row.subtitle = joinedRowTexts(run.tickers, ", ");
  row.footnote = joinedRowTexts(run.topActions, "   ");
  row.selected = selectedRunID && *selectedRunID == run.runID;
  return row;
}

// A backtest without a runID still gets a card: its title is "Backtest", its identifier ends in
// "unknown", and it can never be marked as selected. Several such backtests share that identifier.
JournalRow backtestJournalRow(const BacktestSummary &backtest, const std::optional<std::string> &selectedBacktestID) {
  JournalRow row;
  row.key = backtest.runID;
  const QString returnText = signedPercentText(backtest.totalReturn);
  const QString tickers = joinedRowTexts(backtest.tickers, ", ");
  const QString id = backtest.runID ? QString::fromStdString(*backtest.runID) : QString();
  row.identifier = QStringLiteral("backtest_row_") + (backtest.runID ? id : QStringLiteral("unknown"));
  row.accessibleName = QStringLiteral("Backtest %1, return %2, tickers: %3.")
                           .arg(backtest.runID ? id : QStringLiteral("run"), returnText, tickers);
  row.title = backtest.runID ? id : QStringLiteral("Backtest");
  row.trailing = returnText;
  // A return of exactly zero counts as a success, and only one below zero gets the danger colour.
  row.trailingColor = backtest.totalReturn >= 0 ? AppPalette::success : AppPalette::danger;
  row.subtitle = tickers;
  row.selected = backtest.runID && selectedBacktestID && *backtest.runID == *selectedBacktestID;
  return row;
}

// Both conditions are needed, and a job that does not say whether it is resumable is left out. The
// order of the jobs is kept.
std::vector<ResearchJobStatus> resumableJobs(const std::vector<ResearchJobStatus> &jobs) {
  std::vector<ResearchJobStatus> offered;
  for (const ResearchJobStatus &job : jobs)
    if (job.status == "interrupted" && job.resumable.value_or(false))
      offered.push_back(job);
  return offered;
}

QString resumableJobTitle(const ResearchJobStatus &job) {
  if (job.request)
    return joinedRowTexts(job.request->tickers, ", ");
  return QString::fromStdString(job.jobID);
}

JournalRowModel::JournalRowModel(QObject *parent) : QAbstractListModel(parent) {}

// Does as little as the change allows. Equal rows emit nothing, rows that differ only in selection
// emit dataChanged for those rows, and anything else resets the model, which makes a view drop its
// own state such as the current item. Rows are compared by position, so a new order is also a
// reset.
void JournalRowModel::setRows(std::vector<JournalRow> rows) {
  if (rows == rows_)
    return;
  const bool sameCards = rows.size() == rows_.size() && [&] {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The old row takes over the new selected flag before the comparison, so any difference that
      // remains lies in another field.
      JournalRow before = rows_[i];
      before.selected = rows[i].selected;
      if (!(before == rows[i]))
        return false;
    }
    return true;
  }();
  if (!sameCards) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  // When the selection moves from row 2 to row 5, only these two rows are signalled and repainted.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows_[i].selected == rows[i].selected)
      continue;
    rows_[i].selected = rows[i].selected;
    const QModelIndex changed = index(static_cast<int>(i));
    emit dataChanged(changed, changed);
  }
}

int JournalRowModel::rowCount(const QModelIndex &parent) const {
  // A valid parent means the children of a row, and a flat list has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Only the title, the accessible text and the identifier are offered as roles. Colours, subtitle
// and footnote are reached through rows().
QVariant JournalRowModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
    return {};
  const JournalRow &row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
  case Qt::DisplayRole:
    return row.title;
  case Qt::AccessibleTextRole:
    return row.accessibleName;
  case IdentifierRole:
    return row.identifier;
  default:
    return {};
  }
}

JournalRowDelegate::JournalRowDelegate(Kind kind, QObject *parent) : QStyledItemDelegate(parent), kind_(kind) {}

int JournalRowDelegate::rowHeight() const {
  const JournalRowFonts fonts = journalFontsFor(kind_);
  int height = 2 * fonts.inset + QFontMetrics(fonts.title).height() + 6 + QFontMetrics(fonts.subtitle).height();
  if (kind_ == Kind::run)
    height += 6 + QFontMetrics(fonts.footnote).height();
  return height + kJournalRowGap;
}

// 280 stands in while the view has not given a width yet.
QSize JournalRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
  return {option.rect.width() > 0 ? option.rect.width() : 280, rowHeight()};
}

// Works only directly on a JournalRowModel. With another model, such as a proxy in between, the
// cast yields null and nothing is drawn.
void JournalRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const auto *model = qobject_cast<const JournalRowModel *>(index.model());
  if (!model || index.row() >= static_cast<int>(model->rows().size()))
    return;
  const JournalRow &row = model->rows()[static_cast<std::size_t>(index.row())];
  const JournalRowFonts fonts = journalFontsFor(kind_);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The gap belongs to the row but not to the card, so neighbouring cards are set apart without
  // any spacing in the view.
  const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -kJournalRowGap);
  SurfaceLook look;
  look.cornerRadius = kJournalCornerRadius;
  if (kind_ == Kind::run) {
    const JournalRowLook rowLook = runRowLook(row.selected, option.state.testFlag(QStyle::State_MouseOver));
    look.fill = withOpacity(QColor(Qt::white), rowLook.fillOpacity);
    look.stroke = rowLook.outline;
  } else {
    look.fill = withOpacity(QColor(Qt::white), backtestRowFillOpacity(row.selected));
  }
  paintSurface(*painter, card, look);

  const QRectF inner = card.adjusted(fonts.inset, fonts.inset, -fonts.inset, -fonts.inset);
  const QFontMetrics titleMetrics(fonts.title);
  const QFontMetrics trailingMetrics(fonts.trailing);
  qreal trailingWidth = trailingMetrics.horizontalAdvance(row.trailing);
  QRectF trailingRect(inner.right() - trailingWidth, inner.top(), trailingWidth, titleMetrics.height());
  // The tag adds 8 pixels on each side and 4 above and below its text, centred on the title line.
  // With a title 18 high and tag text 14 high, the tag is 22 high and starts 2 above the inner
  // edge, within the inset.
  if (row.trailingIsTag) {
    trailingWidth += 16;
    const qreal tagHeight = trailingMetrics.height() + 8;
    trailingRect = QRectF(inner.right() - trailingWidth, inner.top() + (titleMetrics.height() - tagHeight) / 2,
                          trailingWidth, tagHeight);
    paintSurface(*painter, trailingRect, insightTagLook(TagStyle::solid, row.trailingColor));
  }
  painter->setFont(fonts.trailing);
  painter->setPen(row.trailingIsTag ? insightTagForeground(TagStyle::solid, row.trailingColor) : row.trailingColor);
  painter->drawText(trailingRect, Qt::AlignCenter, row.trailing);

  qreal y = inner.top();
  // trailingWidth includes the tag's padding by now, so the title ends 8 pixels before the tag.
  // The title is shortened with an ellipsis, while the trailing text keeps its full width.
  const QRectF titleRect(inner.left(), y, inner.width() - trailingWidth - 8, titleMetrics.height());
  painter->setFont(fonts.title);
  painter->setPen(AppPalette::ice);
  painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(row.title, Qt::ElideRight, static_cast<int>(titleRect.width())));
  y += titleMetrics.height() + 6;
  const QFontMetrics subtitleMetrics(fonts.subtitle);
  painter->setFont(fonts.subtitle);
  painter->setPen(AppPalette::mutedText);
  painter->drawText(QRectF(inner.left(), y, inner.width(), subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    subtitleMetrics.elidedText(row.subtitle, Qt::ElideRight, static_cast<int>(inner.width())));
  if (kind_ == Kind::run) {
    y += subtitleMetrics.height() + 6;
    const QFontMetrics footnoteMetrics(fonts.footnote);
    painter->setFont(fonts.footnote);
    painter->setPen(AppPalette::ember);
    painter->drawText(QRectF(inner.left(), y, inner.width(), footnoteMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      footnoteMetrics.elidedText(row.footnote, Qt::ElideRight, static_cast<int>(inner.width())));
  }
  painter->restore();
}

} // namespace lv
