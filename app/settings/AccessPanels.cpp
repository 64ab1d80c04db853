// The market access panel and the security panel of the settings screen.
#include "app/settings/AccessPanels.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/settings/SettingsPresentation.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace lv {

namespace {

// The panel's content on the glass surface, filling the panel.
void placeOnGlass(QWidget &panel, QWidget *content) {
  // Adding the glass to the layout makes it a child of the panel, so the panel owns everything
  // placed on it.
  auto *outer = new QVBoxLayout(&panel);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glassPanel(content));
}

// Waits for the save and lowers the flag only if it succeeded; after a failure the keys still
// count as unsaved. The flag may be destroyed during the wait, hence the QPointer. The coordinator
// is held by plain reference and must outlive the task.
Async<void> saveKeysThenClearFlag(AppCoordinator &coordinator, QPointer<UnsavedKeysFlag> unsavedKeys) {
  const bool saved = co_await coordinator.saveAPIKey();
  if (saved && unsavedKeys)
    unsavedKeys->set(false);
}

// Keeps the field's text in step with the store without moving the caret while the user types.
void showKeyText(PremiumSecureField &field, const std::string &key) {
  const QString text = QString::fromStdString(key);
  if (field.text() != text)
    field.setText(text);
}

} // namespace

// Setting the value it already has emits nothing, so listeners such as SecurityPanel refresh on
// real changes only.
void UnsavedKeysFlag::set(bool value) {
  if (value_ == value)
    return;
  // Stored before the signal, because listeners read value() while handling it.
  value_ = value;
  emit changed();
}

// Lays out the panel, connects its two buttons and fills in the current state. It does not
// subscribe to the stores, so whoever owns it must call refresh after the health status or the
// selected run changes.
MarketAccessPanel::MarketAccessPanel(AppCoordinator &coordinator, RunDiagnosticsExport exportDiagnostics, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), exportDiagnostics_(std::move(exportDiagnostics)) {
  setObjectName(QStringLiteral("settings_backend"));
  QVBoxLayout *stack = nullptr;
  QWidget *content = stackWidget(14, &stack);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Market Access"), QStringLiteral("Direct connections"), content));
  stack->addWidget(makeLabel(QStringLiteral("Chart data is fetched directly from the market provider."),
                             systemFont(12, QFont::Normal), AppPalette::mutedText, content));
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  checkAccess_ = new PremiumButton(QStringLiteral("Check Access"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, content);
  checkAccess_->setObjectName(QStringLiteral("refresh_health"));
  row->addWidget(checkAccess_);
  row->addStretch(1);
  stack->addLayout(row);
  // The slot starts out empty. refresh puts the status banner into it and accessBanner reads it
  // back.
  accessSlot_ = new WidgetSlot(content);
  stack->addWidget(accessSlot_);
  stack->addWidget(new PremiumStatusBanner(
      QStringLiteral("Data Path"),
      QStringLiteral("Yahoo Finance chart API directly from Lumbrevault. Provider failures remain visible in the chart."),
      AppPalette::success, content));
  export_ = new PremiumButton(QStringLiteral("Export Last Run Diagnostics"), PremiumGhostButtonStyle{}, content);
  export_->setObjectName(QStringLiteral("settings_export_run_diagnostics"));
  // Two conditions govern this button: it is enabled if an export callback was handed in, and
  // refresh shows it only while a run is selected.
  export_->setEnabled(static_cast<bool>(exportDiagnostics_));
  stack->addWidget(export_, 0, Qt::AlignLeft);
  placeOnGlass(*this, content);

  // Every press probes again: two quick presses run two probes and the later answer stays.
  connect(checkAccess_, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(ignoringResult(coordinator_.refreshHealthStatus())); });
  connect(export_, &QAbstractButton::clicked, this, [this] {
    // The run is looked up at the moment of the press, so the export concerns the run selected
    // then and not the one from the last refresh. With no run left, the press does nothing.
    const auto &run = coordinator_.researchStore.selectedRunDetail();
    if (run && exportDiagnostics_)
      exportDiagnostics_(run->runID);
  });
  refresh();
}

// Gives null when the slot's current widget is not a status banner.
PremiumStatusBanner *MarketAccessPanel::accessBanner() const {
  return qobject_cast<PremiumStatusBanner *>(accessSlot_->current());
}

// Shows the latest health message and decides whether there is a run to export. It only reads the
// stores; the probe itself starts from the button.
void MarketAccessPanel::refresh() {
  showBanner(*accessSlot_, QStringLiteral("Access Status"),
             QString::fromStdString(coordinator_.settingsStore.healthStatus().message), AppPalette::ocean);
  export_->setVisible(coordinator_.researchStore.selectedRunDetail().has_value());
}

// Builds the two key fields and the action row, fills them from the coordinator's drafts and only
// then connects them. The panel keeps a reference to the flag, which must therefore outlive it.
SecurityPanel::SecurityPanel(AppCoordinator &coordinator, UnsavedKeysFlag &unsavedKeys, const SettingsAddresses &addresses,
                             QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), unsavedKeys_(unsavedKeys) {
  setObjectName(QStringLiteral("settings_security"));
  QVBoxLayout *stack = nullptr;
  QWidget *content = stackWidget(14, &stack);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Security"), QStringLiteral("Credential storage"), content));
  openAI_ = new PremiumSecureField(QStringLiteral("OpenAI API Key"), QStringLiteral("Stored securely in Keychain"), {},
                                   QStringLiteral("key.horizontal"), QStringLiteral("Saved locally in the Keychain."), content);
  fred_ = new PremiumSecureField(
      QStringLiteral("FRED API Key"), QStringLiteral("Optional \u2014 free at ") + addresses.fredSite, {},
      QStringLiteral("chart.line.flattrend.xyaxis"),
      QStringLiteral("Federal Reserve Economic Data \u2014 enables Macro views for Fed Funds, CPI, M2, and unemployment. "
                     "Free API key from ") +
          addresses.fredSite + QStringLiteral("."),
      content);
  openAI_->setObjectName(QStringLiteral("settings_openai_key"));
  fred_->setObjectName(QStringLiteral("settings_fred_key"));
  stack->addWidget(openAI_);
  stack->addWidget(fred_);
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  save_ = new PremiumButton(QStringLiteral("Save API Keys"), PremiumButtonStyle{AppPalette::success, AppPalette::ocean}, content);
  save_->setObjectName(QStringLiteral("save_api_keys"));
  tagSlot_ = new WidgetSlot(content);
  unlock_ = new PremiumButton(QStringLiteral("Unlock Keyring"), PremiumGhostButtonStyle{}, content);
  unlock_->setObjectName(QStringLiteral("unlock_keyring"));
  // Hidden at first; refresh decides from the settings store whether unlocking is on offer.
  unlock_->setVisible(false);
  row->addWidget(save_);
  row->addWidget(tagSlot_);
  row->addWidget(unlock_);
  row->addStretch(1);
  stack->addLayout(row);
  placeOnGlass(*this, content);

  // Runs before the connections below, so filling in the stored drafts is not taken for an edit.
  refresh();
  // Text that already equals the draft is dropped, as happens when refresh has just copied the
  // draft into the field. Without the comparison the draft would be written back needlessly. The
  // other key field follows the same pattern.
  connect(openAI_, &PremiumTextField::textChanged, this, [this](const QString &text) {
    if (text.toStdString() != coordinator_.openAIKeyDraft())
      coordinator_.setOpenAIKeyDraft(text.toStdString());
  });
  connect(fred_, &PremiumTextField::textChanged, this, [this](const QString &text) {
    if (text.toStdString() != coordinator_.fredApiKeyDraft())
      coordinator_.setFredApiKeyDraft(text.toStdString());
  });
  // The save runs as a task of the coordinator, not of this panel, so it can go on after the panel
  // has closed.
  connect(save_, &QAbstractButton::clicked, this, [this] {
    coordinator_.tasks().spawn(saveKeysThenClearFlag(coordinator_, QPointer<UnsavedKeysFlag>(&unsavedKeys_)));
  });
  // Return saves the keys the user typed; a save that removes a stored key takes the button.
  for (PremiumSecureField *key : {openAI_, fred_})
    submitOnReturn(*key->lineEdit(), *save_);
  connect(unlock_, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(ignoringResult(coordinator_.unlockKeyring())); });
  // The flag is the only thing the panel watches by itself. After changes to the drafts or the
  // settings store, its owner has to call refresh.
  connect(&unsavedKeys_, &UnsavedKeysFlag::changed, this, [this] { refresh(); });
}

// Gives null when the slot's current widget is not a tag.
InsightTag *SecurityPanel::keyStateTag() const { return qobject_cast<InsightTag *>(tagSlot_->current()); }

// Brings the fields, hint, tag and buttons in line with the coordinator. It can run while the user
// types, as field texts that already match are left alone.
void SecurityPanel::refresh() {
  showKeyText(*openAI_, coordinator_.openAIKeyDraft());
  // The field may have no hint label, so that is checked first. The text is set only when it
  // differs, which spares a needless layout pass.
  if (QLabel *hint = openAI_->field()->hintLabel(); hint && hint->text() != openAIKeyHint(coordinator_.settingsStore))
    hint->setText(openAIKeyHint(coordinator_.settingsStore));
  showKeyText(*fred_, coordinator_.fredApiKeyDraft());
  // The lv:: is needed: inside the class the plain name would find the member keyStateTag, which
  // takes no arguments, and not the free function that works out the tag.
  showTag(*tagSlot_, lv::keyStateTag(unsavedKeys_.value(), coordinator_.settingsStore),
          QStringLiteral("settings_key_state"));
  unlock_->setVisible(offersKeyringUnlock(coordinator_.settingsStore));
  // Decided anew on every refresh, since whether a save would remove a stored key changes with the
  // settings. While it would, Return in a key field does not press the button.
  holdFromReturn(*save_, saveRemovesAStoredKey(coordinator_.settingsStore));
}

} // namespace lv
