// The Macro screen: the four FRED series as glass panels or flat rows, the status banner, a refresh on show.
#include "app/macro/MacroView.hpp"

#include "app/charts/ChartPlaceholderCards.hpp"
#include "app/charts/DataColor.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorMacro.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/FlatRow.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/KitTimer.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/LastUpdatedLabel.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/SparklineView.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/ThemeScope.hpp"
#include "app/macro/ChartGroupProxy.hpp"
#include "app/macro/MacroAssetCorrelationView.hpp"
#include "app/macro/MacroRenderData.hpp"
#include "app/macro/MacroSeriesChart.hpp"
#include "app/macro/SmallMultipleCard.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"
#include "core/settings/SettingsSection.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>
#include <cstddef>
#include <functional>

namespace lv {

namespace {

// Builds the Macro screen from the research store and decides when to fetch its data again.
// Everything visible below the scroll area is thrown away and remade by rebuild, which runs when
// the store changes, the theme flips, a flat row is tapped or a refresh ends. What must survive
// that is held by the view itself: the study panel, the chart group's shared proxy, the expanded
// flags and the refresh stamps. Showing the screen calls startRefresh, whose coroutine updates the
// store and then stamps the view. Builders read the store directly, so they must run only when the
// state they dereference has been checked.
QString macroQt(const std::string &text) { return QString::fromStdString(text); }

// The switch names every tint and has no default, so a compiler can warn when one is added; the
// return after it covers a value outside the enum.
QColor macroTint(MacroSeriesRow::Tint tint) {
  switch (tint) {
  case MacroSeriesRow::Tint::ember:
    return AppPalette::ember;
  case MacroSeriesRow::Tint::success:
    return AppPalette::success;
  case MacroSeriesRow::Tint::danger:
    return AppPalette::danger;
  case MacroSeriesRow::Tint::ocean:
    return AppPalette::ocean;
  }
  return AppPalette::ocean;
}

// The newest valued point, two decimals and the suffix; "—" without one.
QString macroHeaderMetric(const std::optional<MacroSeries> &series, const char *suffix) {
  if (!series)
    return QStringLiteral("—");
  // Searches the raw observations backwards, since the newest entries may lack a value: 5.33,
  // 5.25, absent shows 5.25.
  for (auto it = series->observations.rbegin(); it != series->observations.rend(); ++it)
    if (it->value)
      return macroQt(macroValueText(*it->value, 2, suffix));
  return QStringLiteral("—");
}

// A 1-point line in the surface's border colour.
QFrame *macroHairline(QWidget *parent) {
  auto *rule = new QFrame(parent);
  rule->setFixedHeight(1);
  // A plain widget does not paint its palette's window colour unless this is set, and the line
  // would stay invisible.
  rule->setAutoFillBackground(true);
  QPalette line = rule->palette();
  line.setColor(QPalette::Window, AppSurface::border);
  rule->setPalette(line);
  return rule;
}

// The panels' own order: fed funds, CPI, M2, unemployment (the table's rows 0, 1, 3, 2).
constexpr std::array<int, 4> kMacroPanelOrder = {0, 1, 3, 2};

// "Fetching FRED data…" on the first placeholder, one space on the others.
constexpr const char *kMacroLoadingMessage = "Fetching FRED data…";

} // namespace

MacroView::MacroView(AppCoordinator &coordinator, QWidget *parent, KitTimer *timer)
    : QWidget(parent), coordinator_(coordinator), timer_(timer ? *timer : systemKitTimer()) {
  setObjectName("macro_view");
  groupProxy_ = new ChartGroupProxy(this);
  // Made once and kept hidden until a page takes it in, so its typed text and results outlast the
  // pages.
  study_ = new MacroAssetCorrelationView(coordinator_, this);
  study_->hide();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The sections wrap and size to the window's width; a page never scrolls sideways.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // This hides the bar only; the page can still be scrolled with the wheel.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_);
  // With this view as the context object, the connection ends when the view is destroyed.
  connect(&coordinator_.researchStore, &ObservableStore::changed, this, [this] { rebuild(); });
  // Comes last, because building a page uses the proxy, the study panel and the scroll area made
  // above.
  rebuild();
}

// Asks a refresh still under way to stop; the coroutine also checks a guarded pointer before it
// touches the view.
MacroView::~MacroView() { loadTask_.cancel(); }

// Compares the current theme with the one the content was built for, so an appearance event that
// does not switch between flat and glass costs no rebuild.
bool MacroView::event(QEvent *event) {
  const bool handled = QWidget::event(event);
  // Queued: the appearance change is still being delivered to the content this would replace.
  if (isAppearanceEvent(event) && (appTheme(this) == AppTheme::flat) != builtFlat_)
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
  return handled;
}

// Runs each time the screen is shown; startRefresh decides whether a fetch is due, so repeated
// shows cost little.
void MacroView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  startRefresh();
}

// The refresh under way is left to finish when the screen is left: it fills the research store, and
// coming back meanwhile joins it instead of asking FRED again.
void MacroView::hideEvent(QHideEvent *event) { QWidget::hideEvent(event); }

void MacroView::startRefresh() {
  // A cancelled task may still be winding down, so it does not count as running and a new one may
  // start.
  if (loadTask_.isActive() && !loadTask_.isCancelled())
    return;
  // Only a hash of the key is kept between refreshes, which is enough to notice that the key was
  // changed in the settings.
  const std::size_t keyHash = std::hash<std::string>{}(coordinator_.settingsStore.secrets().fredApiKey);
  // Age is measured on the steady clock, so setting the system time forward or back neither
  // expires an answer nor prolongs it.
  const SteadyTime now = coordinator_.dependencies().steadyClock->now();
  // A recent answer, or a failure the banner still says, stands until it ages or the key changes.
  if (refreshEndedAt_ && keyHash == refreshKeyHash_ && now - *refreshEndedAt_ < kMacroFreshFor)
    return;
  // The lambda captures nothing on purpose. A coroutine keeps its parameters in its own frame, but
  // captures stay in the lambda object, which is gone once startRefresh returns while the
  // coroutine is still waiting.
  const auto run = [](AppCoordinator &coordinator, QPointer<MacroView> view, std::size_t keyHash) -> Async<void> {
    co_await refreshMacroSnapshot(coordinator, 24);
    // The view may have been deleted during the wait, so it is tested here, before the first use.
    // Nothing after this point suspends, so one test is enough.
    if (!view || coordinator.tasks().isCancelled())
      co_return;
    // Stamped whatever the outcome; the coordinator reports failures itself.
    view->lastMacroRefresh_ = coordinator.dependencies().wallClock->now();
    // Two clocks for two uses: the wall time above is shown to the user, and this one feeds the
    // freshness test.
    view->refreshEndedAt_ = coordinator.dependencies().steadyClock->now();
    // The hash was taken before the fetch began. If the key changed meanwhile, the hashes differ
    // at the next show and a new fetch starts.
    view->refreshKeyHash_ = keyHash;
    // Needed even though store changes also rebuild: the header built by those did not have the
    // new stamp yet.
    view->rebuild();
  };
  loadTask_ = coordinator_.tasks().spawn(run(coordinator_, QPointer<MacroView>(this), keyHash));
}

// Replaces the whole page with one built from the current store and theme. The order matters: the
// study panel is pulled out of the old page, the new page is built and takes the panel in, and
// only then does setWidget delete the old page. Deleting first would destroy the panel with its
// former parent.
void MacroView::rebuild() {
  const bool flat = appTheme(this) == AppTheme::flat;
  // Recorded for event(), which compares it with the theme in force.
  builtFlat_ = flat;
  // The study panel leaves the old content before it is deleted, and keeps the field being typed in.
  QPointer<QWidget> focused = QApplication::focusWidget();
  if (focused && !study_->isAncestorOf(focused))
    focused = nullptr;
  study_->hide();
  study_->setParent(this);
  QWidget *next = flat ? buildFlat() : buildGlass();
  next->setObjectName(flat ? "macro_flat_layout" : "macro_glass_layout");
  scroll_->setWidget(next);   // deletes the previous content
  // The new page belongs to the scroll area; this pointer only refers to it and is replaced at
  // each rebuild.
  content_ = next;
  // Hiding and reparenting the panel take the focus away, so it is handed back once the panel sits
  // in the shown page. The guarded pointer is null if the field was deleted meanwhile.
  if (focused)
    focused->setFocus();
}

// Places the one study panel in the content being built.
void MacroView::placeStudy(QBoxLayout &column) {
  column.addWidget(study_);
  study_->show();
}

QWidget *MacroView::buildGlass() {
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  column->addWidget(buildHeader(false));
  // A null banner means there is nothing to report, and the column then gets no empty slot.
  if (QWidget *banner = buildBanner())
    column->addWidget(banner);
  placeStudy(*column);
  column->addWidget(buildDataSection(false));
  // The stretch takes up spare height, so the sections stay at the top at their own size in a tall
  // window.
  column->addStretch(1);
  return page;
}

QWidget *MacroView::buildFlat() {
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(buildHeader(true));
  if (QWidget *banner = buildBanner())
    column->addWidget(banner);
  placeStudy(*column);
  const ResearchStore &store = coordinator_.researchStore;
  // This must match the tests in buildDataSection that lead to the flat rows. It picks the gap
  // above them: 16 before rows, 24 before the placeholders or the empty state.
  const bool rows = !store.isLoadingMacro() && store.macroSnapshot() &&
                    (store.macroSnapshot()->fedFundsRate || store.macroSnapshot()->cpi);
  column->addSpacing(rows ? 16 : 24);
  column->addWidget(buildDataSection(true));
  column->addStretch(1);
  return page;
}

QWidget *MacroView::buildHeader(bool flat) {
  auto *header = new QWidget;
  header->setObjectName("macro_header");
  auto *column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // A new label for each header, started from the stored stamp so that a rebuild does not lose the
  // time. The old label goes with the old page, and the member must point to the new one before
  // that.
  lastUpdated_ = new LastUpdatedLabel(lastMacroRefresh_, timer_, header);
  lastUpdated_->setObjectName("macro_last_updated");
  if (flat) {
    auto *titleLine = new QHBoxLayout;
    QLabel *title = makeLabel(QStringLiteral("Macro"), systemFont(30, QFont::DemiBold), AppPalette::ice, header);
    title->setObjectName("macro_title");
    titleLine->addWidget(title, 0, Qt::AlignBaseline);
    titleLine->addStretch(1);
    titleLine->addWidget(lastUpdated_, 0, Qt::AlignBaseline);
    column->addLayout(titleLine);
    QLabel *subtitle = makeLabel(
        QStringLiteral("Federal Reserve Economic Data — interest rates, consumer prices, money supply, and employment."),
        systemFont(13, QFont::Normal), AppPalette::mutedText, header);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    // Together with the column's own spacing of 8 this makes a gap of 16 above the line.
    column->addSpacing(16 - 8);
    column->addWidget(macroHairline(header));
    return header;
  }
  auto *titles = new QVBoxLayout;
  titles->setSpacing(8);
  titles->addWidget(new InsightTag(QStringLiteral("MACRO INTELLIGENCE"), AppPalette::ocean, std::nullopt, TagStyle::solid,
                                   std::nullopt, header),
                    0, Qt::AlignLeft);
  QLabel *title = makeLabel(QStringLiteral("Macro"), systemFont(36, QFont::DemiBold), AppPalette::ice, header);
  title->setObjectName("macro_title");
  titles->addWidget(title);
  QLabel *subtitle = makeLabel(QStringLiteral("Federal Reserve Economic Data (FRED) — interest rates, consumer prices, "
                                              "money supply, and employment."),
                               systemFont(13, QFont::Normal), AppPalette::mutedText, header);
  subtitle->setWordWrap(true);
  // Keeps the subtitle to a readable length on wide windows.
  subtitle->setMaximumWidth(600);
  // In a row the wrapped line is measured at its bounded width, so it keeps the height it needs.
  auto *subtitleRow = new QHBoxLayout();
  subtitleRow->addWidget(subtitle, 1);
  subtitleRow->addStretch(0);
  titles->addLayout(subtitleRow);
  column->setSpacing(16);
  column->addLayout(titles);
  auto *metrics = new QHBoxLayout;
  metrics->setSpacing(12);
  const std::optional<MacroSnapshot> &snapshot = coordinator_.researchStore.macroSnapshot();
  // Without a snapshot a single status takes the place of the figures. With one, a series that is
  // absent or has no values shows a dash in its own metric.
  if (!snapshot) {
    auto *status = new LabeledMetric(QStringLiteral("Status"), noSnapshotStatus(), false, header);
    status->setObjectName("macro_status_metric");
    metrics->addWidget(status);
  } else {
    metrics->addWidget(new LabeledMetric(QStringLiteral("Fed Funds"), macroHeaderMetric(snapshot->fedFundsRate, "%"), false, header));
    metrics->addWidget(new LabeledMetric(QStringLiteral("CPI index"), macroHeaderMetric(snapshot->cpi, ""), false, header));
    metrics->addWidget(
        new LabeledMetric(QStringLiteral("Unemployment"), macroHeaderMetric(snapshot->unemployment, "%"), false, header));
  }
  metrics->addWidget(lastUpdated_, 0, Qt::AlignVCenter);
  metrics->addStretch(1);
  column->addLayout(metrics);
  // The header becomes the content of the hero surface, so the caller receives the surface and not
  // the header widget.
  SurfacePanel *hero = heroSurface(header, QStringLiteral("hero-macro"));
  hero->setObjectName("macro_hero");
  return hero;
}

// Gives a banner for warnings and errors only. For other severities the result is null, which both
// page builders test for.
QWidget *MacroView::buildBanner() {
  const DiagnosticStatus &status = coordinator_.researchStore.macroDataStatus();
  if (status.severity != DiagnosticSeverity::warning && status.severity != DiagnosticSeverity::error)
    return nullptr;
  auto *banner = new PremiumStatusBanner(QStringLiteral("Macro data status"), macroQt(status.message),
                                         status.severity == DiagnosticSeverity::error ? AppPalette::danger : AppPalette::ember);
  banner->setObjectName("macro_status_banner");
  return banner;
}

QWidget *MacroView::buildDataSection(bool flat) {
  const ResearchStore &store = coordinator_.researchStore;
  // Loading is tested first, so during a refresh the placeholders replace even figures that are
  // already held.
  if (store.isLoadingMacro())
    return buildLoadingGrid();
  const std::optional<MacroSnapshot> &snapshot = store.macroSnapshot();
  // Fed funds or CPI must be present for any series to be shown; a snapshot holding only
  // unemployment and M2 leads to the empty state. Past this test the snapshot exists, which
  // buildPanel and buildFlatRow rely on when they dereference it.
  if (!snapshot || (!snapshot->fedFundsRate && !snapshot->cpi))
    return buildNoKeyState();
  auto *section = new QWidget;
  section->setObjectName("macro_series");
  auto *column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(flat ? 0 : 18);
  if (flat) {
    // Flat rows are built for the whole table, and a series that is missing keeps its row with a
    // dash. The glass layout below leaves it out instead.
    for (int row = 0; row < static_cast<int>(macroSeriesRows().size()); ++row)
      column->addWidget(buildFlatRow(row));
    return section;
  }
  for (int row : kMacroPanelOrder)
    if (QWidget *panel = buildPanel(row))
      column->addWidget(panel);
  // The cards in table order, two a row; the group's hover date outlives each rebuild.
  auto *group = new QWidget(section);
  group->setObjectName("macro_chart_group");
  auto *grid = new QGridLayout(group);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(12);
  int placed = 0;
  for (const MacroSeriesRow &table : macroSeriesRows()) {
    const std::optional<MacroSeries> &series = (*snapshot).*table.field;
    if (!series)
      continue;
    auto *card = new SmallMultipleCard(QString::fromUtf8(table.title), QString::fromUtf8(table.unit), series,
                                       macroTint(table.tint), *groupProxy_, group);
    // Counting the placed cards, not the table rows, closes the gap left by an absent series.
    // Without CPI, unemployment goes to row 0, column 1 and M2 to row 1, column 0.
    grid->addWidget(card, placed / 2, placed % 2);
    ++placed;
  }
  column->addWidget(group);
  return section;
}

// Two rows of two placeholders, in the same two-column arrangement as the cards that follow. Only
// the first carries the message, so it is not repeated four times.
QWidget *MacroView::buildLoadingGrid() {
  auto *grid = new QWidget;
  grid->setObjectName("macro_loading");
  auto *column = new QVBoxLayout(grid);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  for (int line = 0; line < 2; ++line) {
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    for (int slot = 0; slot < 2; ++slot)
      row->addWidget(new ChartLoadingPlaceholder(
          130, line == 0 && slot == 0 ? QString::fromUtf8(kMacroLoadingMessage) : QStringLiteral(" "), grid));
    column->addLayout(row);
  }
  return grid;
}

// Trimmed first, so a key made of blanks counts as no key.
bool MacroView::hasFredKey() const { return !trimmed(coordinator_.settingsStore.secrets().fredApiKey).empty(); }

// Without data the header and the empty state ask for a key only while none is saved; with one
// saved, the status banner gives the reason the data did not come.
QString MacroView::noSnapshotStatus() const {
  // The missing key is reported before the loading state, since it is the one thing the user can
  // act on. With a key, loading comes next, and "unavailable" is what remains.
  if (!hasFredKey())
    return QStringLiteral("Configure FRED key");
  if (coordinator_.researchStore.isLoadingMacro())
    return QString::fromUtf8(kMacroLoadingMessage);
  return QStringLiteral("FRED data unavailable");
}

QWidget *MacroView::buildNoKeyState() {
  // The button's action captures this reference and not the view, so it does not depend on the
  // view's members when it switches the screen.
  AppCoordinator &coordinator = coordinator_;
  const bool saved = hasFredKey();
  // With a key saved, the reason is what FRED or the network said; the key is blamed only when that says so.
  const DiagnosticStatus &status = coordinator_.researchStore.macroDataStatus();
  QString body = QStringLiteral("Add your free FRED API key in Settings → Security to enable macro intelligence data.");
  // Only an error's message is quoted. With any other severity, a warning included, a saved key
  // gives the general sentence.
  if (saved)
    body = status.severity == DiagnosticSeverity::error ? macroQt(status.message)
                                                        : QStringLiteral("No macro data has come from FRED yet.");
  auto *state = new ChartEmptyState(
      QStringLiteral("chart.line.flattrend.xyaxis"),
      saved ? QStringLiteral("FRED data unavailable") : QStringLiteral("Configure FRED API Key"), body,
      QStringLiteral("Open Settings"),
      [&coordinator] {
        // The scroll target first, so the settings screen opens at the key entry.
        coordinator.settingsScrollTarget.set(SettingsSection::security);
        coordinator.selectedSidebar.set(SidebarItem::settings);
      },
      280);
  state->setObjectName("macro_no_key");
  return state;
}

// Builds the glass panel for a table row, or returns null when its series is absent. The caller
// must have made sure that the snapshot exists.
QWidget *MacroView::buildPanel(int row) {
  const MacroSeriesRow &table = macroSeriesRows()[static_cast<std::size_t>(row)];
  const std::optional<MacroSeries> &series = (*coordinator_.researchStore.macroSnapshot()).*table.field;
  if (!series)
    return nullptr;
  const MacroRenderData data = macroRenderData(series);
  // The flags follow the table's rows, not the order in which the panels are placed: 2 is
  // unemployment and 3 is M2. A pointer is taken so that the panel can read the flag now and its
  // signal can write it later.
  bool *flag = row == 0 ? &showFedFunds_ : row == 1 ? &showCPI_ : row == 2 ? &showUnemployment_ : &showM2_;

  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  // A series whose observations all lack a value gets neither chart nor list, just the footer.
  if (!data.observations.empty()) {
    auto *chart = new MacroSeriesChart(data.chartObservations, macroTint(table.tint), MacroChartStyle::panel, content);
    chart->setObjectName("macro_panel_chart");
    // The spoken summary is made from all valued points, so its count and end values do not depend
    // on the thinning used for the drawing.
    chart->setAccessibleName(macroQt(seriesAccessibilitySummary(*series, data)));
    column->addWidget(chart);
  }
  if (!data.recentObservations.empty()) {
    auto *recent = new SurfacePanel(SurfaceKind::dataPanel, nullptr, content);
    recent->setObjectName("macro_recent");
    auto *rowsBox = new QWidget;
    auto *rows = new QVBoxLayout(rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QFont font = monospacedFont(12, QFont::Medium);
    for (const MacroSeriesPoint &point : data.recentObservations) {
      auto *line = new QWidget(rowsBox);
      auto *lineLayout = new QHBoxLayout(line);
      lineLayout->setContentsMargins(10, 5, 10, 5);
      lineLayout->addWidget(makeLabel(macroQt(point.date), font, AppPalette::mutedText, line));
      lineLayout->addStretch(1);
      // The fallback of 0 is not reached here, because macroRenderData keeps only points that have
      // a value.
      lineLayout->addWidget(
          makeLabel(macroQt(Fmt::significant(point.value.value_or(0), 4) + " " + series->units), font, AppPalette::ice, line));
      // The latest point's row is shaded, matched by its date text.
      const bool shaded = data.latest && data.latest->date == point.date;
      line->setProperty("shaded", shaded);
      if (shaded) {
        // Without this the palette colour set below would not be painted.
        line->setAutoFillBackground(true);
        QPalette fill = line->palette();
        fill.setColor(QPalette::Window, white(0.06));
        line->setPalette(fill);
      }
      rows->addWidget(line);
    }
    recent->setContent(rowsBox);
    column->addWidget(recent);
  }
  column->addWidget(buildSeriesFooter(*series, content));

  const double latest = data.latest ? data.latest->value.value_or(0) : 0;
  const std::string subtitle = Fmt::decimal(latest, 2) + " " + series->units + " · " + series->frequency;
  auto *panel = new CollapsiblePanel(macroQt(series->title), macroQt(subtitle), *flag, content);
  panel->setObjectName(QStringLiteral("macro_panel_%1").arg(row));
  // The user's choice is written back to the view's member, so the next rebuild opens or closes
  // the panel the same way. The member outlives the connection because the view is its context
  // object.
  connect(panel, &CollapsiblePanel::expandedChanged, this, [flag](bool expanded) { *flag = expanded; });
  return panel;
}

// Builds a flat row and, when it is the expanded one, its detail below. An absent series is
// allowed: macroRenderData then gives empty lists and the row shows a dash. The snapshot itself
// must exist.
QWidget *MacroView::buildFlatRow(int row) {
  const MacroSeriesRow &table = macroSeriesRows()[static_cast<std::size_t>(row)];
  const std::optional<MacroSeries> &series = (*coordinator_.researchStore.macroSnapshot()).*table.field;
  const MacroRenderData data = macroRenderData(series);
  const std::string key = table.title;
  // One title is remembered for the whole list, so at most one row is open, and opening another
  // closes it.
  const bool expanded = expandedFlatSeries_ == key;

  auto *group = new QWidget;
  group->setObjectName(QStringLiteral("macro_flat_row_%1").arg(row));
  auto *groupColumn = new QVBoxLayout(group);
  groupColumn->setContentsMargins(0, 0, 0, 0);
  groupColumn->setSpacing(0);

  auto *leading = new QWidget;
  auto *layout = new QHBoxLayout(leading);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  QLabel *chevron = makeLabel(QString::fromUtf8(expanded ? "⌄" : "›"), systemFont(10, QFont::Normal),
                              AppPalette::mutedText, leading);
  chevron->setFixedWidth(12);
  chevron->setAlignment(Qt::AlignCenter);
  layout->addWidget(chevron);
  layout->addWidget(makeLabel(QString::fromUtf8(table.title).toUpper(), tracked(AppType::sectionLabel(), 1),
                              macroTint(table.tint), leading));
  layout->addStretch(1);
  // buildFlatReadout takes the first and last value without a test of its own, so an empty list
  // must be caught here.
  if (data.values.empty()) {
    QLabel *dash = makeLabel(QStringLiteral("—"), monospacedFont(14, QFont::Medium), AppPalette::mutedText, leading);
    dash->setObjectName("macro_flat_readout");
    layout->addWidget(dash);
  } else {
    layout->addWidget(buildFlatReadout(data, table.unit, macroTint(table.tint)));
  }
  // Queued: the tap is still being delivered to the row the rebuild replaces.
  auto *line = new FlatRow(leading, nullptr, expanded, [this, key] {
    // Tapping the open row clears the title, and tapping another row moves it there. The key is
    // captured as a copy, since the lambda runs long after this method has returned.
    expandedFlatSeries_ = expandedFlatSeries_ == key ? std::nullopt : std::optional<std::string>(key);
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
  });
  groupColumn->addWidget(line);
  // An expanded row whose series is absent or has no values stays a single line, so the detail
  // below can dereference the series.
  if (!expanded || !series || data.observations.empty())
    return group;

  auto *detail = new QWidget(group);
  detail->setObjectName("macro_flat_detail");
  auto *detailColumn = new QVBoxLayout(detail);
  detailColumn->setContentsMargins(16, 0, 16, 0);
  detailColumn->setSpacing(12);
  // The chart gets the thinned points, while the sparkline in the row draws every value.
  auto *chart = new MacroSeriesChart(data.chartObservations, macroTint(table.tint), MacroChartStyle::detail, detail);
  chart->setObjectName("macro_flat_chart");
  chart->setAccessibleName(macroQt(seriesAccessibilitySummary(*series, data)));
  detailColumn->addWidget(chart);
  detailColumn->addWidget(buildSeriesFooter(*series, detail));
  detailColumn->addWidget(macroHairline(detail));
  groupColumn->addWidget(detail);
  return group;
}

// "Last updated: " and the provider's text, then a "Refresh" that leaves the screen's own stamp alone.
QWidget *MacroView::buildSeriesFooter(const MacroSeries &series, QWidget *parent) {
  auto *footer = new QWidget(parent);
  auto *line = new QHBoxLayout(footer);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(makeLabel(macroQt("Last updated: " + series.lastUpdated), systemFont(11, QFont::Normal),
                            AppPalette::mutedText, footer),
                  0, Qt::AlignVCenter);
  line->addStretch(1);
  auto *refresh = new PremiumButton(QStringLiteral("Refresh"), PremiumGhostButtonStyle{}, footer);
  refresh->setObjectName("refresh_macro");
  AppCoordinator &coordinator = coordinator_;
  // This starts a fetch without going through startRefresh, so neither the age of the last answer
  // nor a running load holds it back. It also leaves refreshEndedAt_ as it was, so the next show
  // judges freshness by the screen's own last refresh.
  connect(refresh, &QAbstractButton::clicked, this,
          [&coordinator] { coordinator.tasks().spawn(refreshMacroSnapshot(coordinator, 24)); });
  line->addWidget(refresh, 0, Qt::AlignVCenter);
  return footer;
}

// Sparkline of every value, the latest value, and the change badge when the first value is not 0.
QWidget *MacroView::buildFlatReadout(const MacroRenderData &data, const char *unit, const QColor &tint) {
  auto *readout = new QWidget;
  readout->setObjectName("macro_flat_readout");
  auto *line = new QHBoxLayout(readout);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(16);
  SparklineData spark;
  spark.values = data.values;
  spark.lineColor = tint;
  spark.showLastPoint = true;
  spark.minimumWidthForOrnaments = 80;
  auto *sparkline = new SparklineView(std::move(spark), readout);
  sparkline->setFixedSize(120, 28);
  line->addWidget(sparkline, 0, Qt::AlignVCenter);
  QLabel *value = makeLabel(macroQt(macroValueText(data.values.back(), 2, unit)), monospacedFont(14, QFont::Medium),
                            AppPalette::ice, readout);
  value->setObjectName("macro_flat_value");
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Fixed widths here and on the badge line the figures up from row to row, whatever their number
  // of digits.
  value->setFixedWidth(80);
  line->addWidget(value, 0, Qt::AlignVCenter);
  // The change is relative to the first value, so a first value of 0 would mean a division by 0;
  // the badge is left out then.
  if (data.values.front() != 0) {
    // Compares the last value with the first of the whole series, not with the previous one: 4.00
    // to 5.00 gives (5 - 4) / 4 * 100 = 25.
    const double change = (data.values.back() - data.values.front()) / data.values.front() * 100.0;
    const QColor color = change > 0 ? DataColor::positive() : change < 0 ? DataColor::negative() : DataColor::neutral();
    // A change of exactly 0 takes the upward arrow together with the neutral colour.
    QLabel *badge = makeLabel(QString::fromUtf8(change >= 0 ? "↗ " : "↘ ") + macroQt(Fmt::signedPercent(change, 1)),
                              monospacedFont(11, QFont::Medium), color, readout);
    badge->setObjectName("macro_flat_badge");
    badge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    badge->setFixedWidth(60);
    line->addWidget(badge, 0, Qt::AlignVCenter);
  }
  return readout;
}

} // namespace lv
