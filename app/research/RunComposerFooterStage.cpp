// The launch stage: summary, live phase and status, launch and cancel, and the recent debug trace.
#include "app/research/RunComposerStages.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorResearch.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SteadyLabelSlot.hpp"
#include "app/research/RunComposerView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lv {

namespace {

// The trace panel gets exactly this many label slots, and refresh() maps the newest log entries
// onto them, so a longer log needs no more widgets.
constexpr std::size_t kTraceShown = 8;

// The colour is set on a copy of the label's palette and written back, because palette() gives
// read-only access. Plain text format keeps markup characters in a status or failure text from
// being read as rich text.
QLabel *footerLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
  auto *label = new PlainLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// The button does not wait: the run's task belongs to the coordinator's scope.
Async<void> cancelFromFooter(AppCoordinator &coordinator) {
  // Nothing is awaited here; the coroutine form lets the cancel button hand its work to the same
  // task scope as the launch button.
  cancelResearchRun(coordinator);
  co_return;
}

} // namespace

// The tickers AAPL and MSFT give "Next run: AAPL, MSFT · " followed by the runtime label and the
// closing words. An empty list is accepted and leaves the place before the first dot blank.
QString launchSummary(const std::vector<std::string> &resolvedTickers, LLMRuntime runtime) {
  QStringList tickers;
  for (const std::string &ticker : resolvedTickers)
    tickers << QString::fromStdString(ticker);
  return QStringLiteral("Next run: ") + tickers.join(QStringLiteral(", ")) + QStringLiteral(" · ") +
         composerRuntimeLabel(runtime) + QStringLiteral(" · price observations only.");
}

// Widgets are built once with empty texts, and refresh() fills them from the store. The layout is
// kept in a member because the trace panel is appended below the launch row later, once there is a
// log to show.
RunComposerFooterStage::RunComposerFooterStage(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);

  auto *launchRow = new QHBoxLayout;
  launchRow->setSpacing(14);
  auto *status = new QVBoxLayout;
  status->setSpacing(6);
  QLabel *caption = footerLabel(QStringLiteral("Launch Status"), AppType::sectionLabel(), AppPalette::mutedText, this);
  QFont tracked = caption->font();
  tracked.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  caption->setFont(tracked);
  status->addWidget(caption);
  status_ = footerLabel({}, systemFont(14, QFont::DemiBold), AppPalette::ice, this);
  // A failure's reason can be long; it wraps rather than widening the desk past its window.
  status_->setWordWrap(true);
  status->addWidget(new SteadyLabelSlot(status_, this));
  failure_ = footerLabel({}, systemFont(12, QFont::Normal), AppPalette::danger, this);
  failure_->setObjectName(QStringLiteral("run_composer_failure"));
  failure_->setWordWrap(true);
  failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  failure_->hide();
  status->addWidget(failure_);
  summary_ = footerLabel({}, systemFont(12, QFont::Normal), AppPalette::mutedText, this);
  summary_->setWordWrap(true);
  // The cap is two lines of the label's own font, so a line spacing of 15 gives 30 pixels and a
  // long basket cannot push the row taller. It is computed once, so the font has to be set before
  // this line.
  summary_->setMaximumHeight(QFontMetrics(summary_->font()).lineSpacing() * 2);
  status->addWidget(summary_);
  launchRow->addLayout(status, 1);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  cancel_ = new PremiumButton(QStringLiteral("Cancel"), PremiumGhostButtonStyle{}, this);
  cancel_->setSymbol(QStringLiteral("stop.fill"));
  cancel_->setObjectName(QStringLiteral("cancel_research_run"));
  launch_ = new PremiumButton(QStringLiteral("Launch Research Run"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, this);
  launch_->setObjectName(QStringLiteral("launch_research_run"));
  holdFromReturn(*launch_);
  auto *inside = new QHBoxLayout(launch_);
  inside->setContentsMargins(12, 0, 0, 0);
  busy_ = new QProgressBar(launch_);
  // An equal minimum and maximum of zero puts a Qt progress bar in its busy mode, which suits a
  // run whose length is not known.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedSize(14, 14);
  // Mouse events pass through to the launch button beneath, so the indicator's area acts as part
  // of the button.
  busy_->setAttribute(Qt::WA_TransparentForMouseEvents);
  inside->addWidget(busy_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  inside->addStretch(1);
  buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
  buttons->addWidget(launch_, 0, Qt::AlignVCenter);
  launchRow->addLayout(buttons);
  layout_->addLayout(launchRow);

  // Both handlers pass the coordinator, not this widget, to the spawned task, so the task does not
  // depend on the stage staying alive.
  connect(launch_, &QAbstractButton::clicked, this, [this] { coordinator_.tasks().spawn(runResearch(coordinator_)); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { coordinator_.tasks().spawn(cancelFromFooter(coordinator_)); });
}

// isHidden() asks whether a label was itself hidden, not whether it is on screen, so the lines are
// still returned while the panel is collapsed or the window is not shown. Slots that refresh()
// left unused are skipped.
QStringList RunComposerFooterStage::traceLines() const {
  QStringList lines;
  for (const QLabel *label : traceLabels_)
    if (!label->isHidden())
      lines << label->text();
  return lines;
}

// Texts are compared before they are set, so an unchanged label is left alone. The trace comes
// last because an empty log returns early; a step that must run on each refresh belongs above it.
void RunComposerFooterStage::refresh(const std::vector<std::string> &resolvedTickers) {
  const ResearchStore &research = coordinator_.researchStore;
  const bool running = research.isRunning();
  const QString statusText = QString::fromStdString(research.runPhase() + " · " + research.statusLine());
  if (status_->text() != statusText)
    status_->setText(statusText);
  // The reason stays here, whole, until the next run starts.
  const auto &failure = research.researchRunFailure();
  // A reason still held by the store is blanked while a run is going, and the empty text then
  // hides the label.
  const QString failureText = failure && !running ? QString::fromStdString(*failure) : QString();
  if (failure_->text() != failureText)
    failure_->setText(failureText);
  failure_->setVisible(!failureText.isEmpty());
  const QString summary = launchSummary(resolvedTickers, research.llmRuntime());
  if (summary_->text() != summary)
    summary_->setText(summary);

  cancel_->setVisible(running);
  launch_->setText(running ? QStringLiteral("Running Research") : QStringLiteral("Launch Research Run"));
  busy_->setVisible(running);
  // Read on every change: nothing about the blocker is kept between refreshes.
  const std::optional<std::string> blocker = nativeResearchBlocker(coordinator_);
  // The blocker alone decides whether the button is enabled, and its text becomes the tooltip, so
  // a disabled button explains itself.
  launch_->setEnabled(!blocker);
  launch_->setToolTip(blocker ? QString::fromStdString(*blocker) : QStringLiteral("Run price-observation research"));

  // Only a change of the running state touches the expansion, so refreshes during a run keep the
  // user's own toggle. This has to come before the panel is built, since the constructor below
  // takes traceExpanded_.
  if (running != wasRunning_) {
    wasRunning_ = running;
    traceExpanded_ = running;
  }
  const std::vector<std::string> &log = research.researchDebugLog();
  if (log.empty()) {
    // The label pointers and the subtitle are dropped together with the panel, so traceLines()
    // returns an empty list and tracePanel() returns null afterwards.
    if (trace_) {
      delete trace_;
      trace_ = nullptr;
      traceLabels_.clear();
      traceSubtitle_.clear();
    }
    return;
  }
  // The count is that of the whole log, not of the lines listed: 20 entries read "20 events" above
  // eight lines.
  const QString subtitle = QString::number(log.size()) + QStringLiteral(" events");
  if (!trace_ || traceSubtitle_ != subtitle) {
    // The header's subtitle is fixed at construction; the panel is made again when the count moves.
    delete trace_;
    traceLabels_.clear();
    auto *content = new QWidget;
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    for (std::size_t slot = 0; slot < kTraceShown; ++slot) {
      QLabel *line = footerLabel({}, monospacedFont(11, QFont::Medium), AppPalette::mutedText, content);
      line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      line->setWordWrap(true);
      lines->addWidget(line);
      traceLabels_.push_back(line);
    }
    trace_ = new CollapsiblePanel(QStringLiteral("Debug Trace"), subtitle, traceExpanded_, content, this);
    // The user's toggle is remembered here, so a panel rebuilt for the next event opens in the
    // same state.
    connect(trace_, &CollapsiblePanel::expandedChanged, this, [this](bool expanded) { traceExpanded_ = expanded; });
    layout_->addWidget(trace_);
    traceSubtitle_ = subtitle;
  }
  // With 20 entries first is 12 and shown is 8, so the slots show entries 12 to 19. With 3 entries
  // first is 0, and slots 3 to 7 are hidden and blanked. The size test keeps the unsigned
  // subtraction from wrapping around on a short log.
  const std::size_t first = log.size() > kTraceShown ? log.size() - kTraceShown : 0;
  const std::size_t shown = log.size() - first;
  for (std::size_t slot = 0; slot < kTraceShown; ++slot) {
    QLabel *line = traceLabels_[slot];
    line->setVisible(slot < shown);
    const QString text = slot < shown ? QString::fromStdString(log[first + slot]) : QString();
    if (line->text() != text)
      line->setText(text);
  }
  // When the event count has not moved the panel was not rebuilt, so a run that just started or
  // ended takes effect on it here.
  trace_->setExpanded(traceExpanded_);
}

} // namespace lv
