// The named layouts of the tools column: save, load and delete with their messages, and the rows.
#include "app/chartworkspace/ChartLayoutsPanel.hpp"

#include "app/chartworkspace/ChartIconButton.hpp"
#include "app/chartworkspace/ChartLevelRows.hpp"
#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/chartworkspace/ChartViewState.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "core/foundation/Text.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Lets the user save, load and delete named chart layouts and reports each outcome in a toast. The
// name being typed lives in the shared view state: typing writes it there and refresh() copies it
// back into the field. The layouts belong to the chart store; the rows are built from a copy of
// its list and are rebuilt only when refresh() finds that the two differ. The save, load and
// delete actions change the store and leave the rows alone, so the list follows at the next
// refresh(). Loading also starts a task that refreshes the chart data before it turns to
// streaming.
Async<void> loadLayoutChart(AppCoordinator &coordinator) {
  co_await refreshChartData(coordinator, ChartRefreshReason::selectionChanged);
  co_await startRealtimeStreamingIfNeeded(coordinator);
}

// Builds one row whose buttons call back into the panel. The panel is also the context object of
// both connections, so they end if it is destroyed.
QWidget *layoutRowWidget(ChartLayoutsPanel &panel, const ChartLayout &layout, QWidget *parent) {
  auto *row = new ChartListRow(parent);
  const QString name = QString::fromStdString(layout.name);
  row->setObjectName(QStringLiteral("chart_layout_row"));
  row->setAccessibleName(name);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(10, 10, 10, 10);
  line->setSpacing(10);
  auto *texts = new QVBoxLayout();
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(3);
  auto *title = new NameLabel(name, systemFont(12, QFont::DemiBold), AppPalette::ice, row);
  title->setObjectName(QStringLiteral("chart_layout_name"));
  texts->addWidget(title);
  QLabel *subtitle = nullptr;
  // A migrated layout shows a warning in place of its summary; either branch sets subtitle, which
  // the shared lines below rely on.
  if (layout.migratedFromLegacyNameOnly) {
    auto *warning = new QHBoxLayout();
    warning->setSpacing(4);
    warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10, AppPalette::ember,
                                      SymbolWeight::regular, row));
    subtitle = makeLabel(QStringLiteral("Reset to defaults \u2014 legacy layout stored only its name"),
                         systemFont(10, QFont::Normal), AppPalette::ember, row);
    warning->addWidget(subtitle, 1);
    texts->addLayout(warning);
  } else {
    subtitle = makeLabel(layoutRowSubtitle(layout), systemFont(10, QFont::Normal), AppPalette::mutedText, row);
    texts->addWidget(subtitle);
  }
  subtitle->setObjectName(QStringLiteral("chart_layout_subtitle"));
  // The summary takes a second line in the narrow tools column rather than lose its end.
  subtitle->setWordWrap(true);
  line->addLayout(texts, 1);
  line->addSpacing(6);
  auto *load = new ChartIconButton(QStringLiteral("arrow.down.circle"), 28, 15, AppPalette::ocean,
                                   QStringLiteral("Load layout"), QStringLiteral("Load chart layout ") + name, row);
  // A layout replaces the chart's drawings, levels and studies.
  holdFromReturn(*load);
  // The handler holds its own copy of the layout, so a click loads what this row was built from
  // even if the store's list has changed since.
  QObject::connect(load, &QAbstractButton::clicked, &panel, [&panel, layout] { panel.load(layout); });
  line->addWidget(load);
  auto *erase = new ChartIconButton(QStringLiteral("trash"), 28, 15, AppPalette::mutedText, QStringLiteral("Delete layout"),
                                    QStringLiteral("Delete chart layout ") + name, row);
  holdFromReturn(*erase);
  QObject::connect(erase, &QAbstractButton::clicked, &panel, [&panel, id = layout.name] { panel.remove(id); });
  line->addWidget(erase);
  return row;
}

} // namespace

ChartLayoutsPanel::ChartLayoutsPanel(AppCoordinator &coordinator, ChartViewState &state, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), state_(state) {
  setObjectName(QStringLiteral("chart_layouts_panel"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(14);
  name_ = new PremiumTextField(QStringLiteral("Layout Name"), QStringLiteral("Pre-trade review"),
                               QString::fromStdString(state_.layoutNameDraft), std::nullopt, std::nullopt, this);
  name_->setObjectName(QStringLiteral("chart_layout_name_field"));
  // Each edit can make the name match a saved layout or stop matching one, so the hold on Save is
  // worked out again every time.
  connect(name_, &PremiumTextField::textChanged, this, [this](const QString &text) {
    state_.layoutNameDraft = text.toStdString();
    holdSaveOverSameName();
  });
  stack->addWidget(name_);
  saveButton_ = new PremiumButton(QStringLiteral("Save Layout"), PremiumGhostButtonStyle{}, this);
  saveButton_->setObjectName(QStringLiteral("chart_save_layout"));
  connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });
  submitOnReturn(*name_->lineEdit(), *saveButton_);
  stack->addWidget(saveButton_);

  // The heading and the rows share this holder, so hiding it when there are no layouts removes
  // both.
  list_ = new QWidget(this);
  list_->setObjectName(QStringLiteral("chart_saved_layouts"));
  auto *listStack = new QVBoxLayout(list_);
  listStack->setContentsMargins(0, 0, 0, 0);
  listStack->setSpacing(8);
  listStack->addWidget(makeLabel(QStringLiteral("Saved Layouts"), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, list_));
  rowStack_ = new QVBoxLayout();
  rowStack_->setContentsMargins(0, 0, 0, 0);
  rowStack_->setSpacing(8);
  listStack->addLayout(rowStack_);
  stack->addWidget(list_);
  refresh();
}

void ChartLayoutsPanel::refresh() {
  const QString draft = QString::fromStdString(state_.layoutNameDraft);
  // After typing, the field and the draft already agree, so the field is written only when the
  // draft was changed elsewhere.
  if (name_->text() != draft)
    name_->setText(draft);
  const std::vector<ChartLayout> &layouts = coordinator_.chartStore.savedChartLayouts();
  list_->setVisible(!layouts.empty());
  holdSaveOverSameName();
  // shown_ starts out empty, so built_ is what tells a first call from one whose list has not
  // changed.
  if (built_ && layouts == shown_)
    return;
  rebuildRows(layouts);
}

// Runs on typing and on refresh(), because either the draft or the saved list can change the
// answer. The draft " Review " matches a saved "Review", while "review" does not, as the
// comparison is exact.
void ChartLayoutsPanel::holdSaveOverSameName() {
  // The store keeps layouts by their trimmed name and a save replaces the one of the same name.
  const std::string name = trimmed(state_.layoutNameDraft);
  const std::vector<ChartLayout> &layouts = coordinator_.chartStore.savedChartLayouts();
  const bool replaces = std::any_of(layouts.begin(), layouts.end(), [&](const ChartLayout &saved) { return saved.name == name; });
  holdFromReturn(*saveButton_, replaces);
}

void ChartLayoutsPanel::rebuildRows(const std::vector<ChartLayout> &layouts) {
  built_ = true;
  shown_ = layouts;
  // A row may be the sender of the click that changed the list: let it finish first.
  for (QWidget *row : rows_) {
    // Deletion waits for the event loop, so the old row is hidden at once to keep it from showing
    // or taking space beside the new ones.
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  for (const ChartLayout &layout : layouts) {
    QWidget *row = layoutRowWidget(*this, layout, list_);
    rowStack_->addWidget(row);
    rows_.push_back(row);
  }
}

void ChartLayoutsPanel::save() {
  ChartStore &chart = coordinator_.chartStore;
  // A refused save leaves the draft and the field as they are, so the user can correct the name.
  if (!chart.saveCurrentLayout(state_.layoutNameDraft)) {
    coordinator_.showToast("Enter a layout name before saving", ToastType::warning);
    return;
  }
  // The draft is cleared before the persistence check because the layout is kept for the session
  // whether or not it was written. The state goes first and the field follows, so the two agree.
  state_.layoutNameDraft.clear();
  name_->setText(QString());
  if (chart.layoutPersistenceError) {
    coordinator_.showToast("Layout saved for this session only \u2014 could not be persisted: " + *chart.layoutPersistenceError,
                           ToastType::error);
    return;
  }
  coordinator_.showToast("Chart layout saved", ToastType::success);
}

void ChartLayoutsPanel::load(const ChartLayout &layout) {
  // The reference may point at a layout held by the store or by a row's handler, so the copy keeps
  // the name valid for the toast whatever applyLayout() does to the lists.
  const ChartLayout chosen = layout;
  coordinator_.chartStore.applyLayout(chosen);
  // Spawned after the layout is applied, so that the refresh works with the new settings. The
  // toast below does not wait for the task and says nothing about whether the data arrived.
  coordinator_.tasks().spawn(loadLayoutChart(coordinator_));
  coordinator_.showToast("Loaded " + chosen.name, ToastType::info, chosen.name);
}

void ChartLayoutsPanel::remove(const std::string &name) {
  ChartStore &chart = coordinator_.chartStore;
  // The caller may pass a name that lives inside the layout being deleted; the copy is still
  // needed for the toast afterwards.
  const std::string id = name;
  chart.deleteLayout(id);
  if (chart.layoutPersistenceError) {
    coordinator_.showToast("Deleted for this session only \u2014 could not be persisted: " + *chart.layoutPersistenceError,
                           ToastType::error);
    return;
  }
  coordinator_.showToast("Deleted layout " + id, ToastType::info, id);
}

} // namespace lv
