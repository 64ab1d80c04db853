// The study library: editor controls, the list of the store's studies with their previews, and the
// preset file's buttons.
#include "app/chartworkspace/ChartStudyLibraryView.hpp"

#include "app/chartworkspace/ChartStudyPreview.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "core/charts/ChartStudyEngine.hpp"
#include "core/charts/ChartStudyPreset.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/TextSearch.hpp"
#include "core/workspace/TickerSymbol.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <cmath>
#include <exception>
#include <utility>

namespace lv {

namespace {

// Runs an editor for the next study above a list of rows that mirrors the store's selected
// studies. Add, import and the row buttons do not touch the rows: they build a changed copy of the
// list and set it on the store, whose changed signal runs refresh(). That method matches rows to
// entries by id, and updateRow() recomputes a preview when its entry or the chart inputs differ.
// Exceptions from add, import and export end up in error_, which showError() puts on screen.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Plain text format keeps QLabel from guessing at rich text, so a message that contains something
// like <b> is shown as written.
QLabel *plainLabel(const QString &value, const QFont &font, const QColor &color, QWidget *parent) {
  QLabel *label = makeLabel(value, font, color, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The period the editor jumps to when a kind is picked. The switch has no default label, so a
// compiler that warns about enum switches can point out a kind missing here.
int periodOnPick(ChartStudyKind kind) {
  switch (kind) {
  case ChartStudyKind::macd:
    return 12;
  case ChartStudyKind::ichimoku:
    return 9;
  case ChartStudyKind::rsi:
  case ChartStudyKind::atr:
  case ChartStudyKind::stochastic:
  case ChartStudyKind::adx:
    return 14;
  case ChartStudyKind::sma:
  case ChartStudyKind::ema:
  case ChartStudyKind::vwap:
  case ChartStudyKind::bollinger:
  case ChartStudyKind::obv:
  case ChartStudyKind::volumeProfile:
  case ChartStudyKind::pivots:
  case ChartStudyKind::relativeReturn:
  case ChartStudyKind::beta:
  case ChartStudyKind::correlation:
  case ChartStudyKind::drawdown:
  case ChartStudyKind::custom:
    return 20;
  }
  // Reached when the value matches no case; it gives the same 20 as the general group.
  return 20;
}

// The range is set before the value because a new QSpinBox accepts 0 to 99: a value of 200 set
// first would be cut to 99.
QSpinBox *stepper(const QString &prefix, int lower, int upper, int value, QWidget *parent) {
  auto *box = new QSpinBox(parent);
  box->setPrefix(prefix);
  box->setRange(lower, upper);
  box->setSingleStep(1);
  box->setGroupSeparatorShown(false);
  box->setValue(value);
  return box;
}

// Shortest text that reads back as the same number, in the default locale: 2.5 is "2.5" in English
// and "2,5" in German. readMultiplier() parses with the same locale, so the two must change
// together.
QString multiplierText(double value) { return QLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

// The row's first line: "<title> · period <n> · v<n>".
QString rowTitle(const ChartStudyConfig &entry) {
  return text(title(entry.kind)) + QStringLiteral(" \u00B7 period ") + QString::number(entry.period) +
         QStringLiteral(" \u00B7 v") + QString::number(entry.version);
}

} // namespace

std::vector<ChartStudyKind> studyKindsMatching(const std::string &search) {
  std::vector<ChartStudyKind> kinds;
  for (const ChartStudyKind kind : allChartStudyKinds())
    if (search.empty() || localizedCaseInsensitiveContains(title(kind), search))
      kinds.push_back(kind);
  return kinds;
}

// The widgets are held by plain pointers and belong to their Qt parents: widget to the list, the
// others to widget. Destroying a Row therefore removes nothing from the screen, and refresh() has
// to retire the widget itself.
struct ChartStudyLibraryView::Row {
  QWidget *widget = nullptr;
  QLabel *title = nullptr;
  QPushButton *favorite = nullptr;
  QPushButton *toggle = nullptr;
  StudyPreviewView *preview = nullptr;
  // The entry as last drawn; its id is what refresh() matches against the store's list.
  ChartStudyConfig shown;
  bool fresh = true; // made in this refresh, nothing shown yet
  // The entry the preview was computed for, its star aside: starring does not change a result.
  std::optional<ChartStudyConfig> computedFor;
};

ChartStudyLibraryView::ChartStudyLibraryView(ChartStore &store, AppCoordinator &coordinator, bool showTickerSearch,
                                             QWidget *parent)
    : QGroupBox(QStringLiteral("Study library \u00B7 parameterized and versioned"), parent), store_(store),
      coordinator_(coordinator), showTickerSearch_(showTickerSearch) {
  setObjectName(QStringLiteral("chart_study_library"));
  // Set before buildEditor(), which fills the controls and selects the picker entry from editor_.
  editor_.kind = ChartStudyKind::sma;
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(10, 10, 10, 10);
  stack->setSpacing(12);
  stack->addWidget(buildEditor());

  list_ = new QWidget(this);
  list_->setObjectName(QStringLiteral("study_list"));
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  stack->addWidget(list_);

  auto *files = new QHBoxLayout();
  files->setSpacing(10);
  auto *exportButton = new QPushButton(QStringLiteral("Export study preset"), this);
  exportButton->setObjectName(QStringLiteral("study_export"));
  connect(exportButton, &QPushButton::clicked, this, [this] { exportPreset(); });
  files->addWidget(exportButton);
  auto *importButton = new QPushButton(QStringLiteral("Import study preset"), this);
  importButton->setObjectName(QStringLiteral("study_import"));
  connect(importButton, &QPushButton::clicked, this, [this] { importPreset(); });
  files->addWidget(importButton);
  QLabel *caption = plainLabel(QStringLiteral("Save a named chart layout to preserve studies, parameters and favorites across launches."),
                               AppType::caption(), AppPalette::mutedText, this);
  caption->setObjectName(QStringLiteral("study_caption"));
  files->addWidget(caption, 1);
  stack->addLayout(files);

  // Connected and run last, since refresh() reads the favorites box and the list layout created
  // above. The first call fills the list with studies the store already holds.
  connect(&store_, &ObservableStore::changed, this, [this] { refresh(); });
  refresh();
}

// Defined here, where Row is complete: the header only declares it, and destroying the vector of
// unique_ptr<Row> needs the full type.
ChartStudyLibraryView::~ChartStudyLibraryView() = default;

// Creates the controls from the values in editor_, then wires them to write back into it. Each
// handler is connected after its control has its initial value, so construction does not echo into
// editor_.
QWidget *ChartStudyLibraryView::buildEditor() {
  auto *editor = new QWidget(this);
  auto *stack = new QVBoxLayout(editor);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  auto *searchRow = new QHBoxLayout();
  searchRow->setSpacing(10);
  search_ = new QLineEdit(editor);
  search_->setObjectName(QStringLiteral("study_search"));
  search_->setPlaceholderText(QStringLiteral("Search study name"));
  connect(search_, &QLineEdit::textChanged, this, [this] { rebuildKindPicker(); });
  searchRow->addWidget(search_, 1);
  favoritesOnly_ = new QCheckBox(QStringLiteral("Favorites only"), editor);
  favoritesOnly_->setObjectName(QStringLiteral("study_favorites_only"));
  connect(favoritesOnly_, &QCheckBox::toggled, this, [this] { refresh(); });
  searchRow->addWidget(favoritesOnly_);
  // Without the ticker search both ticker_ and tickerError_ stay null. They are created under the
  // same flag, so the null check on ticker_ in submitTickerSearch() covers both.
  if (showTickerSearch_) {
    ticker_ = new QLineEdit(editor);
    ticker_->setObjectName(QStringLiteral("study_ticker_search"));
    ticker_->setPlaceholderText(QStringLiteral("Search ticker"));
    ticker_->setFixedWidth(140);
    connect(ticker_, &QLineEdit::returnPressed, this, [this] { submitTickerSearch(); });
    searchRow->addWidget(ticker_);
  }
  stack->addLayout(searchRow);
  if (showTickerSearch_) {
    tickerError_ = plainLabel(text(kStudyTickerInvalidMessage), AppType::caption(), AppPalette::danger, editor);
    tickerError_->setObjectName(QStringLiteral("study_ticker_error"));
    tickerError_->hide();
    stack->addWidget(tickerError_);
  }

  auto *kindRow = new QHBoxLayout();
  kindRow->setSpacing(10);
  kindRow->addWidget(plainLabel(QStringLiteral("Study"), AppType::caption(), AppPalette::mutedText, editor));
  kindPicker_ = new QComboBox(editor);
  kindPicker_->setObjectName(QStringLiteral("study_kind"));
  kindPicker_->setAccessibleName(QStringLiteral("Study"));
  // The signal activated comes from a user's choice, not from setCurrentIndex(), so refilling the
  // picker cannot pick a kind. The index is a position in listed_, not an enum value: with a
  // search active, entry 0 can be any kind.
  connect(kindPicker_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < listed_.size())
      pickKind(listed_[static_cast<std::size_t>(index)]);
  });
  kindRow->addWidget(kindPicker_, 1);
  stack->addLayout(kindRow);

  auto *parameters = new QHBoxLayout();
  parameters->setSpacing(10);
  period_ = stepper(QStringLiteral("Period "), 2, 500, editor_.period, editor);
  period_->setObjectName(QStringLiteral("study_period"));
  connect(period_, &QSpinBox::valueChanged, this, [this](int value) { editor_.period = value; });
  parameters->addWidget(period_);
  secondary_ = stepper(QStringLiteral("Slow / base "), 2, 500, editor_.secondary, editor);
  secondary_->setObjectName(QStringLiteral("study_secondary"));
  connect(secondary_, &QSpinBox::valueChanged, this, [this](int value) { editor_.secondary = value; });
  parameters->addWidget(secondary_);
  smoothing_ = stepper(QStringLiteral("Smoothing "), 2, 100, editor_.smoothing, editor);
  smoothing_->setObjectName(QStringLiteral("study_smoothing"));
  connect(smoothing_, &QSpinBox::valueChanged, this, [this](int value) { editor_.smoothing = value; });
  parameters->addWidget(smoothing_);
  multiplier_ = new QLineEdit(multiplierText(editor_.multiplier), editor);
  multiplier_->setObjectName(QStringLiteral("study_multiplier"));
  multiplier_->setPlaceholderText(QStringLiteral("Band multiplier"));
  multiplier_->setAccessibleName(QStringLiteral("Band multiplier"));
  multiplier_->setFixedWidth(110);
  // Uses textEdited, which setText() does not emit, so the rewriting of the field on leaving it is
  // not parsed again as input.
  connect(multiplier_, &QLineEdit::textEdited, this, [this](const QString &typed) { readMultiplier(typed); });
  // Leaving the field shows the value that counts, in the locale's own form.
  // Text that did not read stays as typed, for the user to mend.
  connect(multiplier_, &QLineEdit::editingFinished, this, [this] {
    if (std::isfinite(editor_.multiplier))
      multiplier_->setText(multiplierText(editor_.multiplier));
  });
  parameters->addWidget(multiplier_);
  parameters->addStretch(1);
  stack->addLayout(parameters);

  formulaGroup_ = new QWidget(editor);
  formulaGroup_->setObjectName(QStringLiteral("study_formula_group"));
  auto *formulaStack = new QVBoxLayout(formulaGroup_);
  formulaStack->setContentsMargins(0, 0, 0, 0);
  formulaStack->setSpacing(6);
  formula_ = new QPlainTextEdit(formulaGroup_);
  formula_->setObjectName(QStringLiteral("study_formula"));
  formula_->setFont(monospacedFont(13, QFont::Normal));
  formula_->setFixedHeight(80);
  formula_->setPlainText(text(editor_.formula));
  // Copied on each change without a check, so a half-typed formula is allowed here. The trial in
  // addStudy() is where an entry can be refused.
  connect(formula_, &QPlainTextEdit::textChanged, this, [this] { editor_.formula = formula_->toPlainText().toStdString(); });
  formulaStack->addWidget(formula_);
  QLabel *help = plainLabel(QStringLiteral("Finish with score = expression. Inputs: open, high, low, close, volume, previous_close, sma, ema, atr, rsi. "
                                           "Functions: abs, min, max, mean, clamp. No files, network or future bars. Editing creates a new saved configuration."),
                            AppType::caption(), AppPalette::mutedText, formulaGroup_);
  help->setObjectName(QStringLiteral("study_formula_help"));
  formulaStack->addWidget(help);
  stack->addWidget(formulaGroup_);

  auto *add = new QPushButton(QStringLiteral("Add study"), editor);
  add->setObjectName(QStringLiteral("study_add"));
  connect(add, &QPushButton::clicked, this, [this] { addStudy(); });
  stack->addWidget(add, 0, Qt::AlignLeft);

  errorLine_ = plainLabel(QString(), AppType::caption(), AppPalette::danger, editor);
  errorLine_->setObjectName(QStringLiteral("study_error"));
  stack->addWidget(errorLine_);

  // These three need the finished controls: the picker and search field, the spin boxes and
  // formula group, and the error line. They also set the first visibility of the formula group and
  // the error line.
  rebuildKindPicker();
  syncEditorControls();
  showError();
  return editor;
}

// Refills the picker from the search text. listed_ and the picker's items must keep the same order
// and length, because the activated handler uses the item index to look up listed_.
void ChartStudyLibraryView::rebuildKindPicker() {
  listed_ = studyKindsMatching(search_->text().toStdString());
  const QSignalBlocker blocked(kindPicker_);
  kindPicker_->clear();
  // The lv:: is needed: inside this class a bare title would find QGroupBox::title() first and
  // hide the free function.
  for (const ChartStudyKind kind : listed_)
    kindPicker_->addItem(text(lv::title(kind)));
  // The search leaves the kind alone; a kind it hides simply shows no entry as chosen.
  const auto found = std::find(listed_.begin(), listed_.end(), editor_.kind);
  // Set after the filling, because a combo box selects the first item added to it when empty. If
  // the search lists two kinds and the editor's is the second, the index is 1.
  kindPicker_->setCurrentIndex(found == listed_.end() ? -1 : static_cast<int>(found - listed_.begin()));
}

// A change of kind loads that kind's starting numbers, while picking the current kind again keeps
// what the user has set. MACD gives 12, 26 and 9; stochastic gives 14, 26 and 3. The multiplier
// and the formula carry over from one kind to the next.
void ChartStudyLibraryView::pickKind(ChartStudyKind kind) {
  if (kind != editor_.kind) {
    editor_.kind = kind;
    editor_.period = periodOnPick(kind);
    editor_.secondary = 26;
    editor_.smoothing = kind == ChartStudyKind::stochastic ? 3 : 9;
  }
  syncEditorControls();
  // A caller may pass a kind the search has filtered out. The picker then shows no selection,
  // though editor_ holds the new kind.
  const auto found = std::find(listed_.begin(), listed_.end(), editor_.kind);
  const QSignalBlocker blocked(kindPicker_);
  kindPicker_->setCurrentIndex(found == listed_.end() ? -1 : static_cast<int>(found - listed_.begin()));
}

// Copies editor_ into the controls. Signals are blocked so that filling the boxes does not run the
// handlers that write back into editor_. The multiplier field is left out, as picking a kind does
// not change it.
void ChartStudyLibraryView::syncEditorControls() {
  const QSignalBlocker p(period_);
  const QSignalBlocker s(secondary_);
  const QSignalBlocker m(smoothing_);
  period_->setValue(editor_.period);
  secondary_->setValue(editor_.secondary);
  smoothing_->setValue(editor_.smoothing);
  formulaGroup_->setVisible(editor_.kind == ChartStudyKind::custom);
}

// Reads the field in the user's locale with outer spaces dropped: in a German locale " 2,5 " gives
// 2.5. Empty text fails to parse too and so counts as no number.
void ChartStudyLibraryView::readMultiplier(const QString &typed) {
  bool ok = false;
  const double value = QLocale().toDouble(typed.trimmed(), &ok);
  // Text that is no number is no multiplier: the next add refuses it instead of quietly using the
  // last value that did read.
  editor_.multiplier = ok ? value : std::numeric_limits<double>::quiet_NaN();
}

// Brings the error line in step with error_, so it has to be called after each change of error_.
// Without an error the line is hidden and takes no room in the layout.
void ChartStudyLibraryView::showError() {
  errorLine_->setVisible(error_.has_value());
  errorLine_->setText(error_ ? text(*error_) : QString());
}

// Works on a copy of the editor's values, so the editor stays as it is for the next add. Each add
// gets a fresh id, and adding the same values twice gives two separate entries.
void ChartStudyLibraryView::addStudy() {
  ChartStudyConfig entry = editor_;
  entry.id = uuidUpper();
  entry.version = 1;
  entry.favorite = false;
  entry.enabled = true;
  try {
    // A trial run on the series now displayed; its result is dropped. Whatever throws here ends
    // the add before the store's list is touched, and the message goes to the error line.
    entry.validate();
    const std::vector<MarketCandle> candles = store_.displayedChartCandles();
    const std::vector<MarketCandle> benchmark = store_.displayedComparisonCandles();
    (void)ChartStudyEngine::calculate(entry, candles, benchmark);
  } catch (const std::exception &failure) {
    error_ = failure.what();
    showError();
    return;
  }
  std::vector<ChartStudyConfig> studies = store_.selectedStudies();
  studies.push_back(std::move(entry));
  // Cleared before the list is set, so code that reacts to the new list already finds error()
  // empty.
  error_.reset();
  showError();
  store_.selectedStudies.set(std::move(studies));
}

// Looks the entry up by id rather than by row position, since the list may have changed since the
// row was made. An id that is gone changes nothing.
void ChartStudyLibraryView::flipFavorite(const std::string &id) {
  std::vector<ChartStudyConfig> studies = store_.selectedStudies();
  const auto found = std::find_if(studies.begin(), studies.end(), [&](const ChartStudyConfig &e) { return e.id == id; });
  if (found == studies.end())
    return;
  found->favorite = !found->favorite;
  store_.selectedStudies.set(std::move(studies));
}

// Hiding a study keeps its entry and row in the list; updateRow() then drops the preview.
void ChartStudyLibraryView::flipEnabled(const std::string &id) {
  std::vector<ChartStudyConfig> studies = store_.selectedStudies();
  const auto found = std::find_if(studies.begin(), studies.end(), [&](const ChartStudyConfig &e) { return e.id == id; });
  if (found == studies.end())
    return;
  found->enabled = !found->enabled;
  store_.selectedStudies.set(std::move(studies));
}

// Erases each entry with this id, not just the first one found.
void ChartStudyLibraryView::removeEntries(const std::string &id) {
  std::vector<ChartStudyConfig> studies = store_.selectedStudies();
  std::erase_if(studies, [&](const ChartStudyConfig &e) { return e.id == id; });
  store_.selectedStudies.set(std::move(studies));
}

// Writes the store's full list, including hidden studies and those the favorites filter leaves out
// of view. A dismissed dialog gives no path and ends the call without a message.
void ChartStudyLibraryView::exportPreset() {
  const std::optional<QString> path = fileDialogsOf(coordinator_.dependencies()).saveFileName(this, text(kStudyPresetSuggestedName), QString());
  if (!path)
    return;
  try {
    writeStudyPreset(path->toStdString(), store_.selectedStudies());
  } catch (const std::exception &failure) {
    error_ = failure.what();
    showError();
  }
}

// The file is read completely before the store is touched, so a failed read leaves the current
// studies in place. A successful one replaces the list instead of adding to it.
void ChartStudyLibraryView::importPreset() {
  const std::optional<QString> path = fileDialogsOf(coordinator_.dependencies()).openFileName(this, QStringLiteral("JSON (*.json)"));
  if (!path)
    return;
  std::vector<ChartStudyConfig> studies;
  try {
    studies = readStudyPreset(path->toStdString());
  } catch (const std::exception &failure) {
    error_ = failure.what();
    showError();
    return;
  }
  error_.reset();
  showError();
  store_.selectedStudies.set(std::move(studies));
}

void ChartStudyLibraryView::submitTickerSearch() {
  if (!ticker_)
    return;
  // Trimmed and checked like the home page's search: a stray space would load nothing and tag every
  // drawing made on the chart with a symbol no other chart matches.
  const std::string typed = upperCased(trimmed(ticker_->text().toStdString()));
  if (typed.empty())
    return;
  // The check sees the trimmed, upper-case form, so " aapl " is tested and opened as AAPL. A
  // refused symbol stays in the field next to the message.
  if (!isValidTickerSymbol(typed)) {
    tickerError_->show();
    return;
  }
  tickerError_->hide();
  // Runs as a task of the coordinator, so this call returns without waiting for the chart to open.
  coordinator_.tasks().spawn(openChartTicker(coordinator_, typed));
}

// Builds the row's frame only. The star and toggle buttons get their text from updateRow(), and
// refresh() puts the widget into the list layout, so a new row has to pass through both.
std::unique_ptr<ChartStudyLibraryView::Row> ChartStudyLibraryView::makeRow(const ChartStudyConfig &entry) {
  auto row = std::make_unique<Row>();
  row->shown = entry;
  row->widget = new QWidget(list_);
  row->widget->setObjectName(QStringLiteral("study_row"));
  row->widget->setProperty("studyId", text(entry.id));
  auto *stack = new QVBoxLayout(row->widget);
  stack->setContentsMargins(0, 6, 0, 6);
  stack->setSpacing(6);
  auto *line = new QHBoxLayout();
  line->setSpacing(8);
  QFont bold = AppType::caption();
  bold.setBold(true);
  row->title = plainLabel(rowTitle(entry), bold, AppPalette::ice, row->widget);
  row->title->setObjectName(QStringLiteral("study_row_title"));
  line->addWidget(row->title, 1);
  row->favorite = new QPushButton(row->widget);
  row->favorite->setObjectName(QStringLiteral("study_favorite"));
  row->toggle = new QPushButton(row->widget);
  row->toggle->setObjectName(QStringLiteral("study_toggle"));
  auto *remove = new QPushButton(QStringLiteral("Remove"), row->widget);
  remove->setObjectName(QStringLiteral("study_remove"));
  holdFromReturn(*remove);
  // The handlers capture their own copy of the id. The entry is a reference to an element of the
  // store's list, which may be replaced long before a button is clicked.
  const std::string id = entry.id;
  connect(row->favorite, &QPushButton::clicked, this, [this, id] { flipFavorite(id); });
  connect(row->toggle, &QPushButton::clicked, this, [this, id] { flipEnabled(id); });
  connect(remove, &QPushButton::clicked, this, [this, id] { removeEntries(id); });
  line->addWidget(row->favorite);
  line->addWidget(row->toggle);
  line->addWidget(remove);
  stack->addLayout(line);
  return row;
}

// Keeps two questions apart: whether the texts differ from what was drawn, and whether the preview
// is out of date. Starring an entry changes its star button but leads to no new computation.
void ChartStudyLibraryView::updateRow(Row &row, const ChartStudyConfig &entry, bool inputsChanged) {
  // makeRow() has already stored the entry in shown, so comparing alone would find no change and
  // leave a new row's buttons blank; fresh covers that first pass.
  const bool changed = row.fresh || !(row.shown == entry);
  row.fresh = false;
  row.shown = entry;
  if (changed) {
    row.title->setText(rowTitle(entry));
    row.favorite->setText(entry.favorite ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    row.toggle->setText(entry.enabled ? QStringLiteral("Hide") : QStringLiteral("Show"));
  }
  // A hidden study costs no computation. Resetting computedFor along with the preview means that
  // showing it again computes from the current series.
  if (!entry.enabled) {
    delete row.preview;
    row.preview = nullptr;
    row.computedFor.reset();
    return;
  }
  // The star is cleared in the copy kept for comparison, so an entry that differs only in its star
  // compares equal and the method returns below.
  ChartStudyConfig computed = entry;
  computed.favorite = false;
  if (row.preview && !inputsChanged && row.computedFor == computed)
    return;
  row.computedFor = std::move(computed);
  ++previewComputations_;
  if (!row.preview) {
    row.preview = new StudyPreviewView(row.widget);
    // The cast relies on makeRow() giving the row widget a QVBoxLayout; another layout type there
    // would make it invalid.
    static_cast<QVBoxLayout *>(row.widget->layout())->addWidget(row.preview);
  }
  // renderer_ holds a value by now, because the first refresh() sets it before any row is updated.
  row.preview->setPreview(studyPreview(entry, candles_, benchmark_, *renderer_));
}

void ChartStudyLibraryView::refresh() {
  // The displayed series follow from these alone; most store writes (quotes, statuses) leave them be.
  const ChartRenderer renderer = store_.chartRenderer();
  const bool replay = store_.replayModeEnabled();
  const int cursor = store_.clampedReplayCursor();
  // An empty renderer_ is unequal to any renderer, so the first call always loads the series. The
  // cursor counts only during replay: a move from 40 to 41 with replay off changes nothing. The
  // candle comparisons come last, so they are skipped when a cheaper test has already found a
  // change.
  const bool inputsChanged = renderer_ != renderer || replay != replay_ || (replay && cursor != cursor_) ||
                             store_.chartCandles() != allCandles_ || store_.comparisonCandles() != allComparison_;
  if (inputsChanged) {
    renderer_ = renderer;
    replay_ = replay;
    cursor_ = cursor;
    allCandles_ = store_.chartCandles();
    allComparison_ = store_.comparisonCandles();
    candles_ = store_.displayedChartCandles();
    benchmark_ = store_.displayedComparisonCandles();
  }

  // Rows are matched to entries by id, in order, so a row keeps its preview while its entry stays.
  std::vector<std::unique_ptr<Row>> kept;
  // Holds pointers, not copies, so nothing may set selectedStudies until the loop over them has
  // ended.
  std::vector<const ChartStudyConfig *> entries;
  const bool favoritesOnly = favoritesOnly_->isChecked();
  for (const ChartStudyConfig &entry : store_.selectedStudies())
    if (!favoritesOnly || entry.favorite)
      entries.push_back(&entry);
  for (const ChartStudyConfig *entry : entries) {
    // Taking a row leaves a null in rows_, which the test of row skips. A row is thus used once,
    // and two entries with the same id get a row each. With rows A, B, C and entries C, A, kept
    // becomes C, A and B stays behind for removal.
    auto reuse = std::find_if(rows_.begin(), rows_.end(), [&](const auto &row) { return row && row->shown.id == entry->id; });
    if (reuse != rows_.end()) {
      kept.push_back(std::move(*reuse));
    } else {
      kept.push_back(makeRow(*entry));
    }
    updateRow(*kept.back(), *entry, inputsChanged);
  }
  // A row may go while its own button's click is still being handled.
  for (auto &row : rows_)
    if (row) {
      // Hidden and taken out of the layout at once, because deleteLater() acts only when control
      // is back in the event loop and the old row would hold its place until then.
      row->widget->hide();
      listLayout_->removeWidget(row->widget);
      row->widget->deleteLater();
    }
  // Frees the old Row records; the retired widgets live on until their deferred deletion.
  rows_ = std::move(kept);
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    QWidget *widget = rows_[index]->widget;
    // A new widget has index -1 and is inserted; one already in place is not moved. Going from A,
    // B to B, A, the first step moves B to 0, which leaves A at 1 with nothing to do.
    if (listLayout_->indexOf(widget) != static_cast<int>(index)) {
      listLayout_->removeWidget(widget);
      listLayout_->insertWidget(static_cast<int>(index), widget);
    }
    // A child widget created after its parent is on screen starts hidden, so new rows need this
    // call; for a visible row it does nothing.
    widget->show();
  }
}

} // namespace lv
