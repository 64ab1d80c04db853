// The SEC financials screen: fetch one company's filing figures by ticker and read them by statement.
#include "app/sec/FinancialsView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorExport.hpp"
#include "app/core/AppCoordinatorXBRL.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "core/export/NativeExportService.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

namespace {

// Turns a typed ticker into statement tables by spawning a refresh on the coordinator and
// redrawing when the coordinator signals a change. The header and fetch panel are built once in
// the constructor, while the banner and the content area are slots whose block is replaced as the
// state moves on. fetch() stores the ticker and a pending flag; refreshFromStores() then brings
// metrics, button, banner and content in line with the research store. The last two compare the
// wanted state with what was last shown, so a signal about something else leaves their widgets
// alone.
constexpr const char *kFinancialsForms = "10-K,10-Q";
constexpr int kFinancialsLimit = 8;

QString financialsText(const std::string &text) { return QString::fromStdString(text); }

QVBoxLayout *financialsColumn(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

LabeledMetric *financialsMetric(const QString &label, const char *name, QWidget *parent) {
  auto *metric = new LabeledMetric(label, QString(), false, parent);
  metric->setObjectName(name);
  // The values come from filing data, so plain text keeps one that looks like markup from being
  // rendered as rich text.
  metric->valueText()->setTextFormat(Qt::PlainText);
  return metric;
}

// Drops a built block from its slot; deleted later, since it may be the sender of the signal being handled.
void retire(QWidget *&widget) {
  if (!widget)
    return;
  // Deletion waits for the event loop, so the block is hidden at once to give its space to the
  // replacement.
  widget->hide();
  // Without its name, the dying block can't be found by a lookup meant for its replacement.
  widget->setObjectName(QString());
  widget->deleteLater();
  widget = nullptr;
}

} // namespace

// The order matters: the header and fetch panel create the widgets that refreshFromStores() writes
// to without null checks, and both slots must exist before a refresh can fill them.
FinancialsView::FinancialsView(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent), coordinator_(coordinator) {
  setObjectName("financials_view");
  auto *page = new QWidget(this);
  auto *stack = new QVBoxLayout(page);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(18);
  stack->addWidget(buildHeader());
  stack->addWidget(buildFetchPanel());
  bannerSlot_ = new QVBoxLayout();
  bannerSlot_->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(bannerSlot_);
  contentSlot_ = new QVBoxLayout();
  contentSlot_->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(contentSlot_);
  // The stretch takes the spare height, so a short page keeps its blocks at the top.
  stack->addStretch(1);

  auto *area = new QScrollArea(this);
  area->setObjectName("financials_scroll");
  area->setWidget(page);
  // Lets the page follow the viewport's width; with the horizontal bar off, wider content could
  // not be reached by a bar.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Hides the bar only; the wheel still scrolls the page.
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selector reaches the page through the scroll area's viewport, which sits between the two.
  area->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(area);

  connect(&coordinator_, &ObservableStore::changed, this, [this] { refreshFromStores(); });
  // Sets the button's first enabled state and opacity, which buildFetchPanel() leaves at their
  // defaults.
  refreshFromStores();
}

QWidget *FinancialsView::buildHeader() {
  auto *content = new QWidget(this);
  QVBoxLayout *stack = financialsColumn(content, 16);
  auto *titles = new QVBoxLayout();
  titles->setSpacing(8);
  auto *tag = new InsightTag("SEC EDGAR XBRL", AppPalette::ember, TagStyle::solid, content);
  titles->addWidget(tag, 0, Qt::AlignLeft);
  QLabel *title = makeLabel("SEC Financials", systemFont(36, QFont::DemiBold), AppPalette::ice, content);
  titles->addWidget(title);
  QLabel *line = makeLabel("Structured financial data from SEC 10-K and 10-Q filings via XBRL. Revenue, net income, "
                           "assets, liabilities, cash flow, and EPS.",
                           systemFont(13, QFont::Normal), AppPalette::mutedText, content);
  line->setWordWrap(true);
  line->setMaximumWidth(600);
  // In a row the wrapped line is measured at its bounded width, so it keeps the height it needs.
  auto *lineRow = new QHBoxLayout();
  lineRow->addWidget(line, 1);
  lineRow->addStretch(0);
  titles->addLayout(lineRow);
  stack->addLayout(titles);

  metricsRow_ = new QWidget(content);
  metricsRow_->setObjectName("financials_metrics");
  auto *metrics = new QHBoxLayout(metricsRow_);
  metrics->setContentsMargins(0, 0, 0, 0);
  metrics->setSpacing(12);
  entityMetric_ = financialsMetric("Entity", "financials_metric_entity", metricsRow_);
  cikMetric_ = financialsMetric("CIK", "financials_metric_cik", metricsRow_);
  latestMetric_ = financialsMetric("Latest", "financials_metric_latest", metricsRow_);
  periodsMetric_ = financialsMetric("Periods", "financials_metric_periods", metricsRow_);
  for (LabeledMetric *metric : {entityMetric_, cikMetric_, latestMetric_, periodsMetric_})
    metrics->addWidget(metric);
  metrics->addStretch(1);
  // Hidden until refreshFromStores() finds figures for the selected ticker, so the blank values
  // given here don't show.
  metricsRow_->hide();
  stack->addWidget(metricsRow_);

  SurfacePanel *header = heroSurface(content, QStringLiteral("hero-financials"));
  header->setObjectName("financials_header");
  return header;
}

QWidget *FinancialsView::buildFetchPanel() {
  auto *content = new QWidget(this);
  QVBoxLayout *stack = financialsColumn(content, 14);
  stack->addWidget(new StageSectionTitle("Ticker", "Enter a US equity ticker symbol", content));
  auto *row = new QHBoxLayout();
  row->setSpacing(10);
  tickerField_ = new PremiumTextField("Ticker", "e.g. AAPL", QString(), QStringLiteral("magnifyingglass"), std::nullopt, content);
  tickerField_->setObjectName("financials_ticker");
  fetchButton_ = new PremiumButton("Fetch", PremiumButtonStyle{AppPalette::ember, AppPalette::ocean}, content);
  fetchButton_->setObjectName("fetch_xbrl");
  // refreshFetchButton() casts the button's effect to this type without checking it. Another
  // effect type, or none, would break that cast.
  fetchButton_->setGraphicsEffect(new QGraphicsOpacityEffect(fetchButton_));
  row->addWidget(tickerField_, 1);
  row->addWidget(fetchButton_, 0, Qt::AlignBottom);
  stack->addLayout(row);
  // Typing touches the button alone. The selected ticker changes in fetch(), so the tables on
  // screen stay while a new symbol is being entered.
  connect(tickerField_, &PremiumTextField::textChanged, this, [this] { refreshFetchButton(); });
  connect(fetchButton_, &QAbstractButton::clicked, this, [this] { fetch(); });
  // Return fetches whenever the button would.
  connect(tickerField_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // fetch() itself refuses only a blank field. This test is what keeps Return from starting
    // another refresh while one is loading.
    if (fetchButton_->isEnabled())
      fetch();
  });
  SurfacePanel *panel = glassPanel(content);
  panel->setObjectName("financials_fetch_panel");
  return panel;
}

// Holds the tables of the selected tab only. Switching tabs rebuilds the whole panel, tab bar
// included, which is why the bar is created with the current label already selected.
QWidget *FinancialsView::buildDataPanel(const XBRLFinancials &financials) {
  auto *content = new QWidget(this);
  QVBoxLayout *stack = financialsColumn(content, 14);
  auto *tabRow = new QHBoxLayout();
  tabRow->setSpacing(8);
  auto *tabs = new SlidingTabBar(financialTabLabels(), financialTabLabel(selectedTab_), AppPalette::ember, content);
  tabs->setObjectName("financials_tabs");
  // The bar sits inside the panel that this call replaces, so it must outlive its own signal;
  // retire() sees to that with deleteLater().
  connect(tabs, &SlidingTabBar::selectionChanged, this, [this](const QString &label) { selectTabLabel(label); });
  tabRow->addWidget(tabs);
  tabRow->addStretch(1);
  auto *exportButton = new PremiumButton("Export CSV", PremiumGhostButtonStyle{}, content);
  exportButton->setObjectName("export_xbrl_excel");
  exportButton->setSymbol(QStringLiteral("arrow.down.doc"));
  // Captures a copy of the figures, because the panel outlives this call and the store may replace
  // its entry meanwhile. The export gets the whole record, whichever tab is showing.
  connect(exportButton, &QAbstractButton::clicked, this, [this, financials] {
    saveDataFile(coordinator_, NativeExportService::financialsCSV(financials),
                 "sec_" + plainFileNamePart(financials.ticker) + ".csv", "csv");
  });
  tabRow->addWidget(exportButton);
  stack->addLayout(tabRow);
  for (QWidget *table : makeTabTables(selectedTab_, financials, content))
    stack->addWidget(table);
  SurfacePanel *panel = glassPanel(content);
  panel->setObjectName("financials_data");
  return panel;
}

QWidget *FinancialsView::buildLoadingRow() {
  auto *row = new QWidget(this);
  row->setObjectName("financials_loading");
  row->setMinimumHeight(100);
  auto *layout = new QHBoxLayout(row);
  layout->setSpacing(10);
  layout->addStretch(1);
  auto *progress = new QProgressBar(row);
  // A range from 0 to 0 puts the bar in Qt's busy mode, which shows activity without a percentage.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedSize(26, 6);
  layout->addWidget(progress, 0, Qt::AlignVCenter);
  // The ticker is fixed into the text here; refreshContent() builds a new row when the selected
  // ticker changes.
  QLabel *text = makeLabel("Fetching SEC EDGAR data for " + financialsText(selectedTicker_) + "…",
                           systemFont(13, QFont::Normal), AppPalette::mutedText, row);
  text->setObjectName("financials_loading_text");
  layout->addWidget(text, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return row;
}

// Chosen for a selected ticker that has neither figures nor a refresh under way. With no ticker
// selected and nothing loading, the content area stays blank instead.
QWidget *FinancialsView::buildEmptyState() {
  auto *empty = new EmptyStateView(QStringLiteral("doc.text.magnifyingglass"), "Enter a Ticker",
                                   "Type a US equity ticker above and tap Fetch to load SEC EDGAR financial data.",
                                   QStringLiteral("empty-financials"), std::nullopt, {}, this);
  SurfacePanel *panel = glassPanel(empty);
  panel->setObjectName("financials_empty");
  return panel;
}

// Null when the store has nothing for the selected ticker. The pointer leads into the store's map,
// so use it within the same pass; whatever has to last, such as shownFinancials_ and the export's
// figures, is copied.
const XBRLFinancials *FinancialsView::currentFinancials() const {
  const auto &stored = coordinator_.researchStore.xbrlFinancials();
  const auto found = stored.find(upperCased(selectedTicker_));
  return found == stored.end() ? nullptr : &found->second;
}

void FinancialsView::fetch() {
  // Typing " aapl " selects "AAPL", the same upper-case form that currentFinancials() looks up.
  const std::string ticker = upperCased(trimmed(tickerField_->text().toStdString()));
  if (ticker.empty())
    return;
  selectedTicker_ = ticker;
  // Set before the redraw below, so the button is disabled at once although the store doesn't
  // report loading yet.
  fetchPending_ = true;
  coordinator_.tasks().spawn(refreshXBRLFinancials(coordinator_, ticker, kFinancialsForms, kFinancialsLimit));
  refreshFromStores();
}

void FinancialsView::selectTabLabel(const QString &label) {
  // A label that names no tab falls back to income. The tab affects nothing outside the content
  // area, so the other parts aren't refreshed.
  selectedTab_ = financialTabFromLabel(label).value_or(FinancialTab::income);
  refreshContent();
}

// The pending flag covers the gap before the refresh starts, and the store's flag covers the
// refresh itself. The store's flag names no ticker, so a load started elsewhere counts too.
bool FinancialsView::isLoading() const { return fetchPending_ || coordinator_.researchStore.isLoadingXBRL(); }

void FinancialsView::refreshFromStores() {
  // Comes first because the steps below read isLoading(). Once the store reports loading it takes
  // over; a pending flag left set would keep the screen loading after the refresh had ended.
  if (coordinator_.researchStore.isLoadingXBRL())
    fetchPending_ = false;
  const XBRLFinancials *financials = currentFinancials();
  metricsRow_->setVisible(financials != nullptr);
  if (financials) {
    entityMetric_->setValue(financialsText(financials->entityName));
    cikMetric_->setValue(financialsText(financials->cik));
    // Both count every table below, not the revenue table alone.
    const std::string latest = financialsLatestPeriodEnd(*financials);
    latestMetric_->setValue(latest.empty() ? QStringLiteral("—") : financialsText(latest));
    periodsMetric_->setValue(financialsText(Fmt::decimal(static_cast<double>(financialsPeriodCount(*financials)), 0)));
  }
  refreshFetchButton();
  refreshBanner();
  refreshContent();
}

void FinancialsView::refreshFetchButton() {
  // Applies the same trimming as fetch(), so a field of spaces leaves the button disabled.
  const bool enabled = !trimmed(tickerField_->text().toStdString()).empty() && !isLoading();
  fetchButton_->setEnabled(enabled);
  static_cast<QGraphicsOpacityEffect *>(fetchButton_->graphicsEffect())->setOpacity(enabled ? 1.0 : 0.5);
}

std::optional<DiagnosticStatus> FinancialsView::bannerStatus() const {
  if (selectedTicker_.empty())
    return std::nullopt;
  std::optional<DiagnosticStatus> status = coordinator_.xbrlStatus(selectedTicker_);
  // Other severities count as nothing to show, so a status that moves from error to one of them
  // takes the banner down.
  if (!status || (status->severity != DiagnosticSeverity::warning && status->severity != DiagnosticSeverity::error))
    return std::nullopt;
  return status;
}

void FinancialsView::refreshBanner() {
  const std::optional<DiagnosticStatus> status = bannerStatus();
  // Two absent statuses match, one absent and one present differ, and two present ones are
  // compared by value. Testing presence first means shownStatus_ is dereferenced only when it
  // holds a status.
  if (status.has_value() == shownStatus_.has_value() && (!status || *status == *shownStatus_))
    return;
  shownStatus_ = status;
  retire(banner_);
  if (!status)
    return;
  // bannerStatus() lets through warnings and errors only, so the second colour means an error.
  const QColor tint = status->severity == DiagnosticSeverity::warning ? AppPalette::ember : AppPalette::danger;
  banner_ = new PremiumStatusBanner("SEC data status", financialsText(status->message), tint, this);
  banner_->setObjectName("xbrl_status_banner");
  bannerSlot_->addWidget(banner_);
}

void FinancialsView::refreshContent() {
  const XBRLFinancials *financials = currentFinancials();
  Content wanted = Content::nothing;
  // Stored figures win over loading: fetching a ticker again keeps its tables up while the refresh
  // runs.
  if (financials)
    wanted = Content::data;
  else if (isLoading())
    wanted = Content::loading;
  else if (!selectedTicker_.empty())
    wanted = Content::empty;

  // The figures are compared only for the data state, the one state in which `financials` is known
  // not to be null.
  const bool same = wanted == shownContent_ && selectedTicker_ == shownTicker_ && selectedTab_ == shownTab_ &&
                    (wanted != Content::data || shownFinancials_ == *financials);
  // A blank area has no widget, so a null content_ is right there; in the other states it means
  // the block has yet to be built.
  if (same && (content_ || wanted == Content::nothing))
    return;
  shownContent_ = wanted;
  shownTicker_ = selectedTicker_;
  shownTab_ = selectedTab_;
  // Keeps a copy rather than the pointer, so that figures changed in place in the store still
  // compare as different next time.
  shownFinancials_ = financials ? std::optional<XBRLFinancials>(*financials) : std::nullopt;
  retire(content_);
  switch (wanted) {
  case Content::nothing:
    return;
  case Content::data:
    content_ = buildDataPanel(*financials);
    break;
  case Content::loading:
    content_ = buildLoadingRow();
    break;
  case Content::empty:
    content_ = buildEmptyState();
    break;
  }
  contentSlot_->addWidget(content_);
}

} // namespace lv
