// The market access panel and the security panel of the settings screen.
#pragma once

#include "app/settings/SettingsPresentation.hpp"
#include "app/settings/SettingsWidgets.hpp"

#include <QObject>
#include <QWidget>

#include <functional>
#include <string>

namespace lv {

class AppCoordinator;
class PremiumButton;
class PremiumSecureField;
class PremiumStatusBanner;
class InsightTag;

// The screen's "unsaved provider keys" flag, shared by the screen (which sets it) and the security
// panel (which clears it after a save). Lives as long as the screen.
class UnsavedKeysFlag : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  bool value() const { return value_; }
  void set(bool value);

signals:
  void changed();

private:
  bool value_ = false;
};

// Exports the diagnostics of one research run; empty while the program has no such export.
using RunDiagnosticsExport = std::function<void(const std::string &runID)>;

// How market data reaches the program: the access probe, its status, the data path, and the export
// of the selected run's diagnostics. Re-reads the stores on refresh().
class MarketAccessPanel : public QWidget {
  Q_OBJECT
public:
  MarketAccessPanel(AppCoordinator &coordinator, RunDiagnosticsExport exportDiagnostics, QWidget *parent = nullptr);
  void refresh();

  PremiumButton *checkAccessButton() const { return checkAccess_; }
  PremiumStatusBanner *accessBanner() const;
  // Shown only while a run is selected; disabled while no export exists.
  PremiumButton *exportButton() const { return export_; }

private:
  AppCoordinator &coordinator_;
  RunDiagnosticsExport exportDiagnostics_;
  PremiumButton *checkAccess_;
  WidgetSlot *accessSlot_;
  PremiumButton *export_;
};

// The OpenAI and FRED keys, "Save API Keys" for all five, and the key-state tag.
class SecurityPanel : public QWidget {
  Q_OBJECT
public:
  SecurityPanel(AppCoordinator &coordinator, UnsavedKeysFlag &unsavedKeys, const SettingsAddresses &addresses,
                QWidget *parent = nullptr);
  void refresh();

  PremiumSecureField *openAIField() const { return openAI_; }
  PremiumSecureField *fredField() const { return fred_; }
  PremiumButton *saveButton() const { return save_; }
  // Shown beside "KEYCHAIN LOCKED": asks the keyring to unlock and reads the keys again.
  PremiumButton *unlockButton() const { return unlock_; }
  InsightTag *keyStateTag() const;

private:
  AppCoordinator &coordinator_;
  UnsavedKeysFlag &unsavedKeys_;
  PremiumSecureField *openAI_;
  PremiumSecureField *fred_;
  PremiumButton *save_;
  PremiumButton *unlock_;
  WidgetSlot *tagSlot_;
};

} // namespace lv
