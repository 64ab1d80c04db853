// The settings screen of the main window: header, feedback, and every settings panel in one scrolling column.
#pragma once

#include "app/settings/AccessPanels.hpp"
#include "app/settings/SettingsPresentation.hpp"
#include "app/settings/SettingsWidgets.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/settings/KeychainSecrets.hpp"
#include "core/settings/SettingsSection.hpp"

#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class CoordinatorStrategyEditorActions;
class LabeledMetric;
class LocalModelPanelView;
class PremiumButton;
class RealtimeStreamingPanel;
class RoutingPanel;
class StrategyEditorSection;

// What the screen takes from outside the stores; production uses the defaults.
struct SettingsViewOptions {
  SettingsAddresses addresses;
  AppBuildInfo build = appBuildInfo();
  QString operatingSystem = operatingSystemLine();
  MLXRuntimeProfile memoryProfile = MLXRuntimeProfile::current();
  RunDiagnosticsExport exportRunDiagnostics; // empty: the export button cannot be pressed
};

// A new screen is made for each selection of the settings item, so its drafts and the unsaved-keys
// flag last only as long as it is shown. It scrolls to the coordinator's scroll target whenever one
// is set (also one set before the screen was made) and then clears it.
class SettingsView : public QWidget {
  Q_OBJECT
public:
  explicit SettingsView(AppCoordinator &viewModel, SettingsViewOptions options = {}, QWidget *parent = nullptr);
  ~SettingsView() override;

  // The pill of a section and the panel that carries its id.
  QAbstractButton *pill(SettingsSection section) const { return pills_.at(section); }
  QWidget *panel(SettingsSection section) const { return panels_.at(section); }
  QScrollArea *column() const { return scroll_; }
  // Where the column stands once a running scroll has ended.
  int scrollDestination() const;
  StrategyEditorSection *strategySection() const { return strategy_; }
  SecurityPanel *securityPanel() const { return security_; }
  MarketAccessPanel *backendPanel() const { return backend_; }
  RealtimeStreamingPanel *realtimePanel() const { return realtime_; }
  RoutingPanel *routingPanel() const { return routing_; }
  LocalModelPanelView *localModelPanel() const { return localModel_; }
  bool apiKeysDirty() const { return unsavedKeys_.value(); }
  QString feedbackTemplate() const;
  QWidget *validationTag() const { return tagSlot_->current(); }
  LabeledMetric *metric(const QString &label) const;
  // Under the header while a settings file could not be read at start: each such file, where it was
  // kept and what started on the defaults.
  QLabel *unreadableSettingsNotice() const { return unreadableSettings_; }
  PremiumButton *emailButton() const { return email_; }
  QAbstractButton *copyTemplateButton() const { return copyTemplate_; }

  // Opens the mail link to the support address; toasts when no link forms or no mail app takes it.
  void openFeedbackEmail();
  void copyFeedbackTemplate();

protected:
  void showEvent(QShowEvent *event) override;

private:
  QWidget *buildPills();
  QWidget *buildHeader(QWidget *parent);
  QWidget *buildFeedback(QWidget *parent);
  void refresh();
  void noticeKeyChange();
  void seedStrategyDrafts();
  // Drafts still as seeded follow the current strategy; typed ones are left to the next showing.
  void followStrategyDrafts();
  void followScrollTarget();
  void scrollTo(QWidget *target);

  AppCoordinator &viewModel_;
  SettingsViewOptions options_;
  std::unique_ptr<CoordinatorStrategyEditorActions> strategyActions_;
  UnsavedKeysFlag unsavedKeys_;
  KeychainSecrets seenSecrets_;
  // What the Keychain was last known to hold, account by account: a change there with nothing typed
  // differing from it is a save made elsewhere (the first-run card, the Settings window).
  std::array<std::optional<std::string>, std::size(kProviderKeyAccounts)> seenStored_{};

  std::map<SettingsSection, QAbstractButton *> pills_;
  std::map<SettingsSection, QWidget *> panels_;
  QScrollArea *scroll_ = nullptr;
  QVariantAnimation *scrollMotion_ = nullptr;
  WidgetSlot *tagSlot_ = nullptr;
  std::map<QString, LabeledMetric *> metrics_;
  QLabel *unreadableSettings_ = nullptr;
  PremiumButton *email_ = nullptr;
  QAbstractButton *copyTemplate_ = nullptr;
  MarketAccessPanel *backend_ = nullptr;
  SecurityPanel *security_ = nullptr;
  RealtimeStreamingPanel *realtime_ = nullptr;
  RoutingPanel *routing_ = nullptr;
  LocalModelPanelView *localModel_ = nullptr;
  StrategyEditorSection *strategy_ = nullptr;
  QString seededName_;
  QString seededDescription_;
  CoalescedRefresh refresh_;
};

} // namespace lv
