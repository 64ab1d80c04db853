// The compact settings window: appearance and market access, the five provider keys, and about.
#include "app/settings/NativeSettingsView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/CommandLine.hpp"
#include "app/kit/AppAppearance.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/settings/SettingsPresentation.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace lv {

namespace {

// The title of each key field, in field order.
constexpr const char *kKeyFieldTitles[] = {"OpenAI API Key (sk-\u2026)", "Financial Datasets Key", "Whale Alert Key",
                                           "Infura Key", "FRED API Key"};

// The health indicator's circle.
class HealthDot final : public QWidget {
public:
  // The fixed square size is what makes the ellipse drawn in paintEvent() a circle.
  explicit HealthDot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }
  void setColor(const QColor &color) {
    color_ = color;
    update();
  }
  const QColor &color() const { return color_; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the painter's default pen would draw an outline around the dot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
  }

private:
  QColor color_;
};

QLabel *helpText(const QString &text, QWidget *parent) {
  QLabel *label = makeLabel(text, systemFont(12, QFont::Normal), AppPalette::mutedText, parent);
  label->setWordWrap(true);
  return label;
}

QIcon settingsTabIcon(const char *symbol) {
  return QIcon(symbolPixmap(QString::fromLatin1(symbol), 16, AppPalette::ice, SymbolWeight::regular, 2.0));
}

// Returns the page and hands its layout back through the pointer, so the caller can fill it. The
// page has no parent yet; scrolledPage() gives it to a scroll area, which takes ownership.
QWidget *tabPage(QVBoxLayout **layout) {
  auto *page = new QWidget;
  auto *stack = new QVBoxLayout(page);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(14);
  *layout = stack;
  return page;
}

// The chosen segment wears the accent, so it reads as chosen and not merely as pressed.
void markChosen(QAbstractButton *option, bool chosen) {
  if (!chosen) {
    // A default palette drops the colours set below, and the button takes its inherited ones
    // again.
    option->setPalette(QPalette());
    return;
  }
  QPalette palette = option->palette();
  // Both groups are set so that the choice keeps its accent when the window loses focus. The
  // disabled colours stay as they were.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Button, AppPalette::accent);
    palette.setColor(group, QPalette::ButtonText, Qt::white);
  }
  option->setPalette(palette);
}

// A segmented choice of two: checkable buttons of which exactly one is shown as chosen.
QWidget *segmented(const QString &name, const QString &title, const QString &first, const QString &second,
                   std::array<QAbstractButton *, 2> &options, QWidget *parent) {
  // No segment is checked on creation. The first refresh() checks the one that matches the stored
  // setting.
  auto *holder = new QWidget(parent);
  holder->setObjectName(name);
  holder->setAccessibleName(title);
  auto *row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto *group = new QButtonGroup(holder);
  // Checking one button unchecks the other, and both emit toggled, so a single change recolours
  // the old and the new choice.
  group->setExclusive(true);
  int index = 0;
  for (const QString &label : {first, second}) {
    auto *option = new QPushButton(label, holder);
    option->setCheckable(true);
    // Uses toggled and not clicked because refresh() selects segments with setChecked(), which
    // emits no click but must still move the accent.
    QObject::connect(option, &QAbstractButton::toggled, option, [option](bool on) { markChosen(option, on); });
    group->addButton(option);
    row->addWidget(option);
    // The first label lands at index 0 and the second at index 1. densityOption() and
    // themeOption() depend on this order.
    options[static_cast<std::size_t>(index++)] = option;
  }
  row->addStretch(1);
  return holder;
}

// A tab's page in a vertical scroll area: at the window's smallest size a page can be taller than the
// room under the tabs, and its wrapped lines would be squeezed.
QScrollArea *scrolledPage(QWidget *page) {
  auto *area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  // The page follows the width of the viewport, so its wrapped texts break anew when the window is
  // resized. Without it the page would keep its own size, and with the horizontal bar off its
  // right side could be out of reach.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(page);
  return area;
}

} // namespace

// Builds the three tabs before connecting to the coordinator, because refresh() uses widgets from
// the General and API Keys pages. After that, each change the coordinator announces redraws the
// window from the stores.
NativeSettingsView::NativeSettingsView(AppCoordinator &coordinator, SettingsStore &settingsStore, AppBuildInfo build,
                                       QWidget *parent)
    : QTabWidget(parent), coordinator_(coordinator), settingsStore_(settingsStore),
      defaults_(*coordinator.dependencies().defaults) {
  setObjectName(QStringLiteral("native_settings"));
  setMinimumSize(520, 360);
  addTab(scrolledPage(buildGeneral()), settingsTabIcon("gear"), QStringLiteral("General"));
  addTab(scrolledPage(buildKeys()), settingsTabIcon("key.fill"), QStringLiteral("API Keys"));
  addTab(scrolledPage(buildAbout(build)), settingsTabIcon("info.circle"), QStringLiteral("About"));
  connect(&coordinator_, &ObservableStore::changed, this, [this] { refresh(); });
  refresh();
}

QWidget *NativeSettingsView::buildGeneral() {
  QVBoxLayout *stack = nullptr;
  QWidget *page = tabPage(&stack);

  auto *appearance = new QGroupBox(QStringLiteral("Appearance"), page);
  auto *appearanceForm = new QFormLayout(appearance);
  QWidget *density = segmented(QStringLiteral("native_settings_density"), QStringLiteral("Interface density"),
                               QStringLiteral("Compact"), QStringLiteral("Comfortable"), densityOptions_, appearance);
  appearanceForm->addRow(QStringLiteral("Interface density"), density);
  appearanceForm->addRow(helpText(QStringLiteral("Compact tightens panel padding for power users on smaller screens. "
                                                 "Comfortable is the default."),
                                  appearance));
  QWidget *theme = segmented(QStringLiteral("native_settings_theme"), QStringLiteral("Theme"), QStringLiteral("Glass"),
                             QStringLiteral("Flat (preview)"), themeOptions_, appearance);
  appearanceForm->addRow(QStringLiteral("Theme"), theme);
  appearanceForm->addRow(helpText(QStringLiteral("Glass is the default, with a gradient hero and glass panels. Flat is a "
                                                 "preview with a solid background, hairline dividers and typography "
                                                 "first. The theme applies to the macro screens only for now."),
                                  appearance));
  stack->addWidget(appearance);

  auto *market = new QGroupBox(QStringLiteral("Market Access"), page);
  auto *marketForm = new QVBoxLayout(market);
  auto *row = new QHBoxLayout;
  auto *check = new QPushButton(QStringLiteral("Check Access"), market);
  check->setObjectName(QStringLiteral("native_settings_check_access"));
  checkAccess_ = check;
  row->addWidget(check);
  row->addSpacing(12);
  auto *indicator = new QHBoxLayout;
  indicator->setSpacing(6);
  healthDot_ = new HealthDot(market);
  healthDot_->setObjectName(QStringLiteral("native_settings_health_dot"));
  healthLabel_ = makeLabel(QString(), systemFont(13, QFont::Normal), AppPalette::mutedText, market);
  healthLabel_->setObjectName(QStringLiteral("native_settings_health"));
  indicator->addWidget(healthDot_, 0, Qt::AlignVCenter);
  indicator->addWidget(healthLabel_, 0, Qt::AlignVCenter);
  row->addLayout(indicator);
  row->addStretch(1);
  marketForm->addLayout(row);
  marketForm->addWidget(helpText(QStringLiteral("Market data is fetched directly by the app. Provider failures are shown here."), market));
  stack->addWidget(market);
  stack->addStretch(1);

  // Connected to clicked, which setChecked() does not emit, so refresh() can select a segment
  // without writing the setting again. The value is stored first, and refresh() then reads it back
  // to choose the segment.
  for (const AppDensity option : {AppDensity::compact, AppDensity::comfortable})
    connect(densityOption(option), &QAbstractButton::clicked, this, [this, option] {
      defaults_.set(kDensityDefaultsKey, std::string(toRaw(option)));
      refresh();
    });
  for (const AppTheme option : {AppTheme::glass, AppTheme::flat})
    connect(themeOption(option), &QAbstractButton::clicked, this, [this, option] {
      defaults_.set(kThemeDefaultsKey, std::string(toRaw(option)));
      refresh();
    });
  // The returned result is dropped here. The outcome is shown when refresh() reads healthStatus()
  // from the settings store.
  connect(check, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(ignoringResult(coordinator_.refreshHealthStatus())); });
  return page;
}

// Ties each field to one key in the settings store, in both directions: typing updates the store's
// secrets, and refresh() copies the secrets back into the fields. Typing alone does not save; that
// takes the button or Return.
QWidget *NativeSettingsView::buildKeys() {
  QVBoxLayout *stack = nullptr;
  QWidget *page = tabPage(&stack);
  auto *keys = new QGroupBox(QStringLiteral("Provider Keys"), page);
  auto *form = new QFormLayout(keys);
  // One index selects the field, its title and its entry in kProviderKeyAccounts. A provider
  // added, removed or moved in one of them must change in the others too, or a key would be
  // entered under the wrong title.
  for (std::size_t index = 0; index < keyFields_.size(); ++index) {
    // The OpenAI title contains an ellipsis character outside ASCII, so the text has to be decoded
    // as UTF-8.
    const QString title = QString::fromUtf8(kKeyFieldTitles[index]);
    auto *field = new QLineEdit(keys);
    field->setEchoMode(QLineEdit::Password);
    // Asks input methods to treat the text as hidden and sensitive and not to predict or
    // capitalise it; a key with a changed letter case would be a different key.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    field->setAccessibleName(title);
    if (index == 0)
      field->setObjectName(QStringLiteral("native_settings_openai_key"));
    form->addRow(title, field);
    keyFields_[index] = field;
    // A pointer to the member of KeychainSecrets that this field edits. Each handler captures its
    // own copy, so it does not depend on the loop's index after the loop has ended.
    const auto member = kProviderKeyAccounts[index].field;
    connect(field, &QLineEdit::textChanged, this, [this, member](const QString &text) {
      const std::string key = text.toStdString();
      // Stops the round trip. When refresh() puts a stored key into the field, textChanged fires
      // with text the store already holds, and modifying the secrets again would announce another
      // change and another refresh.
      if (settingsStore_.secrets().*member != key)
        settingsStore_.secrets.modify([&](KeychainSecrets &secrets) { secrets.*member = key; });
    });
    // Return saves the keys the user typed; a save that removes a stored key takes the button.
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (!saveRemovesAStoredKey(settingsStore_))
        saveKeys();
    });
  }
  stack->addWidget(keys);
  stack->addWidget(helpText(QStringLiteral("Keys are stored in the Keychain on this device."), page));

  auto *row = new QHBoxLayout;
  save_ = new QPushButton(QStringLiteral("Save to Keychain"), page);
  save_->setObjectName(QStringLiteral("native_settings_save_keys"));
  save_->setDefault(true);
  row->addWidget(save_, 0, Qt::AlignTop);
  unlock_ = new QPushButton(QStringLiteral("Unlock Keyring"), page);
  unlock_->setObjectName(QStringLiteral("native_settings_unlock_keyring"));
  // Hidden until refresh() finds that the store offers an unlock.
  unlock_->setVisible(false);
  row->addWidget(unlock_, 0, Qt::AlignTop);
  row->addSpacing(12);
  row->addWidget(new SymbolView(QStringLiteral("lock.shield.fill"), 14, AppPalette::mutedText, SymbolWeight::regular, page),
                 0, Qt::AlignTop);
  // The status is a sentence: it wraps in the room beside the buttons, set to the right as the
  // space before it would put it.
  keychainStatus_ = makeLabel(QString(), systemFont(12, QFont::Normal), AppPalette::mutedText, page);
  keychainStatus_->setObjectName(QStringLiteral("native_settings_keychain_status"));
  keychainStatus_->setWordWrap(true);
  keychainStatus_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // The stretch gives the label the width left in the row, which is the room its text wraps in.
  row->addWidget(keychainStatus_, 1);
  stack->addLayout(row);
  stack->addStretch(1);
  connect(save_, &QAbstractButton::clicked, this, [this] { saveKeys(); });
  connect(unlock_, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(ignoringResult(coordinator_.unlockKeyring())); });
  return page;
}

// Fills the version and build labels once from the given build information, with a dash for a
// missing value. refresh() does not touch this page.
QWidget *NativeSettingsView::buildAbout(const AppBuildInfo &build) {
  QVBoxLayout *stack = nullptr;
  QWidget *page = tabPage(&stack);
  auto *product = new QGroupBox(QStringLiteral("Lumbrevault"), page);
  auto *form = new QFormLayout(product);
  // The same words as --version and the package: the release with the build it carries.
  version_ = makeLabel(build.version ? versionAndBuild(build.version, build.build) : QStringLiteral("\u2014"),
                       systemFont(13, QFont::Normal), AppPalette::ice, product);
  version_->setObjectName(QStringLiteral("native_settings_version"));
  build_ = makeLabel(build.build.value_or(QStringLiteral("\u2014")), systemFont(13, QFont::Normal), AppPalette::ice, product);
  build_->setObjectName(QStringLiteral("native_settings_build"));
  form->addRow(QStringLiteral("Version"), version_);
  form->addRow(QStringLiteral("Build"), build_);
  stack->addWidget(product);

  auto *disclaimer = new QGroupBox(QStringLiteral("Disclaimer"), page);
  auto *disclaimerStack = new QVBoxLayout(disclaimer);
  disclaimerStack->addWidget(helpText(
      QStringLiteral("%1 is a research tool. Market commentary and generated recommendations may be inaccurate. Verify "
                     "any action against authoritative sources. You are responsible for your own investment decisions.")
          .arg(QStringLiteral("Lumbrevault")),
      disclaimer));
  stack->addWidget(disclaimer);

  auto *links = new QGroupBox(QStringLiteral("Links"), page);
  auto *linksStack = new QVBoxLayout(links);
  // The program handles no such scheme: the link is shown and never followed.
  if (QUrl(QStringLiteral("quillmerek://settings"), QUrl::StrictMode).isValid()) {
    auto *link = new QPushButton(QStringLiteral("Open Full Settings"), links);
    link->setFlat(true);
    // Disabled, and no click handler is connected to it either. The button further down is the one
    // that leads to the full settings.
    link->setEnabled(false);
    fullSettingsLink_ = link;
    linksStack->addWidget(link, 0, Qt::AlignLeft);
  } else {
    linksStack->addWidget(helpText(QStringLiteral("Open Full Settings"), links));
  }
  // Set only in the branch that made a button; the plain text fallback has no link to name.
  if (fullSettingsLink_)
    fullSettingsLink_->setObjectName(QStringLiteral("native_settings_full_settings_link"));
  auto *inApp = new QPushButton(QStringLiteral("Open Full Settings in App"), links);
  inApp->setObjectName(QStringLiteral("native_settings_open_in_app"));
  openInApp_ = inApp;
  linksStack->addWidget(inApp, 0, Qt::AlignLeft);
  stack->addWidget(links);
  stack->addStretch(1);
  // Only changes the sidebar selection held by the coordinator. This handler neither closes this
  // window nor raises another.
  connect(inApp, &QAbstractButton::clicked, this, [this] { coordinator_.selectedSidebar.set(SidebarItem::settings); });
  return page;
}

// Maps compact to index 0 and any other value to index 1, matching the label order "Compact",
// "Comfortable" given to segmented().
QAbstractButton *NativeSettingsView::densityOption(AppDensity density) const {
  return densityOptions_[density == AppDensity::compact ? 0 : 1];
}

// Glass is index 0 and any other theme index 1, so a third theme would select the "Flat (preview)"
// segment until this mapping and the options array grow.
QAbstractButton *NativeSettingsView::themeOption(AppTheme theme) const {
  return themeOptions_[theme == AppTheme::glass ? 0 : 1];
}

// Shared by the button and the Return key. No keys are passed along, because the textChanged
// handlers have already put each edit into the settings store.
void NativeSettingsView::saveKeys() { coordinator_.tasks().spawn(ignoringResult(coordinator_.saveAPIKey())); }

void NativeSettingsView::showEvent(QShowEvent *event) {
  QTabWidget::showEvent(event);
  // Shows that come from the window system, such as restoring a minimised window, skip both the
  // refresh and the keyring check.
  if (event->spontaneous())
    return;
  // Density and theme are read from the defaults, so this also picks up a value that was stored
  // elsewhere while the window was hidden.
  refresh();
  // The desktop may have locked the keyring since the keys were read; the answer comes as a change.
  settingsStore_.recheckKeyringLock();
}

// Copies the stored state into the widgets and writes nothing back, so it can run after any
// change, including one caused by typing in this window.
void NativeSettingsView::refresh() {
  densityOption(storedAppDensity(defaults_))->setChecked(true);
  themeOption(storedAppTheme(defaults_))->setChecked(true);
  const TintedText health = healthIndicator(settingsStore_.healthStatus().severity);
  healthLabel_->setText(health.text);
  // The cast is valid because buildGeneral() assigns a HealthDot to this pointer; another widget
  // type there would break this line and healthColor().
  static_cast<HealthDot *>(healthDot_)->setColor(health.tint);
  const KeychainSecrets &secrets = settingsStore_.secrets();
  for (std::size_t index = 0; index < keyFields_.size(); ++index) {
    const QString text = QString::fromStdString(secrets.*kProviderKeyAccounts[index].field);
    // An edit to a key can lead back here while the user is still typing. setText() moves the
    // cursor to the end and clears the undo history, so without this test a letter typed in the
    // middle of a key would throw the cursor to its end.
    if (keyFields_[index]->text() != text)
      keyFields_[index]->setText(text);
  }
  keychainStatus_->setText(QString::fromStdString(settingsStore_.keychainStatus().message));
  // Worked out again on each refresh because it depends on the current edits: emptying the field
  // of a stored key makes the next save a removal, and typing the key again ends that.
  holdFromReturn(*save_, saveRemovesAStoredKey(settingsStore_));
  unlock_->setVisible(offersKeyringUnlock(settingsStore_));
}

QColor NativeSettingsView::healthColor() const { return static_cast<const HealthDot *>(healthDot_)->color(); }

} // namespace lv
