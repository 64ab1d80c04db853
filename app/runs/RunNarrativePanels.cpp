// Timeline cards, archived theses and the Diff rows of the journal's detail pane.
#include "app/runs/RunNarrativePanels.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/research/DeskValues.hpp"
#include "core/backtest/RunComparison.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/research/ActionNotice.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace lv {

namespace {

// Builds the timeline, the archived theses and the diff as widget trees filled once, in their
// constructors, from a run or a comparison. Small free functions first turn the records into text
// and tints; the panels then lay out the results and keep pointers to the labels, tags and buttons
// they made, in row order, for the accessors. There is no update path, so changed data needs a new
// panel. Qt's parent-child tree owns the widgets, and the stored pointers do not delete them.
constexpr std::size_t kTimelineAlertCards = 3;

QString narrativeText(const std::string &text) { return QString::fromStdString(text); }

// Clears the layout's default margins, so that spacing comes from the panels alone; callers that
// need padding set it afterwards. With a null owner the layout belongs to no widget until it is
// added to another layout.
QVBoxLayout *narrativeColumn(QWidget *owner, int spacing) {
  auto *column = new QVBoxLayout(owner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

QString narrativeActionName(RecommendationAction action) { return narrativeText(std::string(toRaw(action))).toUpper(); }

// With no offset, the shadow effect spreads evenly around the dot and reads as a glow. The fixed
// size keeps the dot round, since the ellipse fills the widget's rectangle.
class TimelineRailDot final : public QWidget {
public:
  TimelineRailDot(const QColor &tint, QWidget *parent) : QWidget(parent), tint_(tint) {
    setFixedSize(12, 12);
    auto *glow = new QGraphicsDropShadowEffect(this);
    glow->setColor(withOpacity(tint, 0.45));
    glow->setBlurRadius(16);
    glow->setOffset(0, 0);
    setGraphicsEffect(glow);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint_);
    painter.drawEllipse(QRectF(rect()));
  }

private:
  QColor tint_;
};

// A plain QWidget paints no background of its own, so this one fills a rounded rectangle behind a
// row's child widgets, which Qt draws after their parent.
class NarrativeRowFill final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, white(0.05));
  }
};

} // namespace

// The switch has no default, which lets a compiler warn when a new runtime is left out. A value
// outside the listed ones falls through to a null string.
QString journalRuntimeLabel(LLMRuntime runtime) {
  switch (runtime) {
  case LLMRuntime::cloud:
    return QStringLiteral("Cloud");
  case LLMRuntime::localOllama:
    return QStringLiteral("Ollama \u2014 no longer supported");
  case LLMRuntime::localMLX:
    return QStringLiteral("Native (MLX)");
  }
  return {};
}

// For tickers AAA and BBB, the cloud runtime and three analysts the text is "Research started for
// AAA, BBB using Cloud with 3 analysts."
QString launchCardBody(const ResearchRequest &request) {
  QStringList tickers;
  for (const std::string &ticker : request.tickers)
    tickers.push_back(narrativeText(ticker));
  return QStringLiteral("Research started for ") + tickers.join(QStringLiteral(", ")) + QStringLiteral(" using ") +
         journalRuntimeLabel(request.llmRuntime) + QStringLiteral(" with ") +
         QString::number(request.selectedAnalysts.size()) + QStringLiteral(" analysts.");
}

QColor leadCardTint(RecommendationAction action) {
  return action == RecommendationAction::buy || action == RecommendationAction::cover ? AppPalette::success
                                                                                      : AppPalette::danger;
}

// The comparison ignores case, so "High" and "HIGH" both give the danger tint; an empty or unknown
// severity gives the success tint.
QColor alertCardTint(const std::string &severity) {
  return narrativeText(severity).toLower() == QLatin1String("high") ? AppPalette::danger : AppPalette::success;
}

QString alertCardSubtitle(const AlertItem &alert) {
  return alert.ticker ? narrativeText(*alert.ticker) : QStringLiteral("Portfolio");
}

// The stored delta runs against the arrow, so it is negated: -5 becomes 5, a rise in confidence.
// The smallest 64-bit value has no positive counterpart and negating it would be undefined
// behaviour, so it maps to the largest value, one short of the exact result.
std::int64_t comparisonChange(const RunComparisonRow &row) {
  if (row.confidenceDelta == std::numeric_limits<std::int64_t>::min())
    return std::numeric_limits<std::int64_t>::max();
  return -row.confidenceDelta;
}

// Lays out two columns: a rail with the dot and its line, and the text card, which takes the
// remaining width. The tint is kept because paintEvent() needs it for the card's border.
RunTimelineCard::RunTimelineCard(const QString &title, const QString &subtitle, const QString &body, const QColor &tint,
                                 QWidget *parent)
    : QWidget(parent), tint_(tint) {
  setObjectName(QStringLiteral("timeline_card"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // The rail has no widget of its own. Its dot and line are therefore given the card widget as
  // parent, and the row takes over the layout in addLayout().
  auto *rail = narrativeColumn(nullptr, 0);
  rail->addWidget(new TimelineRailDot(tint, this), 0, Qt::AlignHCenter);
  auto *line = new QWidget(this);
  line->setFixedSize(2, 72);
  // HexArgb writes the alpha into the colour name; the default format would drop it and draw the
  // line opaque.
  line->setStyleSheet(QStringLiteral("background:%1;").arg(withOpacity(tint, 0.18).name(QColor::HexArgb)));
  rail->addWidget(line, 0, Qt::AlignHCenter);
  // Takes up the spare height when a long body makes the card taller than the rail, which keeps
  // the dot and line at the top.
  rail->addStretch(1);
  row->addLayout(rail);

  // This widget holds the labels and gives the card its geometry; the fill and border are painted
  // by the parent.
  card_ = new QWidget(this);
  auto *column = narrativeColumn(card_, 6);
  column->setContentsMargins(14, 14, 14, 14);
  auto *head = new QHBoxLayout();
  title_ = makeLabel(title, systemFont(15, QFont::DemiBold), AppPalette::ice, card_);
  head->addWidget(title_);
  head->addStretch(1);
  subtitle_ = makeLabel(subtitle, monospacedFont(12, QFont::Medium), AppPalette::mutedText, card_);
  head->addWidget(subtitle_);
  column->addLayout(head);
  body_ = makeLabel(body, systemFont(12, QFont::Normal), AppPalette::mutedText, card_);
  body_->setWordWrap(true);
  column->addWidget(body_);
  // Top alignment keeps the card at the height of its text instead of stretching it to the rail,
  // and the painted frame follows that height.
  row->addWidget(card_, 1, Qt::AlignTop);
}

QString RunTimelineCard::title() const { return title_->text(); }
QString RunTimelineCard::subtitle() const { return subtitle_->text(); }
QString RunTimelineCard::body() const { return body_->text(); }

// Paints the frame on the outer widget, beneath the labels. The geometry of card_ is already in
// this widget's coordinates, so no mapping is needed.
void RunTimelineCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // A one-pixel pen is centred on its path, so the half-pixel inset keeps the border within the
  // card. For a card from x = 26 to 126 the path runs from 26.5 to 125.5 and the stroke covers 26
  // to 126.
  path.addRoundedRect(QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, white(0.06));
  painter.setPen(QPen(withOpacity(tint_, 0.24), 1));
  painter.drawPath(path);
}

RunTimelinePanel::RunTimelinePanel(const RunDetail &run, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("timeline_panel"));
  QVBoxLayout *stack = narrativeColumn(this, 12);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Timeline"), QStringLiteral("Narrative replay"), this));
  // Adds a card to the screen and to cards_ in one step, so both have the same order. It captures
  // by reference and must not outlive the constructor.
  const auto card = [&](const QString &title, const QString &subtitle, const QString &body, const QColor &tint) {
    auto *made = new RunTimelineCard(title, subtitle, body, tint, this);
    cards_.push_back(made);
    stack->addWidget(made);
  };
  card(QStringLiteral("Run launched"), narrativeText(run.createdAt), launchCardBody(run.request), AppPalette::ocean);
  card(QStringLiteral("Replay result"), narrativeText(run.backtest.strategyName), narrativeText(run.backtest.summaryNote),
       AppPalette::ember);
  // front() on an empty list is undefined, so a run without recommendations gets no lead card and
  // its alerts follow the replay card directly.
  if (!run.recommendations.empty()) {
    const Recommendation &lead = run.recommendations.front();
    card(QStringLiteral("Lead recommendation"), narrativeText(lead.ticker), narrativeText(lead.reasoning),
         leadCardTint(lead.action));
  }
  // Five alerts give three cards, one gives one and none skips the loop. The alerts are taken in
  // stored order, without sorting by severity.
  const std::size_t alerts = std::min(kTimelineAlertCards, run.alerts.size());
  for (std::size_t i = 0; i < alerts; ++i) {
    const AlertItem &alert = run.alerts[i];
    card(narrativeText(alert.title), alertCardSubtitle(alert), narrativeText(alert.body), alertCardTint(alert.severity));
  }
}

// The badge, degraded, unrecognized and button lists each gain one entry per recommendation, null
// where a row lacks that part. This keeps one row index valid for them all, so a new branch in the
// loop must still push to each list.
RunRecommendationsPanel::RunRecommendationsPanel(const RunDetail &run,
                                                 std::function<void(const Recommendation &)> openEvidence,
                                                 QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("recommendations_panel"));
  QVBoxLayout *stack = narrativeColumn(this, 12);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Recommendations"),
                                         QString::number(run.recommendations.size()) + QStringLiteral(" archived theses"),
                                         this));
  // Returns with the per-row lists empty, so rowCount() is 0 and the evidence callback goes
  // unused.
  if (run.recommendations.empty()) {
    empty_ = makeLabel(QStringLiteral("This run produced no recommendations."), systemFont(12, QFont::Normal),
                       AppPalette::mutedText, this);
    stack->addWidget(empty_);
    return;
  }
  // The buttons share a single callback object through this pointer instead of each holding a
  // copy, and it lives as long as a button's handler does.
  auto shared = std::make_shared<std::function<void(const Recommendation &)>>(std::move(openEvidence));
  for (const Recommendation &recommendation : run.recommendations) {
    auto *row = new NarrativeRowFill(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto *head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(makeLabel(narrativeText(recommendation.ticker), systemFont(14, QFont::DemiBold), AppPalette::ice, row));
    auto *badge = new InsightTag(narrativeActionName(recommendation.action), recommendationActionTint(recommendation.action, AppPalette::ember),
                                 TagStyle::solid, row);
    head->addWidget(badge);
    badges_.push_back(badge);
    InsightTag *degraded = nullptr;
    // One degraded item is enough to mark the row. With no evidence at all, any_of is false and
    // the tag stays off.
    const bool anyDegraded = std::any_of(recommendation.evidence.begin(), recommendation.evidence.end(),
                                         [](const EvidenceItem &item) { return item.isDegraded(); });
    if (anyDegraded) {
      degraded = new InsightTag(QStringLiteral("DEGRADED"), AppPalette::danger, TagStyle::solid, row);
      head->addWidget(degraded);
    }
    degraded_.push_back(degraded);
    head->addStretch(1);
    texts->addLayout(head);
    auto *reasoning = new LineLimitedLabel(narrativeText(recommendation.reasoning), 2, row);
    styleLabel(reasoning, systemFont(11, QFont::Normal), AppPalette::mutedText);
    texts->addWidget(reasoning);
    QLabel *unrecognized = nullptr;
    if (const auto notice = unrecognizedActionNotice(recommendation)) {
      unrecognized = makeLabel(narrativeText(*notice), systemFont(11, QFont::Normal), AppPalette::ember, row);
      unrecognized->setWordWrap(true);
      texts->addWidget(unrecognized);
    }
    unrecognized_.push_back(unrecognized);
    line->addLayout(texts, 1);

    auto *button = new PremiumButton(QStringLiteral("Evidence (%1)").arg(recommendation.evidence.size()),
                                     PremiumGhostButtonStyle{}, row);
    // The name is built from the ticker, so two theses on the same ticker yield buttons with the
    // same object name; evidenceButton() tells them apart by row.
    button->setObjectName(QStringLiteral("run_evidence_") + narrativeText(recommendation.ticker));
    button->setAccessibleName(QStringLiteral("View evidence for ") + narrativeText(recommendation.ticker));
    // The recommendation is captured by copy, so the button still works after the run passed to
    // the constructor is gone. Calling an empty std::function would throw, hence the test before
    // the call.
    connect(button, &QAbstractButton::clicked, this, [shared, recommendation] {
      if (*shared)
        (*shared)(recommendation);
    });
    buttons_.push_back(button);
    line->addWidget(button, 0, Qt::AlignVCenter);
    stack->addWidget(row);
  }
}

// Adds one block per comparison row, in the order given. The left side of the record is shown as
// old and the right as new, which matches the direction of the arrow and of the signed change.
RunComparisonPanel::RunComparisonPanel(const RunComparison &comparison, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("comparison_panel"));
  QVBoxLayout *stack = narrativeColumn(this, 12);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Diff"), QStringLiteral("Recommendation changes"), this));
  for (const RunComparisonRow &diff : comparison.rows) {
    auto *row = new QWidget(this);
    auto *column = narrativeColumn(row, 6);
    column->setContentsMargins(0, 4, 0, 4);
    auto *head = new QHBoxLayout();
    head->addWidget(makeLabel(narrativeText(diff.ticker), systemFont(14, QFont::DemiBold), AppPalette::ice, row));
    head->addStretch(1);
    QLabel *left = makeLabel(narrativeActionName(diff.leftAction), monospacedFont(12, QFont::Medium), AppPalette::mutedText, row);
    head->addWidget(left);
    head->addWidget(makeLabel(QStringLiteral("\u2192"), font(), AppPalette::ember, row));
    QLabel *right = makeLabel(narrativeActionName(diff.rightAction), monospacedFont(12, QFont::Medium), AppPalette::ice, row);
    head->addWidget(right);
    const std::int64_t change = comparisonChange(diff);
    QString changeText = QString::number(change);
    // QString::number writes a minus sign but no plus, so the plus is added here. 7 shows as "+7"
    // and 0 as "+0", both in the success tint, while -4 shows as "-4" in the danger tint.
    if (change >= 0)
      changeText.prepend(QLatin1Char('+'));
    QLabel *changeLabel = makeLabel(changeText, monospacedFont(12, QFont::Medium),
                                    change < 0 ? AppPalette::danger : AppPalette::success, row);
    head->addWidget(changeLabel);
    column->addLayout(head);
    auto *oldReasoning = new LineLimitedLabel(QStringLiteral("Old: ") + narrativeText(diff.leftReasoning), 2, row);
    styleLabel(oldReasoning, systemFont(11, QFont::Normal), AppPalette::mutedText);
    column->addWidget(oldReasoning);
    auto *newReasoning = new LineLimitedLabel(QStringLiteral("New: ") + narrativeText(diff.rightReasoning), 2, row);
    styleLabel(newReasoning, systemFont(11, QFont::Normal), withOpacity(AppPalette::ice, 0.82));
    column->addWidget(newReasoning);
    // The three lists grow together, so a row index picks labels of the same block.
    changes_.push_back(changeLabel);
    left_.push_back(left);
    right_.push_back(right);
    stack->addWidget(row);
  }
}

} // namespace lv
