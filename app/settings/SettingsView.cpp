// The settings screen of the main window: header, feedback, and every settings panel in one scrolling column.
#include "app/settings/SettingsView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/SettingsPillButton.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/settings/LocalModelPanelView.hpp"
#include "app/settings/RealtimeStreamingPanel.hpp"
#include "app/settings/RoutingPanel.hpp"
#include "app/strategy/StrategyEditorScreen.hpp"
#include "app/strategy/StrategyEditorSection.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Builds the settings screen and keeps it in step with the stores. Redraws go through refresh_,
// which a change of the coordinator or a showing schedules, while key edits are noticed directly
// on the settings store's signal. A pill only sets the scroll target; refresh() follows it once
// the view is visible and then clears it. The strategy drafts are seeded when the view is shown
// and afterwards follow the current strategy only while the user has not edited them. The
// unsaved-keys flag is shared with the security panel.
constexpr int kSettingsScrollMs = 350;

QString pillTitle(SettingsSection section) {
  // A new section needs a case here, or its pill and the pill's accessible name lack a title.
  switch (section) {
  case SettingsSection::backend:
    return QStringLiteral("Market Access");
  case SettingsSection::security:
    return QStringLiteral("Security");
  case SettingsSection::realtime:
    return QStringLiteral("Realtime");
  case SettingsSection::routing:
    return QStringLiteral("Routing");
  case SettingsSection::localModel:
    return QStringLiteral("Local Model");
  case SettingsSection::strategy:
    return QStringLiteral("Strategy");
  }
  return {};
}

// The column's content, with the contour texture behind it at the top-trailing corner.
class SettingsColumn final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square is as large as the column allows, up to 720. A column 900 wide and 2000 high
    // gives a side of 720 starting at x = 180; one 500 wide gives 500 starting at 0.
    const int side = std::min({width(), height(), 720});
    const QRectF frame(width() - side, 0, side, side);
    // Holds the picture to the square, whatever its own proportions.
    painter.setClipRect(frame);
    paintIllustration(painter, QStringLiteral("texture-contour"), frame, IllustrationScaling::fill, 0.9);
  }
};

QScrollArea *quietScroll(QWidget *content, Qt::Orientation orientation, QWidget *parent) {
  auto *area = new QScrollArea(parent);
  // The scroll area takes ownership of the content, which is why callers may create it without a
  // parent.
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The policy only hides the bar. It still holds the position, and scrollTo() moves the column
  // through it.
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Clear without a style sheet, which would restyle every widget of the column: the kit's style
  // already leaves a scroll area's viewport and page unfilled.
  if (orientation == Qt::Horizontal)
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return area;
}

// What the Keychain is known to hold, account by account (empty where it was never read).
std::array<std::optional<std::string>, std::size(kProviderKeyAccounts)> storedKeys(const SettingsStore &settings) {
  std::array<std::optional<std::string>, std::size(kProviderKeyAccounts)> stored;
  // Kept in the order of kProviderKeyAccounts, so two results can be compared as whole arrays. A
  // missing value and an empty one count as different.
  for (std::size_t index = 0; index < stored.size(); ++index)
    stored[index] = settings.keychainValue(kProviderKeyAccounts[index].field);
  return stored;
}

} // namespace

// The seen keys start from the store's present state, so noticeKeyChange() reacts only to what
// changes later. strategyActions_ is made before the body runs, because the strategy section is
// given a reference to it.
SettingsView::SettingsView(AppCoordinator &viewModel, SettingsViewOptions options, QWidget *parent)
    : QWidget(parent), viewModel_(viewModel), options_(std::move(options)),
      strategyActions_(std::make_unique<CoordinatorStrategyEditorActions>(viewModel)),
      seenSecrets_(viewModel.settingsStore.secrets()), seenStored_(storedKeys(viewModel.settingsStore)), refresh_(*this, [this] { refresh(); }) {
  setObjectName(QStringLiteral("settings_view"));
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // The pills stand outside the scroll area, so they stay in place while the column moves.
  root->addWidget(buildPills());

  auto *content = new SettingsColumn;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(18);
  stack->addWidget(buildHeader(content));
  stack->addWidget(buildFeedback(content));
  backend_ = new MarketAccessPanel(viewModel_, options_.exportRunDiagnostics, content);
  security_ = new SecurityPanel(viewModel_, unsavedKeys_, options_.addresses, content);
  realtime_ = new RealtimeStreamingPanel(viewModel_, viewModel_.chartStore, content);
  routing_ = new RoutingPanel(viewModel_, content);
  localModel_ = new LocalModelPanelView(viewModel_, options_.memoryProfile, options_.addresses.modelLicensePage, content);
  // The strategy panel carries the section's id; its transfer panel sits under it and closes the column.
  strategy_ = new StrategyEditorSection(*strategyActions_, content);
  strategy_->setObjectName(QStringLiteral("settings_strategy"));
  // Each section in allSettingsSections() needs an entry here: the loop below and
  // followScrollTarget() use at(), which throws on a missing one. The order on the screen comes
  // from allSettingsSections(), not from this map.
  panels_ = {{SettingsSection::backend, backend_},   {SettingsSection::security, security_},
             {SettingsSection::realtime, realtime_}, {SettingsSection::routing, routing_},
             {SettingsSection::localModel, localModel_}, {SettingsSection::strategy, strategy_}};
  for (SettingsSection section : allSettingsSections())
    stack->addWidget(panels_.at(section));
  stack->addStretch(1);
  scroll_ = quietScroll(content, Qt::Vertical, this);
  scroll_->setObjectName(QStringLiteral("settings_column"));
  root->addWidget(scroll_, 1);

  // One animation serves all scrolls, so scrollTo() can stop a running one before it starts the
  // next.
  scrollMotion_ = new QVariantAnimation(this);
  scrollMotion_->setEasingCurve(QEasingCurve::InOutCubic);
  scrollMotion_->setDuration(kSettingsScrollMs);
  connect(scrollMotion_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant &value) { scroll_->verticalScrollBar()->setValue(value.toInt()); });

  strategy_->setState(strategyEditorState(viewModel_.researchStore));
  connect(&viewModel_, &ObservableStore::changed, this, [this] { refresh_.schedule(); });
  // Watched as they are written, so no edit is missed between two redraws.
  connect(&viewModel_.settingsStore, &ObservableStore::changed, this, [this] { noticeKeyChange(); });
  // The view is not shown yet, so this fills in the values but leaves a waiting scroll target for
  // a redraw after the showing.
  refresh();
}

// Members are destroyed before QWidget deletes its children, so without this the section would
// outlive strategyActions_. Deleting it here also takes it off its parent, so it is not deleted
// twice.
SettingsView::~SettingsView() {
  // The section calls the actions; it goes first.
  delete strategy_;
}

QWidget *SettingsView::buildPills() {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(24, 8, 24, 8);
  layout->setSpacing(8);
  // Together with the stretch after the loop this centres the pills when there is room to spare.
  layout->addStretch(1);
  for (SettingsSection section : allSettingsSections()) {
    auto *pill = new SettingsPillButton(pillTitle(section), row);
    pill->setObjectName(QStringLiteral("settings_pill_") + QString::fromUtf8(toRaw(section).data()));
    pill->setAccessibleName(QStringLiteral("Jump to %1 settings").arg(pillTitle(section)));
    // The press only records the target; followScrollTarget() does the scrolling, as it does for a
    // target set by other code.
    connect(pill, &QAbstractButton::clicked, this, [this, section] { viewModel_.settingsScrollTarget.set(section); });
    layout->addWidget(pill);
    pills_[section] = pill;
  }
  layout->addStretch(1);
  QScrollArea *area = quietScroll(row, Qt::Horizontal, this);
  area->setObjectName(QStringLiteral("settings_pills"));
  // Measured once the pills are in the row; an empty row would give little more than its margins
  // of 8 above and 8 below.
  area->setFixedHeight(row->sizeHint().height());
  return area;
}

QWidget *SettingsView::buildHeader(QWidget *parent) {
  QVBoxLayout *stack = nullptr;
  QWidget *content = stackWidget(16, &stack);
  auto *first = new QHBoxLayout;
  first->addWidget(new StageSectionTitle(QStringLiteral("Settings"), QStringLiteral("Access, security, and strategy controls"), content), 1);
  tagSlot_ = new WidgetSlot(content);
  first->addWidget(tagSlot_, 0, Qt::AlignTop);
  stack->addLayout(first);
  auto *second = new QHBoxLayout;
  second->setSpacing(12);
  for (const QString &label : {QStringLiteral("Strategies"), QStringLiteral("Templates"), QStringLiteral("Engine")}) {
    auto *metric = new LabeledMetric(label, QString(), false, content);
    // The label is also the key that refresh() looks up with at(), so a label changed here must be
    // changed there too, or at() throws.
    metrics_[label] = metric;
    second->addWidget(metric);
  }
  second->addStretch(1);
  stack->addLayout(second);
  unreadableSettings_ = makeLabel(QString(), AppType::caption(), AppPalette::ember, content);
  unreadableSettings_->setObjectName(QStringLiteral("settings_unreadable_files"));
  unreadableSettings_->setWordWrap(true);
  // The paths are for the user to find and copy.
  unreadableSettings_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Hidden until refresh() finds lines to show, so an empty label takes no room in the header.
  unreadableSettings_->hide();
  stack->addWidget(unreadableSettings_);
  SurfacePanel *hero = heroSurface(content, QStringLiteral("hero-settings"));
  hero->setParent(parent);
  hero->setObjectName(QStringLiteral("settings_header"));
  return hero;
}

QWidget *SettingsView::buildFeedback(QWidget *parent) {
  QVBoxLayout *stack = nullptr;
  QWidget *content = stackWidget(10, &stack, parent);
  content->setObjectName(QStringLiteral("settings_feedback"));
  stack->addWidget(new StageSectionTitle(QStringLiteral("Feedback"), QStringLiteral("Tell us what broke, confused you, or was missing"), content));
  QLabel *notice = makeLabel(QStringLiteral("Review the report before sending it. No keys, portfolio, research content, "
                                            "screenshots, or logs are included automatically."),
                             AppType::caption(), AppPalette::mutedText, content);
  notice->setWordWrap(true);
  stack->addWidget(notice);
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  email_ = new PremiumButton(QStringLiteral("Email support"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, content);
  email_->setObjectName(QStringLiteral("email_beta_feedback"));
  auto *copy = new QPushButton(QStringLiteral("Copy feedback template"), content);
  copy->setObjectName(QStringLiteral("copy_beta_feedback"));
  copyTemplate_ = copy;
  row->addWidget(email_);
  row->addWidget(copy);
  row->addStretch(1);
  stack->addLayout(row);
  QLabel *address = makeLabel(options_.addresses.supportEmail, monospacedFont(11, QFont::Medium), AppPalette::mutedText, content);
  address->setObjectName(QStringLiteral("support_email_address"));
  // Without a working mail app the user can still select and copy the address here.
  address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  stack->addWidget(address);
  connect(email_, &QAbstractButton::clicked, this, [this] { openFeedbackEmail(); });
  connect(copy, &QAbstractButton::clicked, this, [this] { copyFeedbackTemplate(); });
  return content;
}

LabeledMetric *SettingsView::metric(const QString &label) const {
  // An unknown label gives null here, where at() would throw.
  const auto found = metrics_.find(label);
  return found == metrics_.end() ? nullptr : found->second;
}

// The "lv::" is needed: inside the class the plain name finds this method, which takes no
// arguments.
QString SettingsView::feedbackTemplate() const { return lv::feedbackTemplate(options_.build, options_.operatingSystem); }

void SettingsView::openFeedbackEmail() {
  const QString address = options_.addresses.supportEmail;
  const QUrl url = feedbackMailUrl(address, feedbackTemplate());
  // Tested before the desktop is asked, so an empty URL does not reach openUrl() and the user gets
  // the message that fits.
  if (!url.isValid()) {
    viewModel_.showToast("Unable to prepare the support email. Copy the template instead.", ToastType::error);
    return;
  }
  // Success means only that the link was handed on, not that a message was sent, so it brings no
  // toast.
  if (!QDesktopServices::openUrl(url))
    viewModel_.showToast("No mail app accepted the message. Copy the template and send it to " + address.toStdString() + ".",
                         ToastType::error);
}

void SettingsView::copyFeedbackTemplate() {
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(feedbackTemplate());
  viewModel_.showToast("Feedback template copied. Review it before sharing.", ToastType::info);
}

// Compares the stored keys and then the typed ones with what was last seen. Typing "abc" where
// nothing is stored changes only the typed keys and sets the flag. Once "abc" is saved, the stored
// keys change, nothing is unsaved and the flag is cleared.
void SettingsView::noticeKeyChange() {
  const SettingsStore &settings = viewModel_.settingsStore;
  // This block does not return, because one change can bring both new stored and new typed keys.
  if (const auto stored = storedKeys(settings); stored != seenStored_) {
    seenStored_ = stored;
    // Keys saved elsewhere that match what is typed here leave nothing unsaved.
    if (!settings.hasUnsavedSecrets())
      unsavedKeys_.set(false);
  }
  const KeychainSecrets &secrets = settings.secrets();
  // A change that left the typed keys alone ends here, so it cannot mark them as edited.
  if (secrets == seenSecrets_)
    return;
  seenSecrets_ = secrets;
  // A key read from the Keychain is no edit; one that now differs from it is.
  if (settings.hasUnsavedSecrets())
    unsavedKeys_.set(true);
}

void SettingsView::refresh() {
  const ResearchStore &research = viewModel_.researchStore;
  showTag(*tagSlot_, lv::validationTag(research), QStringLiteral("settings_validation_tag"));
  metrics_.at(QStringLiteral("Strategies"))->setValue(QString::number(research.strategies().size()));
  metrics_.at(QStringLiteral("Templates"))->setValue(QString::number(research.strategyTemplates.size()));
  metrics_.at(QStringLiteral("Engine"))->setValue(engineMetricValue(viewModel_.settingsStore.healthStatus()));
  QStringList unreadable;
  for (const std::string &line : viewModel_.settingsStore.unreadableSettingsFiles())
    unreadable << QString::fromStdString(line);
  const QString unreadableText = unreadable.join(QLatin1Char('\n'));
  if (unreadableSettings_->text() != unreadableText)
    unreadableSettings_->setText(unreadableText);
  unreadableSettings_->setVisible(!unreadable.isEmpty());
  // The realtime panel is not called here, because it follows the chart store by itself.
  backend_->refresh();
  security_->refresh();
  routing_->refresh();
  strategy_->setState(strategyEditorState(research));
  followStrategyDrafts();
  // A hidden view keeps its target. The showing schedules a redraw, which then scrolls with the
  // panels laid out.
  if (isVisible())
    followScrollTarget();
}

void SettingsView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous showings come from the window system, as when a minimised window is restored.
  // Seeding then would throw away what the user has typed.
  if (event->spontaneous())
    return;
  // Any other showing starts the drafts afresh and replaces text left from the last visit.
  seedStrategyDrafts();
  // The desktop may have locked the keyring since the keys were read; the answer comes as a change.
  viewModel_.settingsStore.recheckKeyringLock();
  // After this turn's layout, so the panels stand where they will be scrolled to.
  refresh_.schedule();
}

void SettingsView::seedStrategyDrafts() {
  const std::optional<StrategyPreset> current = viewModel_.researchStore.currentStrategy();
  // The seeds are remembered beside the fields, so followStrategyDrafts() can tell by comparing
  // them whether the user has typed.
  seededName_ = current ? QString::fromStdString(current->name) : QStringLiteral("Custom Overlay");
  seededDescription_ = current ? QString::fromStdString(current->description)
                               : QStringLiteral("Desktop-authored weighting overlay.");
  strategy_->nameField()->setText(seededName_);
  strategy_->descriptionField()->setText(seededDescription_);
  // Both read from their start, as a new field would.
  strategy_->nameField()->lineEdit()->setCursorPosition(0);
  strategy_->descriptionField()->lineEdit()->setCursorPosition(0);
}

void SettingsView::followStrategyDrafts() {
  // Before the first showing nothing was seeded (a preset's name is never blank).
  if (seededName_.isEmpty())
    return;
  // An edit in either field protects both. Seeded with "Growth" and changed to "Growth 2", the
  // name stays, and so does the description, when another strategy becomes current.
  if (strategy_->nameField()->text() != seededName_ || strategy_->descriptionField()->text() != seededDescription_)
    return;
  const std::optional<StrategyPreset> current = viewModel_.researchStore.currentStrategy();
  const QString name = current ? QString::fromStdString(current->name) : QStringLiteral("Custom Overlay");
  const QString description =
      current ? QString::fromStdString(current->description) : QStringLiteral("Desktop-authored weighting overlay.");
  // Seeding also moves both cursors to the start, so a redraw with the same strategy must not do
  // it again.
  if (name != seededName_ || description != seededDescription_)
    seedStrategyDrafts();
}

void SettingsView::followScrollTarget() {
  const std::optional<SettingsSection> target = viewModel_.settingsScrollTarget();
  // Clearing the target below is itself a change; a redraw that follows from it ends here.
  if (!target)
    return;
  scrollTo(panels_.at(*target));
  // Cleared after every scroll, so the same pill works again when pressed twice.
  viewModel_.settingsScrollTarget.set(std::nullopt);
}

void SettingsView::scrollTo(QWidget *target) {
  // Brings the layout up to date first, since the panel's position is read from it just below.
  if (QLayout *layout = scroll_->widget()->layout())
    layout->activate();
  QScrollBar *bar = scroll_->verticalScrollBar();
  // Measured within the column and not the window, so the result does not depend on how far it is
  // scrolled now.
  const int top = target->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  // With a bar range of 0 to 1200, a panel at 1500 gives 1200: a panel near the end may not reach
  // the top of the view.
  const int destination = std::clamp(top, bar->minimum(), bar->maximum());
  // A running scroll must stop first, or its next step would pull the bar away from the value set
  // below.
  scrollMotion_->stop();
  // With reduced motion the bar jumps to its place. No animation runs afterwards, so
  // scrollDestination() reads the bar itself.
  if (reduceMotion() || bar->value() == destination) {
    bar->setValue(destination);
    return;
  }
  // Starts from where the bar stands now, so a pill pressed during a scroll carries on from there
  // without a jump.
  scrollMotion_->setStartValue(bar->value());
  scrollMotion_->setEndValue(destination);
  scrollMotion_->start();
}

int SettingsView::scrollDestination() const {
  // During a scroll the bar is still on its way: going from 0 to 600 and now at 200, the answer is
  // 600.
  if (scrollMotion_->state() == QAbstractAnimation::Running)
    return scrollMotion_->endValue().toInt();
  return scroll_->verticalScrollBar()->value();
}

} // namespace lv
