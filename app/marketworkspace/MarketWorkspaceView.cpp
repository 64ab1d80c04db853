// The market workspace window: toolbar, pane grid, pane and link message handling, archive and file actions.
#include "app/marketworkspace/MarketWorkspaceView.hpp"

#include "app/core/DesktopSeams.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/ElidingComboBox.hpp"
#include "app/kit/FieldLimit.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/MenuArrowRoom.hpp"
#include "app/kit/ReturnPress.hpp"
#include "core/foundation/FailureText.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "core/workspace/MarketWorkspaceConfiguration.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace lv {

namespace {

// Holds one workspace record, config_, and keeps a grid of panes, the toolbar and linked windows
// in step with it. Panes read and write their records through callbacks into config_; their
// reports come back here, are filtered by the sync switches, spread to the sibling panes and
// published on the hub. Messages from the hub take the same route inward but are filtered by group
// and origin first. Archive and import work runs off the GUI thread and posts its result back,
// where it is dropped if the window is gone. Code that changes config_ must then notify or rebuild
// the panes and redraw the toolbar.
constexpr int kPaneSpacing = 8;
constexpr int kMinimumPaneHeight = 240;
// Tickers for panes added by the grid menu, indexed by the pane's position; positions past the end
// take the last entry.
const std::array<const char *, 6> kGridTickers = {"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "SPY"};

// The length is passed along because a string_view need not end in a null byte.
QString viewText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QPushButton *toolbarButton(const QString &title, const QString &name, QWidget *parent) {
  auto *button = new QPushButton(mnemonicSafe(title), parent);
  button->setObjectName(name);
  return button;
}

QCheckBox *toolbarSwitch(const QString &title, const QString &name, QWidget *parent) {
  auto *toggle = new QCheckBox(mnemonicSafe(title), parent);
  toggle->setObjectName(name);
  return toggle;
}

// Posts `call` to the GUI thread; it runs only if the view is still there.
void deliverTo(const QPointer<MarketWorkspaceView> &view, std::function<void(MarketWorkspaceView &)> call) {
  // The call is posted to the application object rather than the view, since the view may be
  // destroyed while a worker is posting. The pointer is tested on the GUI thread, where widgets
  // are deleted, so the view can't vanish between the test and the call.
  QMetaObject::invokeMethod(
      qApp,
      [view, call = std::move(call)] {
        if (view)
          call(*view);
      },
      Qt::QueuedConnection);
}

} // namespace

// The hub is held by reference and must outlive the window. The rows, message lines and grid have
// to exist before syncPanes and the render calls at the end, which use them without null checks.
// The window ID is fresh for each window and is not part of the saved record, so two windows
// showing the same workspace still tell their messages apart.
MarketWorkspaceView::MarketWorkspaceView(WorkspaceLinkHub &hub, MarketWorkspaceServices services, QWidget *parent)
    : QWidget(parent), hub_(hub), services_(std::move(services)), config_(MarketWorkspaceConfiguration::makeNew()),
      windowID_(uuidUpper()) {
  setObjectName(QStringLiteral("market_workspace"));
  setMinimumSize(1000, 650);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(16, 16, 16, 16);
  outer_->setSpacing(10);
  outer_->addWidget(buildFirstRow());
  outer_->addWidget(buildSecondRow());

  errorLine_ = new QLabel(this);
  errorLine_->setObjectName(QStringLiteral("workspace_error"));
  errorLine_->setTextFormat(Qt::PlainText);
  errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLine_->setWordWrap(true);
  errorLine_->setStyleSheet(QStringLiteral("color: #ff453a;"));
  errorLine_->setVisible(false);
  outer_->addWidget(errorLine_);
  // A save says it was made: the list beside it changes only when the name is new.
  savedLine_ = new QLabel(QStringLiteral("Workspace saved."), this);
  savedLine_->setObjectName(QStringLiteral("workspace_saved_note"));
  savedLine_->setStyleSheet(QStringLiteral("color: %1;").arg(AppPalette::success.name()));
  savedLine_->setVisible(false);
  outer_->addWidget(savedLine_);

  gridArea_ = new QScrollArea(this);
  gridArea_->setObjectName(QStringLiteral("workspace_grid_area"));
  gridArea_->setFrameShape(QFrame::NoFrame);
  gridArea_->setWidgetResizable(true);
  // The panes share the window's width (their controls wrap); only more rows than fit scroll.
  gridArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridHolder_ = new QWidget(gridArea_);
  gridLayout_ = new QGridLayout(gridHolder_);
  gridLayout_->setContentsMargins(0, 0, 0, 0);
  gridLayout_->setSpacing(kPaneSpacing);
  // Rows sit at the top with the heights layoutPanes gives them; spare room stays below the last
  // row instead of being spread between them.
  gridLayout_->setAlignment(Qt::AlignTop);
  gridArea_->setWidget(gridHolder_);
  // The viewport can change size while the window does not, for instance when the error line
  // appears above it, so its resizes are watched as well as the window's own.
  gridArea_->viewport()->installEventFilter(this);
  outer_->addWidget(gridArea_, 1);

  connect(&hub_, &WorkspaceLinkHub::messageChanged, this,
          [this](const WorkspaceLinkMessage &message) { linkMessage(message); });
  // The saved list is still empty here, so the picker starts with just its placeholder; the
  // archive is read on first showing.
  syncPanes();
  renderToolbar();
  renderSaved();
}

MarketWorkspaceView::~MarketWorkspaceView() = default;

QWidget *MarketWorkspaceView::buildFirstRow() {
  auto *holder = new QWidget(this);
  auto *row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  nameField_ = new QLineEdit(holder);
  nameField_->setObjectName(QStringLiteral("workspace_name"));
  nameField_->setPlaceholderText(QStringLiteral("Workspace name"));
  nameField_->setFixedWidth(180);
  // textEdited fires for typing but not for setText, so renderToolbar can fill the field without
  // this handler writing the text back.
  connect(nameField_, &QLineEdit::textEdited, this, [this](const QString &name) { config_.name = name.toStdString(); });
  row->addWidget(nameField_);

  gridMenu_ = new QToolButton(holder);
  gridMenu_->setObjectName(QStringLiteral("workspace_grid"));
  gridMenu_->setPopupMode(QToolButton::InstantPopup);
  auto *menu = new QMenu(gridMenu_);
  menu->setObjectName(QStringLiteral("workspace_grid_menu"));
  struct GridChoice {
    const char *title;
    int columns;
    int count;
  };
  for (const GridChoice &choice : {GridChoice{"1 \u00D7 1", 1, 1}, GridChoice{"2 \u00D7 2", 2, 4}, GridChoice{"3 \u00D7 2", 3, 6}}) {
    QAction *action = menu->addAction(QString::fromUtf8(choice.title));
    // The choice is captured by value because the list it comes from is gone once the loop ends.
    connect(action, &QAction::triggered, this, [this, choice] { grid(choice.columns, choice.count); });
  }
  gridMenu_->setMenu(menu);
  leaveRoomForMenuArrow(*gridMenu_);
  row->addWidget(gridMenu_);

  tickerSwitch_ = toolbarSwitch(QStringLiteral("Ticker"), QStringLiteral("workspace_sync_ticker"), holder);
  intervalSwitch_ = toolbarSwitch(QStringLiteral("Interval"), QStringLiteral("workspace_sync_interval"), holder);
  timeSwitch_ = toolbarSwitch(QStringLiteral("Time"), QStringLiteral("workspace_sync_time"), holder);
  crosshairSwitch_ = toolbarSwitch(QStringLiteral("Crosshair"), QStringLiteral("workspace_sync_crosshair"), holder);
  const std::pair<QCheckBox *, bool MarketWorkspaceConfiguration::*> switches[] = {
      {tickerSwitch_, &MarketWorkspaceConfiguration::syncTicker},
      {intervalSwitch_, &MarketWorkspaceConfiguration::syncInterval},
      {timeSwitch_, &MarketWorkspaceConfiguration::syncTime},
      {crosshairSwitch_, &MarketWorkspaceConfiguration::syncCrosshair}};
  for (const auto &[toggle, field] : switches) {
    // Each switch writes its own flag through a member pointer. Turning one on does not align the
    // panes at once; it takes effect with the next change a pane or a linked window reports.
    // toggled also fires for setChecked, which is why renderToolbar blocks signals.
    connect(toggle, &QCheckBox::toggled, this, [this, field](bool on) { config_.*field = on; });
    row->addWidget(toggle);
  }
  compactSwitch_ = toolbarSwitch(QStringLiteral("Compact"), QStringLiteral("workspace_compact"), holder);
  // Compact is a state of the window, not of the workspace record, so loading or saving leaves it
  // alone. It is kept in dense_ so that syncPanes can apply it to panes created later.
  connect(compactSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    dense_ = on;
    const int padding = on ? 8 : 16;
    outer_->setContentsMargins(padding, padding, padding, padding);
    for (MarketWorkspacePane *pane : panes_)
      pane->setDense(on);
  });
  row->addWidget(compactSwitch_);
  newWindowButton_ = toolbarButton(QStringLiteral("New window"), QStringLiteral("workspace_new_window"), holder);
  connect(newWindowButton_, &QPushButton::clicked, this, [this] {
    if (services_.openWindow)
      services_.openWindow();
  });
  row->addWidget(newWindowButton_);
  row->addStretch(1);
  return holder;
}

QWidget *MarketWorkspaceView::buildSecondRow() {
  auto *holder = new QWidget(this);
  auto *row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  savedPicker_ = new ElidingComboBox(holder);
  savedPicker_->setObjectName(QStringLiteral("workspace_saved"));
  savedPicker_->setAccessibleName(QStringLiteral("Saved"));
  savedPicker_->setFixedWidth(260);
  // The load button is created further down. That is harmless here because the picker has no
  // entries until renderSaved runs, and that method blocks its signals, so this handler first runs
  // on a user's choice.
  connect(savedPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    selected_ = index < 0 ? std::string() : savedPicker_->itemData(index).toString().toStdString();
    loadButton_->setEnabled(!selected_.empty());
  });
  row->addWidget(savedPicker_);
  loadButton_ = toolbarButton(QStringLiteral("Load"), QStringLiteral("workspace_load"), holder);
  // Loading replaces the panes the user arranged.
  holdFromReturn(*loadButton_);
  connect(loadButton_, &QPushButton::clicked, this, [this] { loadSelected(); });
  row->addWidget(loadButton_);
  saveButton_ = toolbarButton(QStringLiteral("Save"), QStringLiteral("workspace_save"), holder);
  connect(saveButton_, &QPushButton::clicked, this, [this] { persist(); });
  row->addWidget(saveButton_);
  duplicateButton_ = toolbarButton(QStringLiteral("Duplicate"), QStringLiteral("workspace_duplicate"), holder);
  connect(duplicateButton_, &QPushButton::clicked, this, [this] { duplicate(); });
  row->addWidget(duplicateButton_);
  exportButton_ = toolbarButton(QStringLiteral("Export"), QStringLiteral("workspace_export"), holder);
  connect(exportButton_, &QPushButton::clicked, this, [this] { exportWorkspace(); });
  row->addWidget(exportButton_);
  importButton_ = toolbarButton(QStringLiteral("Import"), QStringLiteral("workspace_import"), holder);
  connect(importButton_, &QPushButton::clicked, this, [this] { importWorkspace(); });
  row->addWidget(importButton_);
  linkField_ = new QLineEdit(holder);
  linkField_->setObjectName(QStringLiteral("workspace_link_group"));
  linkField_->setPlaceholderText(QStringLiteral("Window link group (optional)"));
  linkField_->setFixedWidth(220);
  limitGraphemes(*linkField_, kWorkspaceLinkGroupLimit);
  // An emptied field stores an empty group, not an absent one.
  connect(linkField_, &QLineEdit::textEdited, this, [this](const QString &text) { config_.linkGroup = text.toStdString(); });
  row->addWidget(linkField_);
  // Both entries name the workspace's configuration, which Save keeps.
  for (QLineEdit *entry : {nameField_, linkField_})
    submitOnReturn(*entry, *saveButton_);
  row->addStretch(1);
  return holder;
}

// The comparable form of the link group: trimming and upper-casing make " desk " and "Desk" both
// "DESK". The field and the record keep the text as typed. An absent group becomes an empty one,
// which linkMessage treats as not linked.
std::string MarketWorkspaceView::group() const { return upperCased(trimmed(config_.linkGroup.value_or(std::string()))); }

// Null clears the line. An error also hides the saved note so the two never contradict each other,
// while clearing an error does not bring the note back; persist shows it itself, after this call.
void MarketWorkspaceView::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  errorLine_->setVisible(error_.has_value());
  errorLine_->setText(error_ ? viewText(*error_) : QString());
  if (error_)
    savedLine_->setVisible(false);
}

// ---- the pane grid ----

void MarketWorkspaceView::syncPanes() {
  // Existing panes are reused and re-read their records; surplus ones are removed from the end.
  // That keeps the indexes captured by the remaining panes valid.
  while (panes_.size() > config_.panes.size()) {
    delete panes_.back();
    panes_.pop_back();
  }
  while (panes_.size() < config_.panes.size()) {
    const std::size_t index = panes_.size();
    // The binding looks the record up by index on every call. A reference into config_.panes would
    // dangle once the vector grows or the whole configuration is replaced.
    MarketPaneBinding binding{[this, index] { return config_.panes[index]; },
                              [this, index](MarketPaneConfiguration pane) { config_.panes[index] = std::move(pane); }};
    MarketPaneCallbacks callbacks;
    callbacks.onEvent = [this](const ChartSyncEvent &event) { paneEvent(event); };
    callbacks.onSymbol = [this](const std::string &ticker) { paneSymbol(ticker); };
    callbacks.onInterval = [this](const std::string &interval) { paneInterval(interval); };
    callbacks.onDrawingsChange = [this, index](const std::vector<ChartDrawing> &previous,
                                               const std::vector<ChartDrawing> &updated, PaneDrawingChange origin) {
      paneDrawings(index, previous, updated, origin);
    };
    auto *pane = new MarketWorkspacePane(std::move(binding), std::move(callbacks), services_, gridHolder_);
    pane->setDense(dense_);
    pane->installEventFilter(this);
    panes_.push_back(pane);
  }
  // A column count of zero or less is treated as one, which keeps the divisions below defined.
  const int columns = static_cast<int>(std::max<std::int64_t>(config_.columns, 1));
  for (MarketWorkspacePane *pane : panes_)
    gridLayout_->removeWidget(pane);
  // A grid layout keeps its column count after its widgets leave. Going from three columns to one,
  // columns 1 and 2 must drop to stretch 0 or they would go on claiming width.
  for (int column = 0; column < gridLayout_->columnCount(); ++column)
    gridLayout_->setColumnStretch(column, column < columns ? 1 : 0);
  // Panes fill row by row: with 3 columns, index 4 lands in row 1, column 1.
  for (std::size_t i = 0; i < panes_.size(); ++i)
    gridLayout_->addWidget(panes_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  // Columns that first came into being through addWidget were not covered by the loop above, so
  // the stretch is set once more.
  for (int column = 0; column < columns; ++column)
    gridLayout_->setColumnStretch(column, 1);
  // Records first, then the sync event, so a pane has its current ticker and interval before it is
  // given a position. New panes get the event the others already have.
  notifyPanes();
  for (MarketWorkspacePane *pane : panes_)
    pane->setEvent(event_);
  layoutPanes();
}

void MarketWorkspaceView::notifyPanes() {
  for (std::size_t i = 0; i < panes_.size(); ++i)
    panes_[i]->configurationChanged();
}

void MarketWorkspaceView::layoutPanes() {
  const int columns = static_cast<int>(std::max<std::int64_t>(config_.columns, 1));
  // Whole rows only: 4 panes in 2 columns with a 700 pixel viewport give (700 - 8) / 2 = 346 each.
  // At 408 pixels the share would be 200, so the minimum of 240 applies and the grid scrolls.
  const int rows = static_cast<int>(panes_.size()) / columns;
  const int available = gridArea_->viewport()->height();
  // Fewer panes than columns leaves no whole row: such panes take the minimum height.
  const int share = rows == 0 ? kMinimumPaneHeight : std::max((available - kPaneSpacing) / rows, kMinimumPaneHeight);
  // A pane never gets less than its controls, its open drawing tools and its chart's least height
  // need at its width: a row that needs more than its share grows and the grid scrolls, where a
  // fixed share would push the chart and the tools past the pane's bottom edge.
  const int width = (gridArea_->viewport()->width() - kPaneSpacing * (columns - 1)) / columns;
  // Each row takes the height of its neediest pane, so panes side by side stay equal while other
  // rows keep their own height.
  for (std::size_t first = 0; first < panes_.size(); first += static_cast<std::size_t>(columns)) {
    const std::size_t end = std::min(panes_.size(), first + static_cast<std::size_t>(columns));
    int height = share;
    for (std::size_t i = first; i < end; ++i)
      height = std::max(height, panes_[i]->leastHeight(width));
    for (std::size_t i = first; i < end; ++i)
      if (panes_[i]->minimumHeight() != height || panes_[i]->maximumHeight() != height)
        panes_[i]->setFixedHeight(height);
  }
}

void MarketWorkspaceView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutPanes();
}

bool MarketWorkspaceView::eventFilter(QObject *watched, QEvent *event) {
  if (watched == gridArea_->viewport() && event->type() == QEvent::Resize)
    layoutPanes();
  // A pane asks to be laid out again when what it shows changed (its drawing tools opened, a line
  // wrapped, an error appeared): its row's height follows before it lays itself out.
  if (event->type() == QEvent::LayoutRequest && qobject_cast<MarketWorkspacePane *>(watched))
    layoutPanes();
  // Events are observed, not consumed: the watched widget still receives them, after the heights
  // were set.
  return QWidget::eventFilter(watched, event);
}

// Shrinking drops the records at the end along with their drawings and settings. Growing keeps the
// existing ones and appends new ones: from 1 pane to 4, the additions take the tickers at
// positions 1 to 3, MSFT, NVDA and GOOGL.
void MarketWorkspaceView::grid(int columns, int count) {
  config_.columns = columns;
  const auto wanted = static_cast<std::size_t>(count);
  if (wanted < config_.panes.size()) {
    config_.panes.resize(wanted);
  } else {
    while (config_.panes.size() < wanted) {
      MarketPaneConfiguration pane = MarketPaneConfiguration::makeNew();
      pane.ticker = kGridTickers[std::min(config_.panes.size(), kGridTickers.size() - 1)];
      config_.panes.push_back(std::move(pane));
    }
  }
  syncPanes();
  renderToolbar();
}

// Used for both loading and importing, and expects a finished record. While replacing_ is set,
// pane reports are ignored; otherwise, with interval sync on, one pane's loaded interval would be
// copied over its siblings and sent to linked windows. The flag has to cover the whole of
// syncPanes, since the panes report from within it.
void MarketWorkspaceView::replaceConfiguration(MarketWorkspaceConfiguration workspace) {
  // The panes report what the new record changed in them; none of it is the user's doing.
  replacing_ = true;
  savedLine_->setVisible(false);
  config_ = std::move(workspace);
  // The old event refers to the panes and time range of the previous workspace, so the new panes
  // start without one.
  event_.reset();
  syncPanes();
  replacing_ = false;
  renderToolbar();
}

void MarketWorkspaceView::renderToolbar() {
  // Setting equal text would still move the cursor to the end, which would disturb someone typing.
  if (nameField_->text() != viewText(config_.name))
    nameField_->setText(viewText(config_.name));
  const std::int64_t columns = std::max<std::int64_t>(config_.columns, 1);
  // Rows are derived, not stored: 6 panes in 3 columns read "Grid 3 × 2".
  gridMenu_->setText(QStringLiteral("Grid %1 \u00D7 %2")
                         .arg(config_.columns)
                         .arg(static_cast<std::int64_t>(config_.panes.size()) / columns));
  const std::pair<QCheckBox *, bool> switches[] = {{tickerSwitch_, config_.syncTicker},
                                                   {intervalSwitch_, config_.syncInterval},
                                                   {timeSwitch_, config_.syncTime},
                                                   {crosshairSwitch_, config_.syncCrosshair}};
  for (const auto &[toggle, on] : switches) {
    // Without the blocker, setChecked would run the toggled handler and write the flag back into
    // the record being shown.
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
  }
  const QString link = viewText(config_.linkGroup.value_or(std::string()));
  if (linkField_->text() != link)
    linkField_->setText(link);
  loadButton_->setEnabled(!selected_.empty());
}

void MarketWorkspaceView::renderSaved() {
  // Clearing and refilling moves the current index. With signals on, the picker's handler would
  // overwrite selected_ before it is looked up below.
  const QSignalBlocker quiet(savedPicker_);
  savedPicker_->clear();
  savedPicker_->addItem(QStringLiteral("Choose workspace"), QString());
  for (const MarketWorkspaceConfiguration &workspace : saved_) {
    savedPicker_->addItem(viewText(workspace.name), viewText(workspace.id));
    savedPicker_->setItemData(savedPicker_->count() - 1, plainToolTip(viewText(workspace.name)), Qt::ToolTipRole);
  }
  const int index = savedPicker_->findData(viewText(selected_));
  // findData gives -1 when the chosen ID is not in the list; the placeholder at index 0 is shown
  // then.
  savedPicker_->setCurrentIndex(std::max(index, 0));
  loadButton_->setEnabled(!selected_.empty());
}

// ---- pane reports and link messages ----

void MarketWorkspaceView::setEveryPane(const std::function<void(MarketPaneConfiguration &)> &change) {
  // All records are changed before any pane is told, so whatever a pane reports in response finds
  // the records already in agreement.
  for (MarketPaneConfiguration &pane : config_.panes)
    change(pane);
  notifyPanes();
}

// Stamps the group and this window's ID, so callers fill in just the content. The ID lets
// linkMessage discard the window's own messages when the hub sends them back. A message with an
// empty group is ignored by receivers.
void MarketWorkspaceView::publish(WorkspaceLinkMessage message) {
  message.group = group();
  message.origin = windowID_;
  hub_.publish(message);
}

// A switch that is off blanks its part of the event, but the event itself still goes out and
// replaces the previous one. It is kept in event_ for panes created later.
void MarketWorkspaceView::paneEvent(const ChartSyncEvent &reported) {
  const std::optional<double> from = config_.syncTime ? reported.from : std::nullopt;
  const std::optional<double> to = config_.syncTime ? reported.to : std::nullopt;
  const std::optional<double> crosshair = config_.syncCrosshair ? reported.crosshair : std::nullopt;
  event_ = ChartSyncEvent::make(reported.source, from, to, crosshair);
  for (MarketWorkspacePane *pane : panes_)
    pane->setEvent(event_);
  WorkspaceLinkMessage message;
  // The source is prefixed with the window ID because two windows can show the same saved
  // workspace with equal pane IDs. Unprefixed, the matching pane in the other window would take
  // the event for its own and ignore it.
  message.chart = ChartSyncEvent::make(windowID_ + "/" + reported.source, from, to, crosshair);
  publish(std::move(message));
}

// Runs for a ticker the user submitted, so spreading it to the other panes brings no further calls
// here.
void MarketWorkspaceView::paneSymbol(const std::string &ticker) {
  if (replacing_ || !config_.syncTicker)
    return;
  setEveryPane([&](MarketPaneConfiguration &pane) { pane.ticker = ticker; });
  WorkspaceLinkMessage message;
  message.ticker = ticker;
  publish(std::move(message));
}

// Panes that receive the interval report it in turn, so this method is re-entered from within
// setEveryPane. That ends because a pane whose interval is already equal reports nothing.
void MarketWorkspaceView::paneInterval(const std::string &interval) {
  if (replacing_ || !config_.syncInterval)
    return;
  setEveryPane([&](MarketPaneConfiguration &pane) { pane.interval = interval; });
  WorkspaceLinkMessage message;
  message.interval = interval;
  publish(std::move(message));
}

void MarketWorkspaceView::paneDrawings(std::size_t index, const std::vector<ChartDrawing> &previous,
                                       const std::vector<ChartDrawing> &updated, PaneDrawingChange origin) {
  // Lists the window wrote itself are already in line; running the rules on them would read a
  // copy the rules removed as a deletion by the user.
  if (replacing_ || origin != PaneDrawingChange::user || index >= config_.panes.size())
    return;
  // The old and new lists let the record work out what the user added, changed or removed. The
  // panes then report the resulting lists as the window's changes, which the origin test above
  // stops from coming round again.
  config_.synchronizeDrawings(config_.panes[index].id, previous, updated);
  notifyPanes();
}

// Messages are dropped when this window has no group, when the group differs or when the window
// sent them itself. The receiver's own switches then apply on top of the sender's, so a value
// passes when both sides sync it.
void MarketWorkspaceView::linkMessage(const WorkspaceLinkMessage &message) {
  const std::string linked = group();
  if (linked.empty() || message.group != linked || message.origin == windowID_)
    return;
  if (config_.syncTicker && message.ticker)
    setEveryPane([&](MarketPaneConfiguration &pane) { pane.ticker = *message.ticker; });
  if (config_.syncInterval && message.interval)
    setEveryPane([&](MarketPaneConfiguration &pane) { pane.interval = *message.interval; });
  if (message.chart) {
    const ChartSyncEvent &chart = *message.chart;
    // The event is stored and shown but not published again, so it does not bounce between linked
    // windows.
    event_ = ChartSyncEvent::make(chart.source, config_.syncTime ? chart.from : std::nullopt,
                                  config_.syncTime ? chart.to : std::nullopt,
                                  config_.syncCrosshair ? chart.crosshair : std::nullopt);
    for (MarketWorkspacePane *pane : panes_)
      pane->setEvent(event_);
  }
}

// ---- archive and files ----

void MarketWorkspaceView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from the window system, such as restoring a minimised window. The
  // archive is read on the first real showing, and the panes are laid out again now that the
  // window is shown.
  if (event->spontaneous() || appeared_)
    return;
  appeared_ = true;
  reload();
  layoutPanes();
}

void MarketWorkspaceView::reload() {
  QPointer<MarketWorkspaceView> self(this);
  MarketWorkspaceArchive *archive = services_.archive;
  // The archive pointer is copied out because the job must not reach through the view, which may
  // be deleted while it runs. The archive itself has to outlive the job.
  runOffGuiThread(services_, [self, archive] {
    std::optional<std::vector<MarketWorkspaceConfiguration>> loaded;
    std::optional<std::string> failure;
    try {
      loaded = archive->load();
    } catch (...) {
      failure = failureText(std::current_exception());
    }
    deliverTo(self, [loaded = std::move(loaded), failure = std::move(failure)](MarketWorkspaceView &view) {
      // On failure the list already shown stays as it was. Otherwise loaded holds a value, since
      // the job sets one or the other.
      if (failure) {
        view.setError(failure);
        return;
      }
      view.saved_ = *loaded;
      view.renderSaved();
    });
  });
}

// Saves the record as it stands at this moment; edits made while the job runs are not part of it.
// The note is hidden first so that an earlier success is not mistaken for this one.
void MarketWorkspaceView::persist() {
  savedLine_->setVisible(false);
  QPointer<MarketWorkspaceView> self(this);
  MarketWorkspaceArchive *archive = services_.archive;
  // The job keeps its own copy: a save outliving the window touches nothing of it.
  runOffGuiThread(services_, [self, archive, workspace = config_] {
    std::optional<std::string> failure;
    std::optional<std::vector<MarketWorkspaceConfiguration>> loaded;
    std::optional<std::string> reloadFailure;
    try {
      archive->save(workspace);
    } catch (...) {
      failure = failureText(std::current_exception());
    }
    // The list is read back after a successful save, so the picker shows what the archive holds
    // rather than a guess made here. After a failed save the old list stays.
    if (!failure) {
      try {
        loaded = archive->load();
      } catch (...) {
        reloadFailure = failureText(std::current_exception());
      }
    }
    deliverTo(self, [failure = std::move(failure), loaded = std::move(loaded),
                     reloadFailure = std::move(reloadFailure)](MarketWorkspaceView &view) {
      if (failure) {
        view.setError(failure);
        return;
      }
      if (loaded) {
        view.saved_ = *loaded;
        view.renderSaved();
      }
      // A successful save clears the line once the list was read again, whatever that read gave.
      view.setError(std::nullopt);
      view.savedLine_->setVisible(true);
    });
  });
}

// Loads from the list in memory, not from disk. When nothing in it has the chosen ID, the current
// workspace stays untouched.
void MarketWorkspaceView::loadSelected() {
  const auto found = std::find_if(saved_.begin(), saved_.end(),
                                  [&](const MarketWorkspaceConfiguration &workspace) { return workspace.id == selected_; });
  if (found == saved_.end())
    return;
  replaceConfiguration(*found);
}

void MarketWorkspaceView::duplicate() {
  // The window itself becomes the copy: the ID and name change before persist takes its snapshot,
  // and later edits belong to the duplicate. "Desk" becomes "Desk copy", and a second duplicate
  // "Desk copy copy".
  config_.id = uuidUpper();
  config_.name += " copy";
  renderToolbar();
  persist();
}

void MarketWorkspaceView::exportWorkspace() {
  QPointer<MarketWorkspaceView> self(this);
  // Requires file dialogs to be present in the services. The record is read when the path arrives,
  // not when the button is pressed, so changes made while the dialog is open are exported too.
  services_.fileDialogs->openSaveFile(window(), QStringLiteral("workspace.json"), QStringLiteral("json"),
                                      [self](std::optional<QString> path) {
                                        if (!self || !path)
                                          return;
                                        try {
                                          // Validation comes before the write, so a record that
                                          // fails it leaves an existing file at that path as it
                                          // was.
                                          self->config_.validate();
                                          writeFileAtomically(path->toStdString(),
                                                              SelectionHash::data(encodeJson(self->config_)));
                                        } catch (...) {
                                          self->setError(failureText(std::current_exception()));
                                        }
                                      });
}

void MarketWorkspaceView::importWorkspace() {
  QPointer<MarketWorkspaceView> self(this);
  services_.fileDialogs->openExistingFile(window(), QStringLiteral("json"), [self](std::optional<QString> path) {
    if (!self || !path)
      return;
    self->readImportedWorkspace(path->toStdString());
  });
}

// Off the GUI thread, and only a regular file: a typed path may name a FIFO or a device, whose read
// would never end.
void MarketWorkspaceView::readImportedWorkspace(std::filesystem::path path) {
  QPointer<MarketWorkspaceView> self(this);
  runOffGuiThread(services_, [self, path = std::move(path)] {
    std::optional<MarketWorkspaceConfiguration> imported;
    std::optional<std::string> failure;
    try {
      std::error_code ignored;
      // The error_code form returns false instead of throwing, so a missing or unreachable path
      // ends in the same readable message as a directory.
      if (!std::filesystem::is_regular_file(path, ignored))
        throw FileError("Could not read " + path.filename().string() + ".", path);
      // Any size: a single workspace file has no import limit.
      imported = decodeImportOfAnySize(path, [](const std::string &bytes) { return decodeJsonText<MarketWorkspaceConfiguration>(bytes); });
      // Decoding and validation both finish before anything reaches the window, so a bad file
      // leaves the current workspace in place.
      imported->validate();
    } catch (...) {
      failure = failureText(std::current_exception());
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, imported = std::move(imported), failure = std::move(failure)]() mutable {
          // Mutable lets the captured record be moved into the window. It holds a value whenever
          // failure is empty, because each way out of the try block without a value sets failure.
          if (!self)
            return;
          if (failure) {
            self->setError(std::move(failure));
            return;
          }
          // The record is taken whole, including the ID from the file. It is not saved by the
          // import; that waits for Save.
          self->replaceConfiguration(std::move(*imported));
          self->setError(std::nullopt);
        },
        Qt::QueuedConnection);
  });
}

} // namespace lv
