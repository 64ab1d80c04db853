// What the settings screens show, as plain values: tags, metric texts, tints, the feedback template and mail link.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace lv {

class ResearchStore;
class SettingsStore;

// A tag's or banner's text with its colour.
struct TintedText {
  QString text;
  QColor tint;
  bool operator==(const TintedText &) const = default;
};

// The model hub's page of the default model's licence, on the hub the on-device server downloads from.
QString defaultModelLicensePage();

// The addresses the settings screens name. They are settings: callers may pass their own.
struct SettingsAddresses {
  QString supportEmail = QStringLiteral("support@lumbrevault.app");
  QString fredSite = QStringLiteral("https://fred.stlouisfed.org");
  // The licence of the default on-device model on the model hub.
  QString modelLicensePage = defaultModelLicensePage();
};

// "UNSAVED CHANGES" while `apiKeysDirty` is set or any key differs from what the Keychain is known to
// hold; otherwise "NO KEY STORED" without an OpenAI key, "KEY REFUSED" when OpenAI refused the stored
// key, else "KEYCHAIN READY".
TintedText keyStateTag(bool apiKeysDirty, const SettingsStore &settings);
// True when saving now would remove a key the Keychain is known to hold, because its field was emptied.
bool saveRemovesAStoredKey(const SettingsStore &settings);
// What OpenAI answered when it last refused the stored key; nothing when it has not since the key was saved.
std::optional<std::string> openAIKeyRefusal(const SettingsStore &settings);
// The OpenAI field's hint: where the key is kept and, once refused, the refusal; after a load that
// failed it says that no saved key is known.
QString openAIKeyHint(const SettingsStore &settings);
// True while the keys could not be read because the keyring is locked: the settings screen and the
// settings window then offer "Unlock Keyring".
bool offersKeyringUnlock(const SettingsStore &settings);
// "VALIDATING…" while a validation runs, else "VALIDATION CLEAR" or "VALIDATION BLOCKED".
TintedText validationTag(const ResearchStore &research);
// "Check" for an error health status, "Online" for every other severity.
QString engineMetricValue(const DiagnosticStatus &health);
// Danger for a status of severity error or whose message holds the word "error" in any letter case;
// success otherwise.
QColor streamingBannerTint(const DiagnosticStatus &status);
// The settings window's health indicator: "Not checked", "Online", "Degraded" or "Offline".
TintedText healthIndicator(DiagnosticSeverity severity);

// The values the build was given; each is absent when the build was given none.
struct AppBuildInfo {
  std::optional<QString> version;
  std::optional<QString> build;
  std::optional<QString> sourceRevision;
};

// The project version, the build number and the git revision given when the build was configured.
AppBuildInfo appBuildInfo();
// "Linux: " with the distribution's name from os-release and the kernel release.
QString operatingSystemLine();
// The nine lines of the feedback template joined by line feeds, without a final one; a missing
// version reads "development" and a missing build "unpackaged".
QString feedbackTemplate(const AppBuildInfo &info, const QString &operatingSystem);
// mailto:<address>?subject=...&body=... with both values percent-encoded; an invalid URL when the
// address is blank or cannot be a mail address path.
QUrl feedbackMailUrl(const QString &address, const QString &body);

} // namespace lv
