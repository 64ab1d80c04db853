// The "Local Model" panel: the chosen on-device model, the server's status, loading, and the machine's memory profile.
#include "app/settings/LocalModelPanelView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/llm/MLXBackend.hpp"
#include "core/research/NativeResearchService.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace lv {

namespace {

// Shown while the trimmed field text equals the default repository. redraw() puts kCustomModelNote
// in its place for other text, an empty field included.
const QString kDefaultModelNote = QStringLiteral(
    "Built with Llama. Default weights download: approximately 1.8 GB. Runs on the CPU. The app loads the pinned "
    "model revision directly through MLX; no Python runtime or local inference server is installed.");
const QString kCustomModelNote = QStringLiteral(
    "Custom models must include a full 40-character commit revision. Mutable branches are rejected so a saved "
    "research run cannot silently change models.");

// The default repository stands in only when the store yields no text for the key. The result goes
// to the field untrimmed, because redraw() and startLoad() trim it themselves.
std::string storedModelID(const UserDefaults &defaults) {
  return defaults.textValue(kNativeMLXModelIDDefaultsKey).value_or(kDefaultMLXModelRepository);
}

QLabel *captionNote(const QString &text, const QColor &colour, QWidget *parent) {
  QLabel *label = makeLabel(text, AppType::caption(), colour, parent);
  label->setWordWrap(true);
  return label;
}

// Only a web address is ever opened from here.
std::optional<QUrl> webAddress(const QString &text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
      url.host().isEmpty())
    return std::nullopt;
  return url;
}

// Reads the status on a background task and hands it to the panel. The work captures only the
// server, so the panel may be destroyed while the read runs; the coordinator is held by reference
// and must outlive the task.
Async<void> readServerStatus(AppCoordinator &coordinator, QPointer<LocalModelPanelView> panel) {
  const auto read = [&server = coordinator.nativeInferenceServer] { return server.status(); };
  InferenceServerStatus status = co_await coordinator.tasks().background(read);
  // Tested after the wait, not before it: the QPointer turns null when the panel is destroyed,
  // which can happen while this coroutine is suspended.
  if (panel)
    panel->showStatus(std::move(status));
}

// Loads the model, then reads the status, and reports both in one finishLoad() call. The
// identifier is taken by value because startLoad()'s own string is gone once that method returns,
// while this coroutine may still be waiting.
Async<void> loadServerModel(AppCoordinator &coordinator, QPointer<LocalModelPanelView> panel, std::string modelID) {
  std::optional<QString> failure;
  const auto load = [&server = coordinator.nativeInferenceServer, modelID](const CancelToken &cancel) {
    server.loadModel(modelID, &cancel);
  };
  // A failed load must still reach finishLoad(), which alone clears isLoading_; an exception
  // escaping here would leave the spinner running and the button disabled. The message is kept in
  // a local because a coroutine may not await inside a catch block.
  try {
    co_await coordinator.tasks().background(load);
  } catch (const std::exception &error) {
    failure = QString::fromStdString(error.what());
  }
  // Read after success and failure alike, so that the status line shows what the server reports
  // after the attempt and not what it reported before.
  const auto read = [&server = coordinator.nativeInferenceServer] { return server.status(); };
  InferenceServerStatus status = co_await coordinator.tasks().background(read);
  if (panel)
    panel->finishLoad(std::move(failure), std::move(status));
}

} // namespace

// Turns the profile into label and value pairs in display order. buildMemoryBlock() uses the same
// list for the visible row and for the spoken description, so the two cannot drift apart.
std::vector<MemoryProfileMetric> memoryProfileMetrics(const MLXRuntimeProfile &profile) {
  // The length is passed explicitly, so the conversion does not depend on a terminating zero. Only
  // the first letter is raised afterwards, and the emptiness test guards that access to tier[0].
  QString tier = QString::fromUtf8(tierRawValue(profile.tier).data(), static_cast<qsizetype>(tierRawValue(profile.tier).size()));
  if (!tier.isEmpty())
    tier[0] = tier[0].toUpper();
  // The divisor is 2 to the power of 30, so 17179869184 bytes divide to 16 and, with no decimals,
  // read "16 GB".
  return {
      {QStringLiteral("Memory"),
       QString::fromStdString(Fmt::decimal(static_cast<double>(profile.physicalMemoryBytes) / 1073741824.0, 0) + " GB")},
      {QStringLiteral("Profile"), tier},
      {QStringLiteral("Output cap"), QStringLiteral("%1 tokens").arg(profile.recommendedMaxOutputTokens)},
      {QStringLiteral("Concurrency"), QString::number(profile.recommendedConcurrentGenerations)},
  };
}

// Builds the widgets, connects the signals and then redraws once. redraw() dereferences nearly
// every widget pointer, so it must not run before they are all created. The server is not asked
// for its status here; showEvent() does that.
LocalModelPanelView::LocalModelPanelView(AppCoordinator &coordinator, const MLXRuntimeProfile &memoryProfile,
                                         const QString &licensePage, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), memoryProfile_(memoryProfile) {
  setObjectName(QStringLiteral("settings_local_model"));
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Local Model"), QStringLiteral("In-process MLX \u00B7 no Python or local server"), content));

  auto *statusRow = new QHBoxLayout;
  statusRow->setSpacing(10);
  statusRow->addWidget(new SymbolView(QStringLiteral("brain"), 16, AppPalette::ocean, SymbolWeight::regular, content));
  statusText_ = makeLabel(QStringLiteral("Checking model status"), systemFont(13, QFont::Normal), AppPalette::ice, content);
  statusText_->setObjectName(QStringLiteral("mlx_status"));
  statusRow->addWidget(statusText_);
  statusRow->addStretch(1);
  spinner_ = new QProgressBar(content);
  spinner_->setObjectName(QStringLiteral("mlx_loading"));
  // An empty range makes QProgressBar show a busy animation instead of a percentage, as the load
  // reports no progress to this panel.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(48, 6);
  statusRow->addWidget(spinner_);
  stack->addLayout(statusRow);

  // The stored text goes in through the constructor, before textChanged is connected, so opening
  // the panel does not write the setting back.
  modelField_ = new QLineEdit(QString::fromStdString(storedModelID(*coordinator_.dependencies().defaults)), content);
  modelField_->setObjectName(QStringLiteral("native_mlx_model_id"));
  modelField_->setPlaceholderText(QStringLiteral("Model ID or owner/repository@commit"));
  modelField_->setAccessibleName(QStringLiteral("Model ID"));
  stack->addWidget(modelField_);

  QVBoxLayout *notes = nullptr;
  defaultNotes_ = new QWidget(content);
  notes = new QVBoxLayout(defaultNotes_);
  notes->setContentsMargins(0, 0, 0, 0);
  notes->setSpacing(8);
  notes->addWidget(captionNote(kDefaultModelNote, AppPalette::mutedText, defaultNotes_));
  if (const auto url = webAddress(licensePage)) {
    license_ = new QPushButton(QStringLiteral("Llama 3.2 Community License"), defaultNotes_);
    license_->setObjectName(QStringLiteral("mlx_license_link"));
    license_->setFlat(true);
    license_->setCursor(Qt::PointingHandCursor);
    license_->setFont(AppType::caption());
    license_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; "
                                           "text-decoration: underline; text-align: left; }")
                                .arg(AppPalette::ocean.name()));
    // The handler captures its own copy of the address that passed webAddress(), so a click cannot
    // open anything that was not checked.
    connect(license_, &QPushButton::clicked, this, [address = *url] { QDesktopServices::openUrl(address); });
    notes->addWidget(license_, 0, Qt::AlignLeft);
  }
  // The block is created without a parent and gets defaultNotes_ as its parent through the layout.
  // It is therefore hidden together with the default notes when a custom model is entered.
  memoryBlock_ = buildMemoryBlock();
  notes->addWidget(memoryBlock_);
  stack->addWidget(defaultNotes_);
  customNote_ = captionNote(kCustomModelNote, AppPalette::mutedText, content);
  customNote_->setObjectName(QStringLiteral("mlx_custom_note"));
  stack->addWidget(customNote_);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  load_ = new PremiumButton(QStringLiteral("Load Model"), PremiumButtonStyle{AppPalette::ocean, AppPalette::ocean}, content);
  load_->setObjectName(QStringLiteral("load_mlx_model"));
  // Loading may fetch gigabytes: the field's Return leaves it to the button.
  holdFromReturn(*load_);
  // The button has no text, so the tooltip and the accessible name are what tell a user its
  // purpose.
  refresh_ = new PremiumButton(QString(), PremiumGhostButtonStyle{}, content);
  refresh_->setObjectName(QStringLiteral("refresh_mlx_status"));
  refresh_->setSymbol(QStringLiteral("arrow.clockwise"));
  refresh_->setToolTip(QStringLiteral("Refresh model status"));
  refresh_->setAccessibleName(QStringLiteral("Refresh model status"));
  buttons->addWidget(load_);
  buttons->addWidget(refresh_);
  buttons->addStretch(1);
  stack->addLayout(buttons);

  errorLine_ = new QWidget(content);
  errorLine_->setObjectName(QStringLiteral("mlx_error"));
  auto *errorRow = new QHBoxLayout(errorLine_);
  errorRow->setContentsMargins(0, 0, 0, 0);
  errorRow->setSpacing(6);
  errorRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, AppPalette::danger,
                                     SymbolWeight::regular, errorLine_));
  errorText_ = makeLabel(QString(), AppType::caption(), AppPalette::danger, errorLine_);
  errorText_->setWordWrap(true);
  errorRow->addWidget(errorText_, 1);
  stack->addWidget(errorLine_);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glassPanel(content));

  // textChanged also fires when code sets the text, so the setting, the notes and the Load button
  // follow the field however it changes.
  connect(modelField_, &QLineEdit::textChanged, this, [this](const QString &text) {
    coordinator_.dependencies().defaults->set(kNativeMLXModelIDDefaultsKey, text.toStdString());
    redraw();
  });
  connect(load_, &QAbstractButton::clicked, this, [this] { startLoad(); });
  // No handle is kept for a manual refresh, so it does not stop showEvent() from starting a read
  // of its own. Several reads may overlap, and the one delivered last decides what is shown.
  connect(refresh_, &QAbstractButton::clicked, this, [this] { startStatusRead(nullptr); });
  redraw();
}

// Cancels only the read kept by showEvent(). Loads and manual refreshes have no stored handle and
// rely on the QPointer test before they deliver.
LocalModelPanelView::~LocalModelPanelView() { shownStatusRead_.cancel(); }

QWidget *LocalModelPanelView::buildMemoryBlock() {
  auto *block = new QWidget;
  block->setObjectName(QStringLiteral("mlx_memory_profile"));
  auto *stack = new QVBoxLayout(block);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  // Collects the texts in the order they appear, giving a name such as "Memory: 16 GB. Profile:
  // Standard", followed by the remaining metrics, the tier note and the estimate.
  QStringList spoken;
  for (const MemoryProfileMetric &metric : memoryProfileMetrics(memoryProfile_)) {
    row->addWidget(new LabeledMetric(metric.label, metric.value, false, block));
    spoken << metric.label + QStringLiteral(": ") + metric.value;
  }
  row->addStretch(1);
  stack->addLayout(row);
  const bool unsupported = memoryProfile_.tier == MLXRuntimeProfile::Tier::unsupported;
  QLabel *tierNote = captionNote(QString::fromStdString(memoryProfile_.advisory()),
                                 unsupported ? AppPalette::danger : AppPalette::mutedText, block);
  tierNote->setObjectName(QStringLiteral("mlx_tier_note"));
  stack->addWidget(tierNote);
  QLabel *estimate = captionNote(QString::fromStdString(memoryProfile_.planningEstimate()), AppPalette::mutedText, block);
  stack->addWidget(estimate);
  spoken << tierNote->text() << estimate->text();
  // Read as one element.
  block->setAccessibleName(spoken.join(QStringLiteral(". ")));
  return block;
}

QString LocalModelPanelView::modelID() const { return modelField_->text(); }

void LocalModelPanelView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Only a show made by the program starts a read.
  if (event->spontaneous())
    return;
  // Coming back while the last appearance's read is still under way joins it.
  if (shownStatusRead_.isActive() && !shownStatusRead_.isCancelled())
    return;
  startStatusRead(&shownStatusRead_);
}

void LocalModelPanelView::startStatusRead(TaskHandle *keep) {
  TaskHandle handle = coordinator_.tasks().spawn(readServerStatus(coordinator_, QPointer<LocalModelPanelView>(this)));
  if (keep)
    *keep = handle;
}

// Checks the same conditions that redraw() uses to enable the button, so a second load cannot
// start while one is running, whatever calls this.
void LocalModelPanelView::startLoad() {
  const std::string trimmedID = trimmed(modelField_->text().toStdString());
  if (isLoading_ || trimmedID.empty())
    return;
  // Set before the task is spawned, so that finishLoad() is the later write to this flag. The old
  // error goes at the same time and is not shown beside the new attempt.
  isLoading_ = true;
  errorMessage_.reset();
  redraw();
  coordinator_.tasks().spawn(loadServerModel(coordinator_, QPointer<LocalModelPanelView>(this), trimmedID));
}

// Leaves isLoading_ and errorMessage_ alone: a refresh during a load does not stop the spinner,
// and one after a failure does not remove the error.
void LocalModelPanelView::showStatus(InferenceServerStatus status) {
  status_ = std::move(status);
  redraw();
}

// The failure is assigned even when it is empty, which is how a successful load clears an earlier
// message.
void LocalModelPanelView::finishLoad(std::optional<QString> failure, InferenceServerStatus status) {
  errorMessage_ = std::move(failure);
  status_ = std::move(status);
  isLoading_ = false;
  redraw();
}

// Derives the changing parts of the panel from status_, isLoading_, errorMessage_ and the field's
// text. It never sets the field, so the textChanged handler can call it without looping.
void LocalModelPanelView::redraw() {
  statusText_->setText(status_ ? QString::fromStdString(status_->summary()) : QStringLiteral("Checking model status"));
  spinner_->setVisible(isLoading_);
  const std::string trimmedID = trimmed(modelField_->text().toStdString());
  // The match is exact after trimming: spaces around the default repository still count as the
  // default, but the same repository with "@" and a commit added counts as custom.
  const bool isDefault = trimmedID == kDefaultMLXModelRepository;
  defaultNotes_->setVisible(isDefault);
  customNote_->setVisible(!isDefault);
  // A field holding only spaces trims to nothing, so the button is disabled while the custom note
  // is shown.
  load_->setEnabled(!isLoading_ && !trimmedID.empty());
  errorText_->setText(errorMessage_.value_or(QString()));
  errorLine_->setVisible(errorMessage_.has_value());
}

} // namespace lv
