// The settings window: pickers over the appearance defaults, the health indicator, the keys and the about tab.
#include "SettingsTestRig.hpp"

#include "app/core/SecretServiceStore.hpp"
#include "app/kit/AppAppearance.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/settings/NativeSettingsView.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace lv {
namespace {

using testing::SettingsRig;
using testing::StoredKeys;
using testing::press;

// Builds the window on the rig's coordinator, shows it and drains the queue, so checks that follow
// see a loaded window. Callers declare the rig first, which means the view is destroyed before the
// coordinator it works on.
std::unique_ptr<NativeSettingsView> settingsWindow(SettingsRig &rig, AppBuildInfo build = {}) {
  auto view = std::make_unique<NativeSettingsView>(rig.app(), rig.app().settingsStore, std::move(build));
  view->show();
  rig.settle();
  return view;
}

// A stored text counts only when it matches a raw value exactly: "Compact", " compact" and an
// empty text show comfortable, just as an absent one does. The presses then write "compact" or
// "comfortable" over whatever was there. Each case gets its own rig, because those writes would
// otherwise leak into the next one.
TEST(SettingsWindow, PickersReadTheStoredTextsExactlyAndWriteRawValues) {
  struct Case {
    const char *description;
    std::optional<std::string> stored;
    AppDensity shownDensity;
    AppTheme shownTheme;
  };
  const Case cases[] = {
      {"neither default set", std::nullopt, AppDensity::comfortable, AppTheme::glass},
      {"the exact raw values", std::string("compact"), AppDensity::compact, AppTheme::glass},
      {"a capital letter", std::string("Compact"), AppDensity::comfortable, AppTheme::glass},
      {"a surrounding blank", std::string(" compact"), AppDensity::comfortable, AppTheme::glass},
      {"empty", std::string(""), AppDensity::comfortable, AppTheme::glass},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    SettingsRig rig;
    // The coordinator already exists at this point, so the text has to be picked up when the
    // window is built, not when the coordinator is made. A case without a value leaves the default
    // absent, which is different from storing an empty text.
    if (c.stored)
      rig.base.defaults->set("ui.density", *c.stored);
    auto view = settingsWindow(rig);
    EXPECT_TRUE(view->densityOption(c.shownDensity)->isChecked());
    EXPECT_TRUE(view->themeOption(c.shownTheme)->isChecked());
    // Pressing compact and then comfortable covers both kinds of press. In the "compact" case the
    // first press hits the segment that is already checked, which must stay checked and keep its
    // text; in the other cases it is a real change.
    press(rig, view->densityOption(AppDensity::compact));
    EXPECT_EQ(rig.base.defaults->textValue("ui.density"), std::optional<std::string>("compact"));
    EXPECT_TRUE(view->densityOption(AppDensity::compact)->isChecked());
    press(rig, view->densityOption(AppDensity::comfortable));
    EXPECT_EQ(rig.base.defaults->textValue("ui.density"), std::optional<std::string>("comfortable"));
  }
  // The same exact match for the theme: "flat" shows flat, while "Flat" and "flat " with its
  // trailing blank fall back to glass. Pressing flat then replaces the odd text with the raw
  // value.
  const std::pair<const char *, AppTheme> themes[] = {{"flat", AppTheme::flat}, {"Flat", AppTheme::glass},
                                                      {"glass", AppTheme::glass}, {"flat ", AppTheme::glass}};
  for (const auto &[stored, shown] : themes) {
    SCOPED_TRACE(stored);
    SettingsRig rig;
    rig.base.defaults->set("ui.theme", std::string(stored));
    auto view = settingsWindow(rig);
    EXPECT_TRUE(view->themeOption(shown)->isChecked());
    press(rig, view->themeOption(AppTheme::flat));
    EXPECT_EQ(rig.base.defaults->textValue("ui.theme"), std::optional<std::string>("flat"));
    press(rig, view->themeOption(AppTheme::glass));
    EXPECT_EQ(rig.base.defaults->textValue("ui.theme"), std::optional<std::string>("glass"));
  }
}

// The cases run in order on one window and each starts from what the previous press left, so
// reordering them changes what they test. The button pointers are taken once, when the array is
// built, and have to stay valid through the presses.
TEST(SettingsWindow, TheChosenSegmentWearsTheAccent) {
  SettingsRig rig;
  auto view = settingsWindow(rig);
  // Reads the colour from the palette's Active group, so the result does not depend on whether the
  // window has the focus during the test.
  const auto fill = [](QAbstractButton *option) { return option->palette().color(QPalette::Active, QPalette::Button); };
  struct Case {
    const char *what;
    std::function<void()> choose;
    QAbstractButton *chosen;
    QAbstractButton *other;
  } cases[] = {
      {"comfortable by default", [] {}, view->densityOption(AppDensity::comfortable),
       view->densityOption(AppDensity::compact)},
      {"compact once pressed", [&] { press(rig, view->densityOption(AppDensity::compact)); },
       view->densityOption(AppDensity::compact), view->densityOption(AppDensity::comfortable)},
      {"flat once pressed", [&] { press(rig, view->themeOption(AppTheme::flat)); }, view->themeOption(AppTheme::flat),
       view->themeOption(AppTheme::glass)},
      {"glass again", [&] { press(rig, view->themeOption(AppTheme::glass)); }, view->themeOption(AppTheme::glass),
       view->themeOption(AppTheme::flat)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.choose();
    // Stops the test instead of going on, since later cases build on this choice.
    ASSERT_TRUE(c.chosen->isChecked());
    EXPECT_EQ(fill(c.chosen), AppPalette::accent);
    EXPECT_NE(fill(c.other), AppPalette::accent) << "only the chosen segment is marked";
  }
}

TEST(SettingsWindow, TheHealthIndicatorFollowsTheSeverityOnly) {
  SettingsRig rig;
  auto view = settingsWindow(rig);
  EXPECT_EQ(view->healthLabel()->text(), "Not checked");
  EXPECT_EQ(view->healthColor(), AppPalette::mutedText);
  // Every severity is set with the same message, so a label that differs between cases can come
  // from the severity alone. The info case gives the same label and colour as a window where
  // nothing was checked yet.
  const std::tuple<DiagnosticSeverity, const char *, QColor> cases[] = {
      {DiagnosticSeverity::success, "Online", AppPalette::success},
      {DiagnosticSeverity::warning, "Degraded", AppPalette::warning},
      {DiagnosticSeverity::error, "Offline", AppPalette::danger},
      {DiagnosticSeverity::info, "Not checked", AppPalette::mutedText},
  };
  for (const auto &[severity, label, colour] : cases) {
    SCOPED_TRACE(label);
    rig.app().settingsStore.healthStatus.set({severity, "a message never shown here"});
    rig.settle();
    EXPECT_EQ(view->healthLabel()->text(), label);
    EXPECT_EQ(view->healthColor(), colour);
  }
  // The loop ended on info, which shows "Not checked", so the "Offline" below has to come from the
  // check that the button runs against the scripted failure.
  rig.base.workspace->script = {std::string("no disk")};
  press(rig, view->checkAccessButton());
  EXPECT_EQ(view->healthLabel()->text(), "Offline");
}

// Return saves the keys the user typed; a save that would remove a stored key takes the button.
TEST(SettingsWindow, KeyFieldsEditTheStoreReturnSavesWhatWasTypedAndOnlyTheButtonRemovesAKey) {
  // The fields are addressed by index, in the order of the members of KeychainSecrets: 0 OpenAI, 1
  // FinancialDatasets, 2 WhaleAlert, 3 Infura, 4 FRED.
  SettingsRig rig(StoredKeys{{"Infura", "inf-1"}});
  auto view = settingsWindow(rig);
  EXPECT_EQ(view->keyField(3)->text(), "inf-1");
  EXPECT_EQ(view->keyField(0)->objectName(), "native_settings_openai_key");
  EXPECT_EQ(view->keyField(0)->accessibleName(), "OpenAI API Key (sk-\u2026)");
  for (std::size_t index = 0; index < 5; ++index)
    EXPECT_EQ(view->keyField(index)->echoMode(), QLineEdit::Password);
  // The form now holds one new key and one removal at the same time, which is the mix that Return
  // must not save.
  view->keyField(1)->setText("fd-1");
  view->keyField(3)->clear();
  EXPECT_EQ(rig.app().settingsStore.secrets(), (KeychainSecrets{"", "fd-1", "", "", ""}));
  EXPECT_TRUE(rig.storedKeys().count("Infura")) << "typing reaches memory only";
  // Return is pressed in a field that is itself empty and unchanged, yet the removal pending in
  // field 3 holds back the whole form: "fd-1" is not stored either. The button then carries out
  // both, adding FinancialDatasets and removing Infura.
  QTest::keyClick(view->keyField(4), Qt::Key_Return);
  rig.settle();
  EXPECT_EQ(rig.storedKeys(), (StoredKeys{{"Infura", "inf-1"}})) << "Return in an emptied key's form saved it";
  press(rig, view->saveButton());
  EXPECT_EQ(rig.storedKeys(), (StoredKeys{{"FinancialDatasets", "fd-1"}}));
  EXPECT_EQ(view->keychainStatus()->text(), "Keys stored in Keychain; provider validation occurs on first direct request");
  // No stored key is emptied any more, so Return is enough here and adds FRED beside the key
  // already stored.
  view->keyField(4)->setText("fred-1");
  QTest::keyClick(view->keyField(4), Qt::Key_Return);
  rig.settle();
  EXPECT_EQ(rig.storedKeys(), (StoredKeys{{"FinancialDatasets", "fd-1"}, {"FRED", "fred-1"}})) << "Return saves a typed key";
  // From here the store refuses this account. Only the start of the status text is compared, and
  // the field must keep what was typed so that the user can try again.
  rig.base.secrets->failOn("WhaleAlert", 5);
  view->keyField(2)->setText("wa-1");
  press(rig, view->saveButton());
  EXPECT_TRUE(view->keychainStatus()->text().startsWith("Keychain write failed: ")) << view->keychainStatus()->text().toStdString();
  EXPECT_EQ(view->keyField(2)->text(), "wa-1") << "a refused key stays typed";
}

// The window offers what the settings screen offers for a locked keyring, with the same action: the
// keyring's own prompt, then the keys read again.
TEST(SettingsWindow, ALockedKeyringIsOfferedUnlockKeyringBesideSave) {
  const struct Case {
    const char *description;
    std::optional<KeychainError> keyring; // what reading the keys met at start
    // What the keyring's prompt answers when the button is pressed; no value means that the unlock
    // succeeds.
    std::optional<KeychainError> unlockAnswer;
    // Checked only in the locked cases, as the others leave the loop before the press.
    bool offeredAfter;
  } cases[] = {
      {"a readable keyring offers nothing", std::nullopt, std::nullopt, false},
      {"a locked keyring that unlocks", KeychainError::locked(), std::nullopt, false},
      {"a locked keyring whose prompt is dismissed", KeychainError::locked(), KeychainError::cancelled(), true},
      {"no keyring service: nothing to unlock", KeychainError::unavailable(), std::nullopt, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // The failure is set for the OpenAI account while the stored key belongs to FRED. One refused
    // account is therefore enough to bring up the offer, and it also keeps the FRED key out of its
    // field until the unlock succeeds.
    SettingsRig rig(StoredKeys{{"FRED", "fred-1"}}, c.keyring);
    rig.base.secrets->answerUnlockWith(c.unlockAnswer);
    auto view = settingsWindow(rig);
    // The pages behind the current tab are hidden, and isVisibleTo() would then report the button
    // as not visible whatever its own state. The tab has to be chosen before the checks.
    view->setCurrentIndex(1); // API Keys
    rig.settle();
    QPushButton *unlock = view->unlockButton();
    ASSERT_NE(unlock, nullptr);
    EXPECT_EQ(unlock->text(), "Unlock Keyring");
    // An unavailable keyring is an error as well, but of another kind, and must not bring up the
    // button.
    const bool locked = c.keyring && c.keyring->kind == KeychainError::Kind::locked;
    ASSERT_EQ(unlock->isVisibleTo(view.get()), locked);
    if (!locked)
      continue;
    press(rig, unlock);
    EXPECT_EQ(rig.base.secrets->unlockRequests(), 1);
    // After a successful prompt field 4 goes from empty to "fred-1"; after a dismissed one it
    // stays empty and the offer remains.
    EXPECT_EQ(view->keyField(4)->text(), c.unlockAnswer ? "" : "fred-1") << "the keys are read again once unlocked";
    EXPECT_EQ(unlock->isVisibleTo(view.get()), c.offeredAfter);
  }
}

// Two windows share one coordinator here. Without build information both values show a dash; with
// version "0.1.0" and build "57" the version reads "0.1.0+57" and the build number also stands
// alone.
TEST(SettingsWindow, AboutShowsTheBuildAndOnlyTheInAppButtonActs) {
  SettingsRig rig;
  auto bare = settingsWindow(rig);
  EXPECT_EQ(bare->versionValue()->text(), "\u2014");
  EXPECT_EQ(bare->buildValue()->text(), "\u2014");
  EXPECT_GE(bare->minimumWidth(), 520);
  EXPECT_GE(bare->minimumHeight(), 360);
  ASSERT_EQ(bare->count(), 3);
  EXPECT_EQ(bare->tabText(0), "General");
  EXPECT_EQ(bare->tabText(1), "API Keys");
  EXPECT_EQ(bare->tabText(2), "About");
  auto built = settingsWindow(rig, {QString("0.1.0"), QString("57"), std::nullopt});
  EXPECT_EQ(built->versionValue()->text(), "0.1.0+57") << "as --version and the package say it";
  EXPECT_EQ(built->buildValue()->text(), "57");
  ASSERT_NE(built->fullSettingsLink(), nullptr);
  EXPECT_FALSE(built->fullSettingsLink()->isEnabled());
  // Checked before the press, so that the move from home to settings can be put down to the
  // button.
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::home);
  press(rig, built->openInAppButton());
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::settings);
}

// Against the session's Secret Service (scripts/run-tests.sh runs one with a throw-away keyring).
// The program's own service name is used, so the test refuses to run beside items it did not make.
class SettingsWindowKeyring : public ::testing::Test {
protected:
  using Attributes = QMap<QString, QString>;

  // Looks at every account before the test may write. The variable is read first, so a skipped run
  // makes no D-Bus call. FAIL and GTEST_SKIP both return from here, which leaves made_ false and
  // keeps the test body from running. An unreachable service fails the test instead of passing
  // unnoticed as a skip.
  void SetUp() override {
    if (qgetenv("LV_NO_SECRET_SERVICE") == "1")
      GTEST_SKIP() << "LV_NO_SECRET_SERVICE=1: the real Secret Service is not tried.";
    for (const auto &entry : kProviderKeyAccounts) {
      const int held = itemsFor(std::string(entry.account));
      if (held < 0)
        FAIL() << "The Secret Service is not reachable. Run the tests under dbus-run-session with an unlocked keyring "
                  "(scripts/run-tests.sh), or set LV_NO_SECRET_SERVICE=1 to skip this test.";
      if (held > 0)
        GTEST_SKIP() << "The keyring already holds Lumbrevault keys; not touching them.";
    }
    made_ = true;
  }

  // Runs even when SetUp skipped or failed. Without the check on made_ it would then delete keys
  // that belong to the user of the keyring.
  void TearDown() override {
    if (!made_)
      return;
    SecretServiceStore store;
    for (const auto &entry : kProviderKeyAccounts) {
      // Each removal has its own try, so an account that cannot be removed does not keep the
      // remaining ones from being cleaned up.
      try {
        store.remove("Quillmerek", entry.account);
      } catch (const std::exception &) {
      }
    }
  }

  // How many items the Secret Service holds for the account of the program's service.
  static int itemsFor(const std::string &account) {
    // Qt D-Bus can pass the map as an argument only once its type is registered; registering it
    // again on later calls does no harm.
    qDBusRegisterMetaType<Attributes>();
    QDBusInterface secrets("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           QDBusConnection::sessionBus());
    const Attributes attributes{{"server", "Quillmerek"}, {"user", QString::fromStdString(account)}};
    const QDBusMessage reply = secrets.call("SearchItems", QVariant::fromValue(attributes));
    // SearchItems answers with two lists, the unlocked and the locked items. Any other reply gives
    // -1, so that "could not ask" is never mistaken for "holds none".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
      return -1;
    int count = 0;
    // Both lists are added up: an item in a locked collection counts as held too, and stops SetUp
    // from going on.
    for (const QVariant &argument : reply.arguments())
      count += static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(argument.value<QDBusArgument>()).size());
    return count;
  }

  // Set once SetUp has found every account empty, before the test stores anything. From then on
  // items under these accounts are taken as the test's own and TearDown may remove them.
  bool made_ = false;
};

TEST_F(SettingsWindowKeyring, SavedKeysReturnAfterARestartAndAClearedFieldRemovesItsItem) {
  // Swaps the in-memory store for the real one and keeps the other fakes. The keys load
  // asynchronously, so it waits until the status has left its "No keys saved yet" text. It returns
  // a value, which rules out ASSERT, so the caller checks the status itself.
  auto runOnKeyring = [](testing::CoordinatorRig &base) {
    AppDependencies deps = base.dependencies();
    deps.secretStore = std::make_shared<SecretServiceStore>();
    auto coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
    EXPECT_TRUE(testing::runUntil([&] { return coordinator->settingsStore.keychainStatus().message != "No keys saved yet"; }));
    return coordinator;
  };
  // Waits for either outcome of a save, so that a refused write ends the wait at once and shows up
  // in the checks that follow. rfind with position 0 tests whether the message starts with the
  // text.
  const auto saved = [](AppCoordinator &coordinator) {
    return testing::runUntil([&] {
      return coordinator.settingsStore.keychainStatus().message.rfind("Keys stored in Keychain", 0) == 0 ||
             coordinator.settingsStore.keychainStatus().message.rfind("Keychain write failed", 0) == 0;
    });
  };
  // Declared outside the block so that it outlives the coordinator and the view, which are both
  // gone before the second run begins.
  testing::CoordinatorRig first;
  {
    auto coordinator = runOnKeyring(first);
    ASSERT_EQ(coordinator->settingsStore.keychainStatus().severity, DiagnosticSeverity::success)
        << coordinator->settingsStore.keychainStatus().message
        << " (run under dbus-run-session with an unlocked keyring, scripts/run-tests.sh, or set LV_NO_SECRET_SERVICE=1)";
    NativeSettingsView view(*coordinator, coordinator->settingsStore, {});
    view.show();
    view.keyField(0)->setText("sk-keyring");
    view.keyField(4)->setText("fred-keyring");
    QTest::keyClick(view.keyField(4), Qt::Key_Return);
    ASSERT_TRUE(saved(*coordinator));
    EXPECT_EQ(coordinator->settingsStore.keychainStatus().severity, DiagnosticSeverity::success)
        << coordinator->settingsStore.keychainStatus().message;
    EXPECT_EQ(itemsFor("OpenAI"), 1);
    EXPECT_EQ(itemsFor("FRED"), 1);
    EXPECT_EQ(itemsFor("Infura"), 0);

    // Emptying a stored key is a removal, which Return would not save, so this step goes through
    // the button.
    view.keyField(4)->clear();
    // The status still reads "Keys stored in Keychain" from the first save, and saved() would
    // return before the second one had finished. The placeholder text makes it wait for the new
    // result.
    coordinator->settingsStore.keychainStatus.set({DiagnosticSeverity::info, "saving"});
    view.saveButton()->click();
    ASSERT_TRUE(saved(*coordinator));
    EXPECT_EQ(itemsFor("FRED"), 0);
    EXPECT_EQ(itemsFor("OpenAI"), 1);
  }
  // A fresh rig and a new coordinator share nothing with the first run but the keyring, so the
  // OpenAI key below can only have been read from there, and the cleared FRED key must come back
  // empty.
  testing::CoordinatorRig restarted;
  auto coordinator = runOnKeyring(restarted);
  EXPECT_EQ(coordinator->settingsStore.secrets(), (KeychainSecrets{"sk-keyring", "", "", "", ""}));
  EXPECT_EQ(coordinator->settingsStore.keychainValue(&KeychainSecrets::openAIKey), std::optional<std::string>("sk-keyring"));
}

} // namespace
} // namespace lv
