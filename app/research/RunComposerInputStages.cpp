// The basket and approach stages: every edit goes through the coordinator into the persisted draft.
#include "app/research/RunComposerStages.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/ToggleTile.hpp"
#include "app/kit/TokenCloud.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <exception>
#include <limits>

namespace lv {

namespace {

// The status is compared with this exact text; a different status, whatever it says, counts as not
// connected.
constexpr const char *kEvidenceConnected = "connected";

struct RuntimeChoice {
  LLMRuntime runtime;
  const char *title;
  const char *subtitle;
};
// The order here is the order on screen. The constructor stores the localMLX chip in mlxChip_ and
// the other one in cloudChip_, and refresh() uses both pointers unchecked, so both entries must
// stay, and a third would need a member and a branch of its own.
constexpr RuntimeChoice kRuntimeChoices[] = {
    {LLMRuntime::localMLX, "Native (MLX)", "Native CPU"},
    {LLMRuntime::cloud, "Cloud", "OpenAI cloud synthesis"},
};

struct BenchmarkChoice {
  BenchmarkMode mode;
  const char *title;
  const char *subtitle;
};
// benchmarks_ is filled in this order and refresh() looks up modes here by the same index, so the
// table and the chips must keep matching positions.
constexpr BenchmarkChoice kBenchmarkChoices[] = {
    {BenchmarkMode::blended, "Blended Market", "Balanced reference frame"},
    {BenchmarkMode::sp500, "S&P 500 Proxy", "US large-cap benchmark"},
    {BenchmarkMode::nasdaq100, "Nasdaq 100 Proxy", "Growth and tech heavy"},
    {BenchmarkMode::cryptoBasket, "Crypto Basket", "24/7 crypto proxy"},
};

QStringList basketTokenTexts(const std::vector<std::string> &tickers) {
  QStringList list;
  for (const std::string &ticker : tickers)
    list << QString::fromStdString(ticker);
  return list;
}

// Sets a field's text only when it differs, so the field being typed in keeps its cursor.
void showDraftText(PremiumTextField &field, const std::string &text) {
  const QString wanted = QString::fromStdString(text);
  if (field.text() != wanted)
    field.setText(wanted);
}

} // namespace

// Both ends come from one reading of the clock, so they cannot fall on either side of midnight.
// The presets count days, not months: "3M" passes 90 and puts the start 90 calendar days before
// the end.
void applyDatePreset(AppCoordinator &coordinator, int days) {
  const Date now = coordinator.dependencies().wallClock->now();
  Date start = now;
  // If the subtraction throws, the start falls back to now. The window then shrinks to a single
  // day, but both dates are still written as a matching pair.
  try {
    start = addCalendarDays(now, -days);
  } catch (const std::exception &) {
    start = now;
  }
  // The text fields are not touched here; they take the new dates when refresh() next reads the
  // store.
  coordinator.researchStore.startDate.set(formatDayInZone(start));
  coordinator.researchStore.endDate.set(formatDayInZone(now));
}

// Data runs in a circle: edits and presets write the draft, and refresh() copies the draft back
// into the widgets. The fields therefore start empty and hold nothing of their own that has to be
// saved.
RunComposerBasketStage::RunComposerBasketStage(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(14);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Basket"), QStringLiteral("Symbols and coverage"), this));
  tickers_ = new PremiumTextField(QStringLiteral("Tickers"), QStringLiteral("AAPL,MSFT,NVDA"), {},
                                  QStringLiteral("chart.line.uptrend.xyaxis"),
                                  QStringLiteral("Comma-separated. Supports equities and crypto proxies like BTC-USD."), this);
  stack->addWidget(tickers_);
  tokens_ = new TokenCloud({}, AppPalette::ocean, {GridColumn::adaptive(84, std::numeric_limits<qreal>::infinity(), 8)}, this);
  stack->addWidget(tokens_);

  auto *window = new QWidget(this);
  auto *windowStack = new QVBoxLayout(window);
  windowStack->setContentsMargins(0, 0, 0, 0);
  windowStack->setSpacing(10);
  auto *dates = new QHBoxLayout;
  dates->setSpacing(12);
  start_ = new PremiumTextField(QStringLiteral("Start"), QStringLiteral("YYYY-MM-DD"), {}, QStringLiteral("calendar"),
                                std::nullopt, window);
  end_ = new PremiumTextField(QStringLiteral("End"), QStringLiteral("YYYY-MM-DD"), {}, QStringLiteral("calendar.badge.clock"),
                              std::nullopt, window);
  dates->addWidget(start_, 1, Qt::AlignVCenter);
  dates->addWidget(end_, 1, Qt::AlignVCenter);
  windowStack->addLayout(dates);
  auto *presetRow = new QHBoxLayout;
  presetRow->setSpacing(8);
  for (const DatePreset &preset : kDatePresets) {
    const QString label = QString::fromUtf8(preset.label);
    auto *button = new PremiumButton(label, PremiumGhostButtonStyle{}, window);
    button->setAccessibleName(QStringLiteral("Set date window to last ") + label);
    // The day count is copied into the handler, so each button keeps its own window after the loop
    // has moved on.
    const int days = preset.days;
    connect(button, &QAbstractButton::clicked, this, [this, days] { applyDatePreset(coordinator_, days); });
    presetRow->addWidget(button);
    presets_.push_back(button);
  }
  presetRow->addStretch(1);
  windowStack->addLayout(presetRow);
  stack->addWidget(new PremiumField(QStringLiteral("Date Window"),
                                    QStringLiteral("Keep the dates tight enough for a coherent replay."), window, this));

  // Only the user's edits write the draft; showing the stored text emits textEdited for nothing.
  connect(tickers_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString &text) { coordinator_.setTickersInput(text.toStdString()); });
  connect(start_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString &text) { coordinator_.setStartDate(text.toStdString()); });
  connect(end_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString &text) { coordinator_.setEndDate(text.toStdString()); });
}

// The ticker field shows the raw text the user typed, while the token cloud shows the resolved
// list passed in, so the two can differ while a symbol is being typed.
void RunComposerBasketStage::refresh(const std::vector<std::string> &resolvedTickers) {
  const ResearchStore &research = coordinator_.researchStore;
  showDraftText(*tickers_, research.tickersInput());
  showDraftText(*start_, research.startDate());
  showDraftText(*end_, research.endDate());
  const QStringList tokens = basketTokenTexts(resolvedTickers);
  // The tokens are replaced only when the list changed, which spares the cloud a rebuild on
  // refreshes caused by something else. An empty basket hides the cloud altogether.
  if (tokens_->items() != tokens)
    tokens_->setItems(tokens);
  tokens_->setVisible(!resolvedTickers.empty());
  // Disabling the stage disables its child widgets too, so the fields and the preset buttons lock
  // together during a run and need no flags of their own.
  setEnabled(!research.isRunning());
}

// The chips and tiles are created unselected and show the real choices only after the first
// refresh(), which reads them from the research and settings stores.
RunComposerRuntimeStage::RunComposerRuntimeStage(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(14);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Approach"), QStringLiteral("Research mode and benchmark posture"), this));

  auto *runtimes = new QWidget(this);
  auto *runtimeRow = new QHBoxLayout(runtimes);
  runtimeRow->setContentsMargins(0, 0, 0, 0);
  runtimeRow->setSpacing(10);
  for (const RuntimeChoice &choice : kRuntimeChoices) {
    auto *chip = new OptionChip(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle), false,
                                AppPalette::ember, runtimes);
    // The enum value is copied for the handler. A click only writes the choice to the store, and
    // refresh() then marks the chip that matches it.
    const LLMRuntime runtime = choice.runtime;
    connect(chip, &QAbstractButton::clicked, this, [this, runtime] { coordinator_.researchStore.llmRuntime.set(runtime); });
    runtimeRow->addWidget(chip, 1, Qt::AlignVCenter);
    (runtime == LLMRuntime::localMLX ? mlxChip_ : cloudChip_) = chip;
  }
  stack->addWidget(new PremiumField(QStringLiteral("Research Mode"),
                                    QStringLiteral("Use local or cloud inference depending on privacy, speed, and cost."),
                                    runtimes, this));

  auto *benchmarks = new QWidget(this);
  auto *grid = new ColumnGridLayout({GridColumn::adaptive(150, std::numeric_limits<qreal>::infinity(), 10)}, 10, benchmarks);
  // These chips get no click handler: they mirror the stored benchmark mode, and the field around
  // them is disabled further down.
  for (const BenchmarkChoice &choice : kBenchmarkChoices) {
    auto *chip = new OptionChip(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle), false,
                                AppPalette::success, benchmarks);
    grid->addWidget(chip);
    benchmarks_.push_back(chip);
  }
  benchmarkField_ = new PremiumField(QStringLiteral("Benchmark"),
                                     QStringLiteral("Daily simulation uses buy-and-hold of the same basket."), benchmarks, this);
  // Shown, never changed here.
  benchmarkField_->setEnabled(false);
  stack->addWidget(benchmarkField_);

  auto *tiles = new QHBoxLayout;
  tiles->setSpacing(12);
  // Connected and not connected differ in tint, subtitle, help and opacity; one of the two shows.
  webEvidenceOn_ = new ToggleTile(QStringLiteral("Web Evidence"),
                                  QStringLiteral("Use browser-based evidence gathering during collection."), false,
                                  AppPalette::ocean, this);
  webEvidenceOff_ = new ToggleTile(QStringLiteral("Web Evidence"),
                                   QStringLiteral("Requires the local evidence service. Not available in this build."), false,
                                   AppPalette::mutedText, this);
  webEvidenceOff_->setEnabled(false);
  webEvidenceOff_->setToolTip(
      QStringLiteral("Web evidence requires the local evidence service. It is not bundled with this build."));
  // The tile takes ownership of the effect once it is set, so there is nothing to delete by hand.
  // An effect serves one widget at a time, so another faded tile would need its own.
  auto *faded = new QGraphicsOpacityEffect(webEvidenceOff_);
  faded->setOpacity(0.5);
  webEvidenceOff_->setGraphicsEffect(faded);
  portfolio_ = new ToggleTile(QStringLiteral("Portfolio Update"), QStringLiteral("Research observations do not place orders."),
                              false, AppPalette::ember, this);
  // The portfolio switch is held off in three places: it is disabled here, its click handler turns
  // it back off, and refresh() does so again.
  portfolio_->setEnabled(false);
  tiles->addWidget(webEvidenceOn_, 1, Qt::AlignVCenter);
  tiles->addWidget(webEvidenceOff_, 1, Qt::AlignVCenter);
  tiles->addWidget(portfolio_, 1, Qt::AlignVCenter);
  stack->addLayout(tiles);

  // clicked() comes only from the user; the refresh sets the shown state without it.
  connect(webEvidenceOn_, &QAbstractButton::clicked, this,
          [this](bool on) { coordinator_.researchStore.useLightpanda.set(on); });
  connect(portfolio_, &QAbstractButton::clicked, this, [this] { portfolio_->setOn(false); });
}

// A runtime other than these two gives null, so a caller passing an arbitrary value has to check
// the result.
OptionChip *RunComposerRuntimeStage::runtimeChip(LLMRuntime runtime) const {
  return runtime == LLMRuntime::cloud ? cloudChip_ : runtime == LLMRuntime::localMLX ? mlxChip_ : nullptr;
}

// The answer comes from the stored status at the time of the call, not from which tile is visible.
// It agrees with the screen once refresh() has run after the latest status change.
ToggleTile *RunComposerRuntimeStage::webEvidenceTile() const {
  return coordinator_.settingsStore.lightpandaStatus() == kEvidenceConnected ? webEvidenceOn_ : webEvidenceOff_;
}

// Everything shown is derived again from the stores on each call, so the order of earlier clicks
// and status changes does not matter.
void RunComposerRuntimeStage::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  mlxChip_->setSelected(research.llmRuntime() == LLMRuntime::localMLX);
  cloudChip_->setSelected(research.llmRuntime() == LLMRuntime::cloud);
  // The index is valid for both lists because the constructor added one chip for each table entry.
  // At most one chip matches, since each mode appears once in the table.
  for (std::size_t index = 0; index < benchmarks_.size(); ++index)
    benchmarks_[index]->setSelected(kBenchmarkChoices[index].mode == research.benchmarkMode());

  const bool connected = coordinator_.settingsStore.lightpandaStatus() == kEvidenceConnected;
  webEvidenceOn_->setVisible(connected);
  webEvidenceOff_->setVisible(!connected);
  // The stored preference is left untouched while the service is away. With useLightpanda true and
  // no connection the tile reads off, and it reads on again once the status returns to connected.
  const bool shownOn = connected && research.useLightpanda();
  if (webEvidenceOn_->isOn() != shownOn)
    webEvidenceOn_->setOn(shownOn);
  // Turned off only if it is on, so a normal refresh leaves the tile alone.
  if (portfolio_->isOn())
    portfolio_->setOn(false);
}

} // namespace lv
