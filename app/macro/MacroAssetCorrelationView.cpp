// The macro/asset correlation panel: load a sourced monthly series, run the study, show and export it.
#include "app/macro/MacroAssetCorrelationView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "app/macro/MacroRenderData.hpp"
#include "app/macro/MacroStudyScatter.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <utility>

namespace lv {

namespace {

// Builds the panel and carries a study from source to screen. The buttons call run(), which clears
// the last outcome and spawns runTask; that loads a series if asked, fetches the ticker's candles
// in the background and calculates the study. A loaded or imported series stays in input_, so it
// can be compared again with another ticker. The outcome lands in result_ or error_, fillResult
// writes the study into the widgets, and refresh() derives what is enabled and visible from those
// fields and busy_.
constexpr std::size_t kMacroImportLimit = 2'000'000;
constexpr const char *kMacroStudyNote =
    "ECB requires no key; FRED uses a free API key from Settings. Sourced JSON imports are also supported. Monthly "
    "changes versus same-month raw-close returns; twelve complete pairs minimum, no forward fill. This uses current "
    "revised history, not an event-time predictive test.";
constexpr const char *kMacroNoInput = "Load or import a sourced monthly macro series first.";

// Word wrap lets long notes, warnings and pair lines grow downwards instead of widening the panel.
QLabel *studyCaption(const QString &text, const QColor &color, QWidget *parent) {
  QLabel *label = makeLabel(text, AppType::caption(), color, parent);
  label->setWordWrap(true);
  return label;
}

// Taking an item out of a layout leaves the widget behind it alive, so both are deleted. Index 0
// is taken repeatedly because the remaining items move up, until takeAt returns null.
void clearStudyLayout(QLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

} // namespace

// A study may have no coefficient; the text then says "undefined" instead of showing a number.
std::string macroStudySummary(const MacroAssetCorrelation &study) {
  return study.seriesID + " × " + study.ticker + " · " + std::to_string(study.pairs.size()) +
         " paired months · Pearson r: " + (study.correlation ? Fmt::decimal(*study.correlation, 3) : "undefined");
}

// Each change is shown with both of its dates, so a reader can trace a pair back to the
// observations behind it.
std::string macroStudyPairLine(const MacroAssetPair &pair, std::string_view locale) {
  return pair.month + " · macro " + pair.priorMacroDate + " → " + pair.macroDate + ": " + Fmt::decimal(pair.macroChange, 6, locale) +
         " · prices " + pair.priorAssetDate + " → " + pair.assetDate + ": " + Fmt::percent(pair.assetReturn, 0, locale);
}

MacroAssetCorrelationView::MacroAssetCorrelationView(AppCoordinator &coordinator, QWidget *parent)
    : QGroupBox(QStringLiteral("Macro / asset correlation"), parent), coordinator_(coordinator),
      runner_(coordinator.dependencies()) {
  setObjectName("macro_asset_correlation");
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(10);

  // Six controls side by side need more than the Macro page has at the window's minimum width.
  auto *controlRow = new QWidget(this);
  auto *controls = new WrappingRowLayout(6, 8, controlRow);
  seriesField_ = new QLineEdit(QStringLiteral("FEDFUNDS"), this);
  seriesField_->setPlaceholderText(QStringLiteral("FRED series ID"));
  seriesField_->setFixedWidth(140);
  tickerField_ = new QLineEdit(QStringLiteral("SPY"), this);
  tickerField_->setPlaceholderText(QStringLiteral("Asset ticker"));
  tickerField_->setFixedWidth(100);
  ecbButton_ = new QPushButton(QStringLiteral("ECB rate · no key"), this);
  fredButton_ = new QPushButton(QStringLiteral("Load FRED and compare"), this);
  importButton_ = new QPushButton(QStringLiteral("Import sourced macro JSON"), this);
  compareButton_ = new QPushButton(QStringLiteral("Compare imported series"), this);
  progress_ = new QProgressBar(this);
  // A range from 0 to 0 makes Qt show a moving busy indicator, as the task reports no progress.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedSize(48, 10);
  // The controls were created as children of the panel; adding them to this layout moves them
  // under controlRow.
  for (QWidget *control : std::initializer_list<QWidget *>{seriesField_, tickerField_, ecbButton_, fredButton_,
                                                           importButton_, compareButton_, progress_})
    controls->addWidget(control);
  column->addWidget(controlRow);
  // The flags of run() are load (FRED) and ecb. Each loading button sets one of them, and Compare
  // sets neither, which reuses the series already in input_.
  connect(ecbButton_, &QPushButton::clicked, this, [this] { run(false, true); });
  connect(fredButton_, &QPushButton::clicked, this, [this] { run(true, false); });
  seriesField_->setObjectName(QStringLiteral("macro_series_field"));
  tickerField_->setObjectName(QStringLiteral("macro_ticker_field"));
  fredButton_->setObjectName(QStringLiteral("macro_load_fred"));
  for (QLineEdit *entry : {seriesField_, tickerField_})
    submitOnReturn(*entry, *fredButton_);
  connect(importButton_, &QPushButton::clicked, this, [this] { loadFile(); });
  connect(compareButton_, &QPushButton::clicked, this, [this] { run(false, false); });

  column->addWidget(studyCaption(QString::fromUtf8(kMacroStudyNote), AppPalette::mutedText, this));
  errorLabel_ = studyCaption(QString(), AppPalette::danger, this);
  // A default QFont replaces the caption font that studyCaption set, so errors appear in the
  // application's normal font.
  errorLabel_->setFont(QFont());
  errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(errorLabel_);

  resultSection_ = new QWidget(this);
  auto *result = new QVBoxLayout(resultSection_);
  result->setContentsMargins(0, 0, 0, 0);
  result->setSpacing(10);
  QFont bold;
  bold.setBold(true);
  summary_ = makeLabel(QString(), bold, AppPalette::ice, resultSection_);
  result->addWidget(summary_);
  scatter_ = new MacroStudyScatter(resultSection_);
  result->addWidget(scatter_);
  // Holds one label per warning and is emptied and refilled for each study, so nothing else should
  // be added to it.
  warnings_ = new QVBoxLayout;
  warnings_->setSpacing(4);
  result->addLayout(warnings_);
  sourceLink_ = new QPushButton(QStringLiteral("Macro source"), resultSection_);
  sourceLink_->setFlat(true);
  sourceLink_->setCursor(Qt::PointingHandCursor);
  result->addWidget(sourceLink_, 0, Qt::AlignLeft);
  connect(sourceLink_, &QPushButton::clicked, this, [this] {
    // result_ is empty from the start of a run until it succeeds, so the handler checks it before
    // reading the address.
    if (result_)
      urlOpenerOf(coordinator_.dependencies()).openUrl(QUrl(QString::fromStdString(result_->sourceURL)));
  });
  alignedToggle_ = new QToolButton(resultSection_);
  alignedToggle_->setText(QStringLiteral("Aligned observations and source dates"));
  alignedToggle_->setCheckable(true);
  alignedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  alignedToggle_->setArrowType(Qt::RightArrow);
  alignedToggle_->setAutoRaise(true);
  result->addWidget(alignedToggle_, 0, Qt::AlignLeft);
  alignedLines_ = new QWidget(resultSection_);
  auto *lines = new QVBoxLayout(alignedLines_);
  lines->setContentsMargins(16, 0, 0, 0);
  lines->setSpacing(2);
  // Starts hidden to match the unchecked toggle; from here on the toggled handler keeps the arrow
  // and the list in step.
  alignedLines_->setVisible(false);
  result->addWidget(alignedLines_);
  connect(alignedToggle_, &QToolButton::toggled, this, [this](bool open) {
    alignedToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    alignedLines_->setVisible(open);
  });
  exportButton_ = new QPushButton(QStringLiteral("Export frozen study JSON"), resultSection_);
  result->addWidget(exportButton_, 0, Qt::AlignLeft);
  // Exports the study held in result_ as it was calculated, with no new fetch, so the file matches
  // what is on screen.
  connect(exportButton_, &QPushButton::clicked, this, [this] {
    if (result_)
      exportStudy(*result_);
  });
  column->addWidget(resultSection_);
  // With input_ and result_ still empty, this disables Compare and hides the result section.
  refresh();
}

// Cancels the work in progress. Should the coroutine still resume, it finds its QPointer null and
// returns without touching the view.
MacroAssetCorrelationView::~MacroAssetCorrelationView() { task_.cancel(); }

// Both fields and the API key are read here, so edits made during the run do not affect it. input_
// is left alone: if a load fails, the earlier series can still be compared.
void MacroAssetCorrelationView::run(bool load, bool ecb) {
  busy_ = true;
  result_.reset();
  error_.reset();
  // Shows the busy state and hides the old study and error before the task begins.
  refresh();
  task_ = coordinator_.tasks().spawn(runTask(QPointer<MacroAssetCorrelationView>(this), coordinator_.tasks(), runner_,
                                             load, ecb, seriesField_->text().toStdString(),
                                             tickerField_->text().toStdString(),
                                             coordinator_.settingsStore.secrets().fredApiKey));
}

// Works through a QPointer because the view can be destroyed while the coroutine is suspended. The
// strings and the runner are taken by value, so they live in the coroutine's own frame; tasks is a
// reference and has to outlive it.
Async<void> MacroAssetCorrelationView::runTask(QPointer<MacroAssetCorrelationView> view, TaskScope &tasks,
                                               MacroStudyRunner runner, bool load, bool ecb, std::string seriesID,
                                               std::string ticker, std::string apiKey) {
  std::optional<MacroAssetCorrelation> study;
  std::optional<std::string> failure;
  try {
    if (ecb) {
      // The job captures its own copy of the runner, so background work never reaches into the
      // view.
      const auto fetchECB = [runner](const CancelToken &cancel) { return runner.loadECB(cancel); };
      MacroCorrelationInput loaded = co_await tasks.background(fetchECB);
      // This check has to follow each co_await before the view is used again, since it may have
      // gone during the wait.
      if (!view)
        co_return;
      // Stored before the candles are fetched, so if that later step fails the series is kept and
      // Compare can retry without loading it again.
      view->input_ = std::move(loaded);
    }
    if (load) {
      const auto fetchFRED = [runner, seriesID, apiKey](const CancelToken &cancel) {
        return runner.loadFRED(seriesID, apiKey, cancel);
      };
      MacroCorrelationInput loaded = co_await tasks.background(fetchFRED);
      if (!view)
        co_return;
      view->input_ = std::move(loaded);
    }
    if (!view)   // gone before the task's first turn
      co_return;
    // Reached without a series only when neither load was asked for. The throw is caught below and
    // shown like other failures.
    if (!view->input_)
      throw SelectionError::invalid(kMacroNoInput);
    // The copy fixes the series for this study, whatever input_ holds after the wait.
    const MacroCorrelationInput input = *view->input_;
    const auto fetchCandles = [runner, ticker](const CancelToken &cancel) { return runner.candles(ticker, cancel); };
    const MarketCandlesResponse market = co_await tasks.background(fetchCandles);
    if (!view)
      co_return;
    // The last step of the try block, so study stays empty if anything before it, or the
    // calculation itself, throws.
    study = MacroAssetCorrelation::calculate(input, market, runner.wall().now());
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // Checked again because an exception from a co_await skips the checks above and arrives here
  // directly.
  if (!view)
    co_return;
  // One of the two is set and the other empty, so the panel ends with either a study or an error.
  view->result_ = std::move(study);
  view->error_ = std::move(failure);
  view->busy_ = false;
  // The widgets are filled before refresh() makes the section visible, so the previous study's
  // text never shows.
  if (view->result_)
    view->fillResult(*view->result_);
  view->refresh();
}

void MacroAssetCorrelationView::loadFile() {
  const std::optional<QString> chosen =
      fileDialogsOf(coordinator_.dependencies()).openFileName(window(), QStringLiteral("JSON (*.json)"));
  // A cancelled dialog changes nothing, not even an error already shown.
  if (!chosen || chosen->isEmpty())
    return;
  try {
    std::string bytes;
    try {
      // Reading stops with an exception when the file is over the limit; the inner catch swaps it
      // for a message fit for the panel, which the outer catch then stores.
      bytes = readImportFile(std::filesystem::path(chosen->toStdString()), kMacroImportLimit);
    } catch (const ImportTooLargeError &) {
      throw SelectionError::invalid("Macro import exceeds two megabytes.");
    }
    // The order matters: if decoding throws, input_ and the study on screen stay as they were and
    // only the error is added. On success the old study is dropped, as it belongs to another
    // series, and the user starts the comparison.
    input_ = decodeJsonText<MacroCorrelationInput>(bytes);
    result_.reset();
    error_.reset();
  } catch (const std::exception &error) {
    error_ = error.what();
  }
  refresh();
}

void MacroAssetCorrelationView::exportStudy(const MacroAssetCorrelation &study) {
  const std::optional<QString> chosen = fileDialogsOf(coordinator_.dependencies())
                                            .saveFileName(window(), QString::fromUtf8(kMacroAssetStudyFileName),
                                                          QStringLiteral("JSON (*.json)"));
  if (!chosen || chosen->isEmpty())
    return;
  try {
    writeFileAtomically(std::filesystem::path(chosen->toStdString()), SelectionHash::data(toJson(study)));
  } catch (const std::exception &error) {
    // result_ is untouched, so the study stays visible beside the error and can be exported again.
    error_ = error.what();
    refresh();
  }
}

// Replaces everything left from the previous study. It does not change visibility of the section
// itself, so a call to refresh() must follow.
void MacroAssetCorrelationView::fillResult(const MacroAssetCorrelation &study) {
  summary_->setText(QString::fromStdString(macroStudySummary(study)));
  scatter_->setStudy(study.pairs, QString::fromStdString(study.unit));
  clearStudyLayout(warnings_);
  for (const std::string &warning : study.warnings)
    warnings_->addWidget(studyCaption(QString::fromStdString(warning), AppPalette::ember, resultSection_));
  // StrictMode makes QUrl reject malformed text instead of repairing it, and the link is hidden
  // unless the result is a web address.
  sourceLink_->setVisible(isWebUrl(QUrl(QString::fromStdString(study.sourceURL), QUrl::StrictMode)));
  // Folds the list for the new study. If it was open, the toggled handler hides it and turns the
  // arrow back; if already closed, no signal is sent.
  alignedToggle_->setChecked(false);
  QLayout *lines = alignedLines_->layout();
  clearStudyLayout(lines);
  for (const MacroAssetPair &pair : study.pairs) {
    QLabel *line = studyCaption(QString::fromStdString(macroStudyPairLine(pair)), AppPalette::mutedText, alignedLines_);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(line);
  }
}

// Reads the state and never changes it, so it can be called at any time. Code that changes busy_,
// input_, result_ or error_ has to call it afterwards, or the panel keeps showing the old state.
void MacroAssetCorrelationView::refresh() {
  ecbButton_->setEnabled(!busy_);
  fredButton_->setEnabled(!busy_);
  importButton_->setEnabled(!busy_);
  // The only button that also needs a series: it stays disabled until a load or an import has
  // filled input_.
  compareButton_->setEnabled(!busy_ && input_.has_value());
  progress_->setVisible(busy_);
  errorLabel_->setVisible(error_.has_value());
  errorLabel_->setText(error_ ? QString::fromStdString(*error_) : QString());
  resultSection_->setVisible(result_.has_value());
}

} // namespace lv
