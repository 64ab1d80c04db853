// The key step: the OpenAI key field, its save to the Keychain and what the save left.
#include "app/onboarding/OnboardingView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/AsyncActionButton.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/onboarding/OnboardingSteps.hpp"
#include "core/settings/KeychainSecrets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace lv {

namespace {

// Takes the typed key from the field to the Keychain and shows how that went. Typing updates
// apiKeyDraft_; saveKey() puts the draft in the store's secrets, marks the save as running and
// spawns a task, which awaits the coordinator and hands the result to finishKeySave(). These paths
// all go through refreshKeyState(), which derives the button, the stored mark and the error line
// from the draft, isSavingKey_, keySaveError_ and what the Keychain is known to hold.
constexpr const char *kKeySaveFailed = "Could not save key. Try again from Settings.";

} // namespace

// The view can be gone by the time the awaited save returns, so it is held by a QPointer and
// checked after the wait. The coordinator is held by reference and has to outlive the task.
Async<void> OnboardingTasks::saveKey(AppCoordinator &coordinator, QPointer<OnboardingView> view) {
  const bool saved = co_await coordinator.saveAPIKey();
  if (view)
    view->finishKeySave(saved);
}

void OnboardingView::buildKeyStep(QVBoxLayout *layout) {
  QWidget *parent = layout->parentWidget();
  layout->setSpacing(10);
  keyField_ = new QLineEdit(parent);
  keyField_->setObjectName("onboarding_api_key_field");
  keyField_->setAccessibleName("OpenAI API Key");
  keyField_->setEchoMode(QLineEdit::Password);
  keyField_->setPlaceholderText(QString::fromUtf8("sk-…"));
  keyField_->setMaximumWidth(360);
  // Filled before textChanged is connected, so the draft is not written back and refreshKeyState()
  // waits until the widgets below exist.
  keyField_->setText(QString::fromStdString(apiKeyDraft_));
  connect(keyField_, &QLineEdit::textChanged, this, [this](const QString &text) {
    apiKeyDraft_ = text.toStdString();
    refreshKeyState();
  });
  layout->addWidget(keyField_);

  auto *row = new QHBoxLayout();
  row->setSpacing(10);
  saveKey_ = new AsyncActionButton("Save Key", onboardingPrimaryStyle(), isSavingKey_, systemKitTimer(), parent);
  saveKey_->setObjectName("onboarding_save_key");
  connect(saveKey_, &QAbstractButton::clicked, this, [this] { saveKey(); });
  submitOnReturn(*keyField_, *saveKey_);
  row->addWidget(saveKey_);
  storedLocally_ = makeLabel("Stored locally", systemFont(12, QFont::Normal), AppPalette::ember, parent);
  storedLocally_->setObjectName("onboarding_key_stored");
  storedLocallySymbol_ = new SymbolView("lock.shield.fill", 12, AppPalette::ember, SymbolWeight::regular, parent);
  row->addWidget(storedLocallySymbol_);
  row->addWidget(storedLocally_);
  row->addStretch(1);
  layout->addLayout(row);

  keyError_ = makeLabel({}, systemFont(12, QFont::Normal), AppPalette::danger, parent);
  keyError_->setObjectName("onboarding_key_error");
  layout->addWidget(keyError_);
  layout->addWidget(makeLabel("You can also skip this and add a key later from Settings.", systemFont(11, QFont::Normal),
                              withOpacity(AppPalette::mutedText, 0.85), parent));
  refreshKeyState();
}

void OnboardingView::refreshKeyState() {
  if (!saveKey_)
    return;
  // Only what the Keychain is known to hold counts as saved: the typed key stays in the store's
  // secrets even when its save failed.
  const std::optional<std::string> kept = coordinator_.settingsStore.keychainValue(&KeychainSecrets::openAIKey);
  const bool keptInKeychain = kept && !kept->empty();
  saveKey_->setLoading(isSavingKey_);
  // With "abc" kept and "abc" typed the button reads "Saved to Keychain"; one more letter turns it
  // back to "Save Key", while the stored mark stays, as it depends on the kept key alone.
  saveKey_->setText(keptInKeychain && *kept == apiKeyDraft_ ? "Saved to Keychain" : "Save Key");
  saveKey_->setEnabled(!apiKeyDraft_.empty() && !isSavingKey_);
  storedLocally_->setVisible(keptInKeychain);
  storedLocallySymbol_->setVisible(keptInKeychain);
  keyError_->setText(QString::fromStdString(keySaveError_.value_or("")));
  keyError_->setVisible(keySaveError_.has_value());
}

void OnboardingView::saveKey() {
  if (apiKeyDraft_.empty() || isSavingKey_)
    return;
  keySaveError_.reset();
  // Raised before the task starts, so a second click or Return is turned away until
  // finishKeySave() lowers it.
  isSavingKey_ = true;
  // saveAPIKey() takes no key as an argument, so the draft has to be in the secrets before the
  // task is spawned.
  coordinator_.settingsStore.secrets.modify([this](KeychainSecrets &secrets) { secrets.openAIKey = apiKeyDraft_; });
  refreshKeyState();
  coordinator_.tasks().spawn(OnboardingTasks::saveKey(coordinator_, QPointer<OnboardingView>(this)));
}

void OnboardingView::finishKeySave(bool saved) {
  isSavingKey_ = false;
  if (!saved)
    keySaveError_ = kKeySaveFailed;
  refreshKeyState();
}

} // namespace lv
