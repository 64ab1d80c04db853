// The replay hero's identity, metrics and frozen-snapshot verdict, and the decision rows.
#include "app/runs/RunReplayPanels.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/runs/RunsRows.hpp"
#include "app/strategy/StrategyEditorSection.hpp"
#include "core/backtest/FrozenMarketSnapshot.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/research/DecisionMemoryEntry.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

namespace {

// Turns a stored run into the replay hero, and a decision memory entry into a row. Both widgets
// are filled once, in their constructors, and have no update path here. The hero stacks the run's
// identity, its metric tiles and a banner on the frozen market data; the row shows either a
// realized return or a review status, with an optional error line below. Members keep pointers to
// the parts, while Qt's parent-child tree owns them.
QString replayText(const std::string &text) { return QString::fromStdString(text); }

QVBoxLayout *replayColumn(QWidget *owner, int spacing) {
  auto *column = new QVBoxLayout(owner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// Matches the stored status exactly, including case. Any status other than the two named, an empty
// one included, takes the ember tint.
QColor decisionStatusTint(const std::string &status) {
  if (status == "error")
    return AppPalette::danger;
  if (status == "not_evaluable")
    return AppPalette::ocean;
  return AppPalette::ember;
}

} // namespace

// The hash is cut to its first 12 characters to fit the line; substr returns a shorter hash whole
// and does not throw on an empty one. With 500 candles in 2 series the text starts "500 original
// OHLCV rows across 2 series".
QString frozenSnapshotSubtitle(const FrozenMarketSnapshot &snapshot) {
  return QString::number(snapshot.candleCount()) + QStringLiteral(" original OHLCV rows across ") +
         QString::number(snapshot.series.size()) + QStringLiteral(" series \u00b7 SHA-256 ") +
         replayText(snapshot.contentSHA256.substr(0, 12)) + QStringLiteral("\u2026 \u00b7 included in Audit JSON");
}

RunReplayHero::RunReplayHero(const RunDetail &run, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("replay_hero"));
  QVBoxLayout *stack = replayColumn(this, 14);

  auto *identity = new QHBoxLayout();
  auto *texts = new QVBoxLayout();
  texts->setSpacing(8);
  texts->addWidget(new InsightTag(QStringLiteral("REPLAY TIMELINE"), AppPalette::ember, TagStyle::solid, this), 0,
                   Qt::AlignLeft);
  createdAt_ = makeLabel(replayText(run.createdAt), systemFont(17, QFont::DemiBold), AppPalette::ice, this);
  texts->addWidget(createdAt_);
  modelStack_ = makeLabel(QStringLiteral("Model stack: ") + replayText(run.llmProvider) + QStringLiteral(" \u00b7 ") +
                              replayText(run.llmModel),
                          systemFont(12, QFont::Normal), AppPalette::mutedText, this);
  texts->addWidget(modelStack_);
  identity->addLayout(texts);
  identity->addStretch(1);
  auto *tags = new QHBoxLayout();
  tags->setSpacing(8);
  benchmark_ = new InsightTag(benchmarkModeLabel(run.request.benchmarkMode).toUpper(), AppPalette::ocean, TagStyle::solid, this);
  tags->addWidget(benchmark_);
  count_ = new InsightTag(QString::number(run.recommendations.size()) + QStringLiteral(" RECOMMENDATIONS"),
                          AppPalette::success, TagStyle::solid, this);
  tags->addWidget(count_);
  identity->addLayout(tags);
  // setAlignment() finds a nested layout among the items of the box, so both calls must follow the
  // addLayout() calls. Top alignment keeps the tags level with the first line of the taller text
  // column.
  identity->setAlignment(texts, Qt::AlignTop);
  identity->setAlignment(tags, Qt::AlignTop);
  stack->addLayout(identity);

  auto *metrics = new QHBoxLayout();
  metrics->setSpacing(12);
  // Adds a tile to the layout and to metrics_ together, so an index in the list matches the
  // position on screen.
  const auto metric = [&](const QString &label, const QString &value) {
    auto *tile = new LabeledMetric(label, value, false, this);
    metrics_.push_back(tile);
    metrics->addWidget(tile);
  };
  // The strategy name serves as the marker for a run without a backtest; its figures would mean
  // nothing, so one tile replaces three. With the alerts tile, metrics_ then holds two entries
  // instead of four, and the position of alerts moves from 3 to 1.
  if (run.backtest.strategyName == "Not run") {
    metric(QStringLiteral("Backtest"), QStringLiteral("Not run"));
  } else {
    metric(QStringLiteral("Return"), signedPercentText(run.backtest.totalReturn));
    metric(QStringLiteral("Alpha"), signedPercentText(run.backtest.alpha));
    metric(QStringLiteral("Sharpe"), QString::fromStdString(Fmt::decimal(run.backtest.sharpeRatio, 2)));
  }
  metric(QStringLiteral("Alerts"), QString::number(run.alerts.size()));
  metrics->addStretch(1);
  stack->addLayout(metrics);

  // The verdict depends on whether the run carries a snapshot, not on its contents. The two
  // branches set different object names, by which the outcome can be told apart without reading
  // the text.
  if (run.frozenMarketSnapshot) {
    verdict_ = new PremiumStatusBanner(QStringLiteral("Market evidence frozen \u00b7 PASS"),
                                       frozenSnapshotSubtitle(*run.frozenMarketSnapshot), AppPalette::success, this);
    verdict_->setObjectName(QStringLiteral("frozen_market_snapshot_pass"));
  } else {
    verdict_ = new PremiumStatusBanner(
        QStringLiteral("Market evidence frozen \u00b7 NOT TESTED"),
        QStringLiteral("This older run keeps its conclusions and source labels, but not the complete original OHLCV "
                       "rows. Re-run research to create a portable frozen case."),
        AppPalette::warning, this);
    verdict_->setObjectName(QStringLiteral("frozen_market_snapshot_missing"));
  }
  stack->addWidget(verdict_);
}

// Takes the current time as an argument instead of reading a clock, so the timing label is fixed
// when the row is built and does not advance while it is on screen.
DecisionMemoryRow::DecisionMemoryRow(const DecisionMemoryEntry &entry, Date now, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("decision_memory_row"));
  // The panel's own spacing stands between the row and its error line.
  QVBoxLayout *stack = replayColumn(this, 12);
  auto *row = new QHBoxLayout();
  row->setSpacing(12);
  auto *texts = new QVBoxLayout();
  texts->setSpacing(3);
  headline_ = makeLabel(replayText(entry.ticker) + QStringLiteral(" \u00b7 ") + replayText(entry.action).toUpper(),
                        systemFont(13, QFont::DemiBold), AppPalette::ice, this);
  texts->addWidget(headline_);
  review_ = makeLabel(QStringLiteral("Review horizon: ") + QString::number(entry.horizonDays) +
                          QStringLiteral("d \u00b7 reference: ") + replayText(entry.benchmarkTicker),
                      systemFont(11, QFont::Normal), AppPalette::mutedText, this);
  texts->addWidget(review_);
  // The thesis is cut to three lines, which bounds the row's height however long the stored text
  // is.
  auto *thesis = new LineLimitedLabel(replayText(entry.thesis), 3, this);
  styleLabel(thesis, systemFont(11, QFont::Normal), AppPalette::mutedText);
  thesis_ = thesis;
  texts->addWidget(thesis_);
  row->addLayout(texts, 1);
  // A realized figure takes the place of the status tag, so just one of excess_ and status_ is
  // created. An alpha of exactly 0 counts as a success; a negative one gets the danger tint.
  if (entry.realizedAlphaPct) {
    const double alpha = *entry.realizedAlphaPct;
    excess_ = makeLabel(signedPercentText(alpha) + QStringLiteral(" excess return"), monospacedFont(12, QFont::Medium),
                        alpha >= 0 ? AppPalette::success : AppPalette::danger, this);
    row->addWidget(excess_);
  } else {
    status_ = new InsightTag(replayText(entry.reviewTimingLabel(now)), decisionStatusTint(entry.status), TagStyle::solid, this);
    row->addWidget(status_);
  }
  stack->addLayout(row);
  // The error line depends on the text alone and can appear beside a realized return. Unless the
  // status is "error" it is muted, so it reads as a note and not as a failure.
  if (!entry.error.empty()) {
    error_ = makeLabel(replayText(entry.error), systemFont(11, QFont::Normal),
                       entry.status == "error" ? AppPalette::danger : AppPalette::mutedText, this);
    error_->setWordWrap(true);
    stack->addWidget(error_);
  }
}

} // namespace lv
