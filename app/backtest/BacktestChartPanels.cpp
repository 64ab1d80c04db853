// The backtest panel's fixed sections: header, the two rows of metric tiles and the frozen validation.
#include "app/backtest/BacktestChartPanels.hpp"

#include "app/backtest/BacktestChartTexts.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/MetricTooltip.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/backtest/WalkForwardReport.hpp"
#include "core/foundation/Fmt.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

namespace {

// Formats backtest results as text and builds the panel's fixed widgets from it. The tile
// functions return plain label, value and help entries without touching widgets;
// makeBacktestTileRow turns such a list into a wrapping row, and makeWalkForwardPanel fetches its
// own tiles and fold lines from the report. The make functions give every widget a parent inside
// the one they return, so the caller has to place or delete only that outer widget. Nothing here
// keeps a link to the summary or report: labels hold text made at build time, and new figures need
// new widgets.
QString panelText(const std::string &text) { return QString::fromStdString(text); }

// Lowercases the label and folds each run of other characters into one underscore: "Gross Exp."
// becomes backtest_metric_gross_exp. The prefix already ends in an underscore, so a leading symbol
// adds none. Renaming a tile's label therefore changes its object name as well.
QString tileObjectName(const QString &label) {
  QString name = QStringLiteral("backtest_metric_");
  for (const QChar c : label.toLower())
    if (c.isLetterOrNumber())
      name += c;
    else if (!name.endsWith(QLatin1Char('_')))
      name += QLatin1Char('_');
  while (name.endsWith(QLatin1Char('_')))
    name.chop(1);
  return name;
}

// The faint rounded card the validation sits on.
class WalkForwardCard : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    // The pen is 1 wide and centred on the path, so the half-unit inset keeps the outline inside
    // the widget; on the bare rectangle its outer half would be cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Alpha is an integer from 0 to 255: 0.04 rounds to 10 here and 0.08 to 20 for the outline.
    painter.fillPath(shape, QColor(255, 255, 255, qRound(0.04 * 255)));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.08 * 255)), 1));
    painter.drawPath(shape);
  }
};

} // namespace

// An empty help text is meaningful: makeBacktestTileRow then adds the bare metric without a
// tooltip. The formulas in the help texts are prose only, since the figures arrive already
// computed in the summary, so a change to the calculation has to be carried over here by hand.
std::vector<BacktestPanelTile> backtestReturnTiles(const BacktestSummary &summary, std::string_view locale) {
  return {
      {QStringLiteral("Return"), panelText(Fmt::signedPercent(summary.totalReturn, 2, locale)), {}},
      {QStringLiteral("Benchmark"), panelText(Fmt::signedPercent(summary.benchmarkReturn, 2, locale)), {}},
      {QStringLiteral("Alpha"), panelText(Fmt::signedPercent(summary.alpha, 2, locale)),
       QStringLiteral("Alpha measures how much your strategy outperformed the benchmark. Positive alpha means you "
                      "beat the market.")},
      {QStringLiteral("Sharpe"), panelText(Fmt::decimal(summary.sharpeRatio, 2, locale)),
       QStringLiteral("Sharpe ratio measures risk-adjusted return. Above 1.0 is good, above 2.0 is excellent. "
                      "Mean daily return over its population standard deviation, \u00D7 \u221A252, with no "
                      "risk-free rate.")},
      {QStringLiteral("Sortino"), panelText(backtestSortinoText(summary, locale)),
       QStringLiteral("Sortino ratio is like Sharpe but only penalizes downside risk. Higher is better. Mean daily "
                      "return over the downside deviation (root mean square of the losing days' returns, over "
                      "all days), \u00D7 \u221A252.")},
  };
}

std::vector<BacktestPanelTile> backtestRiskTiles(const BacktestSummary &summary, std::string_view locale) {
  const std::string dash = "\u2014";
  // When false, both exposure tiles show a dash in place of their number, so an unmeasured
  // exposure is not read as 0%. The tiles themselves stay in the row.
  const bool measured = summary.riskFiguresMeasured;
  std::vector<BacktestPanelTile> tiles;
  tiles.push_back({QStringLiteral("Drawdown"), panelText(Fmt::percentValue(summary.maxDrawdown, 2, locale)),
                   QStringLiteral("Maximum drawdown is the largest peak-to-trough decline. Lower is better.")});
  // Without a date the tile is left out altogether, so the row holds five tiles instead of six.
  if (!summary.maxDrawdownDate.empty())
    tiles.push_back({QStringLiteral("DD Date"), panelText(Fmt::shortDate(summary.maxDrawdownDate, locale)), {}});
  tiles.push_back({QStringLiteral("Hit Rate"), panelText(backtestHitRateText(summary.hitRate, locale)),
                   QStringLiteral("Hit rate is the percentage of the run's days with a positive return.")});
  tiles.push_back({QStringLiteral("Volatility"), panelText(Fmt::percentValue(summary.volatility, 2, locale)),
                   QStringLiteral("Volatility is the population standard deviation of the daily returns (divided "
                                  "by their count), \u00D7 \u221A252.")});
  tiles.push_back({QStringLiteral("Gross Exp."),
                   panelText(measured ? Fmt::percentValue(summary.grossExposure, 0, locale) : dash),
                   QStringLiteral("Gross exposure is total position size (long + short) as a % of portfolio, "
                                  "averaged over the run's days.")});
  tiles.push_back({QStringLiteral("Net Exp."),
                   panelText(measured ? Fmt::signedPercent(summary.netExposure, 0, locale) : dash),
                   QStringLiteral("Net exposure is longs minus shorts as a % of portfolio, averaged over the "
                                  "run's days. Positive = net long, negative = net short.")});
  return tiles;
}

// The fold count serves twice, alone and as the denominator: 3 positive folds out of 4 read "3/4".
// Medians and the worst case are taken from the report as they stand. Help is empty throughout,
// and makeWalkForwardPanel does not read it, so a text added here would not appear there.
std::vector<BacktestPanelTile> walkForwardTiles(const WalkForwardValidationReport &report, std::string_view locale) {
  const QString folds = QString::number(report.folds.size());
  return {
      {QStringLiteral("Folds"), folds, {}},
      {QStringLiteral("Positive alpha"), QString::number(report.positiveAlphaFolds) + QLatin1Char('/') + folds, {}},
      {QStringLiteral("Median alpha"), panelText(Fmt::signedPercent(report.medianAlpha, 2, locale)), {}},
      {QStringLiteral("Median Sharpe"), panelText(Fmt::decimal(report.medianSharpe, 2, locale)), {}},
      {QStringLiteral("Worst stressed alpha"), panelText(Fmt::signedPercent(report.worstStressedAlpha, 2, locale)), {}},
      {QStringLiteral("Cost stress"), QStringLiteral("\u00D7") + panelText(Fmt::decimal(report.costStressMultiplier, 2,
                                                                                        locale)),
       {}},
  };
}

// One line per fold in report order; no folds give an empty list. The fold's id and dates go in as
// the report spells them, and only the two alphas follow the locale.
std::vector<QString> walkForwardFoldLines(const WalkForwardValidationReport &report, std::string_view locale) {
  std::vector<QString> lines;
  for (const auto &fold : report.folds)
    lines.push_back(panelText(fold.id + ": train through " + fold.trainEnd + " \u00B7 test " + fold.testStart +
                              "\u2013" + fold.testEnd + " \u00B7 alpha " + Fmt::signedPercent(fold.alpha, 2, locale) +
                              " \u00B7 stressed " + Fmt::signedPercent(fold.stressedAlpha, 2, locale)));
  return lines;
}

QWidget *makeBacktestPanelHeader(const BacktestSummary &summary, QWidget *parent) {
  auto *header = new QWidget(parent);
  header->setObjectName(QStringLiteral("backtest_panel_header"));
  auto *row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  auto *column = new QVBoxLayout();
  column->setSpacing(4);
  // A long strategy name wraps rather than widening a narrow pane.
  QLabel *name = makeLabel(panelText(summary.strategyName), systemFont(16, QFont::DemiBold), AppPalette::ice, header);
  name->setWordWrap(true);
  column->addWidget(name);
  // The note is cut to two lines, unlike the name above and the benchmark below, which wrap as far
  // as they need.
  auto *note = new LineLimitedLabel(panelText(summary.summaryNote), 2, header);
  styleLabel(note, systemFont(12, QFont::Normal), AppPalette::mutedText);
  column->addWidget(note);
  QFont benchmarkFont = monospacedFont(10, QFont::Medium);
  QLabel *benchmark = makeLabel(QStringLiteral("Benchmark: ") + panelText(summary.benchmarkName), benchmarkFont,
                                AppPalette::ember, header);
  benchmark->setWordWrap(true);
  column->addWidget(benchmark);
  row->addLayout(column, 1);
  // Alignment can be set only for a layout the row already contains, so this has to follow
  // addLayout. It keeps the text at the top if the header is given extra height.
  row->setAlignment(column, Qt::AlignTop);
  return header;
}

QWidget *makeBacktestTileRow(const std::vector<BacktestPanelTile> &tiles, QWidget *parent) {
  auto *strip = new QWidget(parent);
  // The tiles carry on in a second line where the panel is narrower than all of them.
  auto *row = new WrappingRowLayout(12, 12, strip);
  row->setContentsMargins(0, 0, 0, 0);
  for (const auto &tile : tiles) {
    // Created without a parent because its place depends on the help text: a plain metric goes
    // straight into the strip, while one with help is handed to a MetricTooltip that takes its
    // place in the row. The object name is set before that choice, so both kinds carry it.
    auto *metric = new LabeledMetric(tile.label, tile.value, true);
    metric->setObjectName(tileObjectName(tile.label));
    if (tile.help.isEmpty()) {
      metric->setParent(strip);
      row->addWidget(metric);
      continue;
    }
    row->addWidget(new MetricTooltip(tile.help, metric, strip));
  }
  return strip;
}

QWidget *makeWalkForwardPanel(const WalkForwardValidationReport &report, QWidget *parent) {
  auto *card = new WalkForwardCard(parent);
  card->setObjectName(QStringLiteral("backtest_oos_validation"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);

  auto *head = new QHBoxLayout();
  head->addWidget(makeLabel(QStringLiteral("FROZEN OOS VALIDATION"), tracked(AppType::sectionLabel(), 0.8),
                            AppPalette::mutedText, card));
  head->addStretch(1);
  // The match is exact: any other status, an empty or lowercase one included, is shown in the
  // danger colour with its text unchanged.
  const bool passed = report.performanceStatus == "PASS";
  auto *status = new InsightTag(panelText(report.performanceStatus), passed ? AppPalette::success : AppPalette::danger,
                                TagStyle::solid, card);
  status->setObjectName(QStringLiteral("backtest_oos_status"));
  head->addWidget(status);
  column->addLayout(head);
  // The method and each fold's line wrap: on one line either would widen the whole detail past a
  // narrow pane, and the page does not scroll sideways.
  QLabel *method = makeLabel(panelText(report.method), systemFont(11, QFont::Normal), AppPalette::mutedText, card);
  method->setWordWrap(true);
  column->addWidget(method);

  // The tiles carry on in a further line where the panel is narrower than all of them.
  auto *tiles = new WrappingRowLayout(12, 12);
  for (const BacktestPanelTile &tile : walkForwardTiles(report)) {
    auto *metric = new LabeledMetric(tile.label, tile.value, true, card);
    metric->setMinimumWidth(125);
    // The "oos " prefix keeps these names apart from those of the tile rows: "Folds" becomes
    // backtest_metric_oos_folds.
    metric->setObjectName(tileObjectName(QStringLiteral("oos ") + tile.label));
    tiles->addWidget(metric);
  }
  // The tile layout was made without a parent, and adding it here hands it over to the column. The
  // metrics in it already belong to the card.
  column->addLayout(tiles);

  QColor foldColor = withOpacity(AppPalette::ice, 0.72);
  for (const QString &line : walkForwardFoldLines(report)) {
    QLabel *fold = makeLabel(line, monospacedFont(10, QFont::Medium), foldColor, card);
    fold->setWordWrap(true);
    column->addWidget(fold);
  }
  // The texts are references into the report, which outlives this loop, and each label gets its
  // own converted copy. The colours are fixed by position and do not depend on what a text says.
  // An empty text still takes up a label.
  const struct {
    const std::string &text;
    QColor color;
  } notes[] = {{report.pointInTimeStatus, AppPalette::warning},
               {report.performanceRubric, AppPalette::mutedText},
               {report.conclusion, withOpacity(AppPalette::ice, 0.8)}};
  for (const auto &note : notes) {
    QLabel *label = makeLabel(panelText(note.text), systemFont(11, QFont::Normal), note.color, card);
    label->setWordWrap(true);
    column->addWidget(label);
  }
  return card;
}

} // namespace lv
