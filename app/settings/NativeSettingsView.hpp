// The compact settings window: appearance and market access, the five provider keys, and about.
#pragma once

#include "app/settings/SettingsPresentation.hpp"
#include "core/settings/KeychainSecrets.hpp"

#include <QTabWidget>

#include <array>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lv {

class AppCoordinator;
class SettingsStore;
class UserDefaults;
enum class AppDensity;
enum class AppTheme;

// Keeps no state of its own: every redraw reads the stores and the "ui.density" and "ui.theme"
// defaults again, and the pickers only write those raw texts (the main window applies them).
class NativeSettingsView : public QTabWidget {
  Q_OBJECT
public:
  NativeSettingsView(AppCoordinator &coordinator, SettingsStore &settingsStore, AppBuildInfo build = appBuildInfo(),
                     QWidget *parent = nullptr);

  QAbstractButton *densityOption(AppDensity density) const;
  QAbstractButton *themeOption(AppTheme theme) const;
  QAbstractButton *checkAccessButton() const { return checkAccess_; }
  QLabel *healthLabel() const { return healthLabel_; }
  QWidget *healthDot() const { return healthDot_; }
  QColor healthColor() const;
  // In field order: OpenAI, Financial Datasets, Whale Alert, Infura, FRED.
  QLineEdit *keyField(std::size_t index) const { return keyFields_.at(index); }
  QPushButton *saveButton() const { return save_; }
  // Shown while the keyring is locked, as on the settings screen: asks it to unlock and reads the keys again.
  QPushButton *unlockButton() const { return unlock_; }
  QLabel *keychainStatus() const { return keychainStatus_; }
  QLabel *versionValue() const { return version_; }
  QLabel *buildValue() const { return build_; }
  QAbstractButton *fullSettingsLink() const { return fullSettingsLink_; }
  QAbstractButton *openInAppButton() const { return openInApp_; }

  void refresh();

protected:
  void showEvent(QShowEvent *event) override;

private:
  QWidget *buildGeneral();
  QWidget *buildKeys();
  QWidget *buildAbout(const AppBuildInfo &build);
  void saveKeys();

  AppCoordinator &coordinator_;
  SettingsStore &settingsStore_;
  UserDefaults &defaults_;
  std::array<QAbstractButton *, 2> densityOptions_{};
  std::array<QAbstractButton *, 2> themeOptions_{};
  QAbstractButton *checkAccess_ = nullptr;
  QLabel *healthLabel_ = nullptr;
  QWidget *healthDot_ = nullptr;
  std::array<QLineEdit *, std::size(kProviderKeyAccounts)> keyFields_{};
  QPushButton *save_ = nullptr;
  QPushButton *unlock_ = nullptr;
  QLabel *keychainStatus_ = nullptr;
  QLabel *version_ = nullptr;
  QLabel *build_ = nullptr;
  QAbstractButton *fullSettingsLink_ = nullptr;
  QAbstractButton *openInApp_ = nullptr;
};

} // namespace lv
