// What the settings screens show, as plain values: tags, metric texts, tints, the feedback template and mail link.
#include "app/settings/SettingsPresentation.hpp"

#include "app/core/CommandLine.hpp"
#include "app/core/ResearchStore.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/settings/AppBuildValues.hpp"
#include "core/llm/ModelHubClient.hpp"
#include "core/settings/KeychainSecrets.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>

namespace lv {

namespace {

// Turns the state of the stores and the build values into the texts, tints and links that the
// settings screens show, without touching a widget. The key functions set the typed secrets
// against keychainValue(), where a missing value means that nothing is known and an empty one that
// no key is held. The hint and the tag both ask openAIKeyRefusal(), so they agree on a refusal.
// For feedback, appBuildInfo() gives the build values, feedbackTemplate() puts them into the body
// and feedbackMailUrl() encodes that body into a link.
std::optional<QString> configuredValue(const char *value) {
  const QString text = QString::fromUtf8(value).trimmed();
  // A value of spaces only counts as absent, so it cannot show up as a blank version.
  if (text.isEmpty())
    return std::nullopt;
  return text;
}

} // namespace

QString defaultModelLicensePage() {
  // The path begins with a slash, so the endpoint is expected to end without one.
  return QString::fromUtf8(kDefaultModelHubEndpoint) +
         QStringLiteral("/meta-llama/Llama-3.2-3B-Instruct/blob/main/LICENSE.txt");
}

bool saveRemovesAStoredKey(const SettingsStore &settings) {
  const KeychainSecrets &typed = settings.secrets();
  // An empty field is not enough. With "abc" stored and the field empty the answer is true; with
  // an empty stored value, or none known, there is nothing to remove and it is false.
  return std::any_of(std::begin(kProviderKeyAccounts), std::end(kProviderKeyAccounts), [&](const ProviderKeyAccount &key) {
    const std::optional<std::string> stored = settings.keychainValue(key.field);
    return (typed.*key.field).empty() && stored && !stored->empty();
  });
}

std::optional<std::string> openAIKeyRefusal(const SettingsStore &settings) {
  const std::optional<AppSecretsStatus> &status = settings.backendSecretsStatus();
  // No status yet and a validated key both mean no refusal. So does a status without a message
  // under this name: a key that is merely not validated is not called refused.
  if (!status || status->openAIAPIKeyValidated)
    return std::nullopt;
  const auto message = status->validationMessages.find("openai_api_key");
  if (message == status->validationMessages.end())
    return std::nullopt;
  return message->second;
}

QString openAIKeyHint(const SettingsStore &settings) {
  if (const auto refusal = openAIKeyRefusal(settings))
    return QStringLiteral("Saved locally in the Keychain, but refused: ") + QString::fromStdString(*refusal);
  // Beside "NO KEY STORED" the hint must not say a key was saved, nor after a failed load: a keyring
  // not read says nothing either way.
  const std::optional<std::string> stored = settings.keychainValue(&KeychainSecrets::openAIKey);
  // The load failure counts only while no value is known; with a known value the hint goes by that
  // value.
  if (!stored && settings.loadFailure())
    return QStringLiteral("The keyring could not be read, so no saved key is known; a saved key stays locally in the "
                          "Keychain.");
  if (!stored || stored->empty())
    return QStringLiteral("No key saved yet; a saved key stays locally in the Keychain.");
  return QStringLiteral("Saved locally in the Keychain.");
}

bool offersKeyringUnlock(const SettingsStore &settings) {
  // Either sign of a lock is enough here, even when a key is known. In keyStateTag() a locked load
  // counts only without a known OpenAI key.
  return settings.loadFailure() == KeychainError::Kind::locked || settings.keyringLockedSinceLoad();
}

// The order of the tests decides the tag: unsaved edits first, then keyring trouble, then a
// missing key, and a refusal only for a key that is there. A refused key with a new edit beside it
// therefore reads "UNSAVED CHANGES" until the edit is saved or undone.
TintedText keyStateTag(bool apiKeysDirty, const SettingsStore &settings) {
  if (apiKeysDirty || settings.hasUnsavedSecrets())
    return {QStringLiteral("UNSAVED CHANGES"), AppPalette::ember};
  const std::optional<std::string> stored = settings.keychainValue(&KeychainSecrets::openAIKey);
  // A keyring that could not be read says nothing about whether a key is stored.
  if ((!stored && settings.loadFailure() == KeychainError::Kind::locked) || settings.keyringLockedSinceLoad())
    return {QStringLiteral("KEYCHAIN LOCKED"), AppPalette::ember};
  // With no known value, a kind of failure that is not tested here or below falls through to "NO
  // KEY STORED".
  if (!stored && settings.loadFailure() == KeychainError::Kind::unavailable)
    return {QStringLiteral("NO KEYRING SERVICE"), AppPalette::ember};
  if (!stored && settings.loadFailure() == KeychainError::Kind::timedOut)
    return {QStringLiteral("KEYRING NOT ANSWERING"), AppPalette::ember};
  if (!stored || stored->empty())
    return {QStringLiteral("NO KEY STORED"), AppPalette::ember};
  if (openAIKeyRefusal(settings))
    return {QStringLiteral("KEY REFUSED"), AppPalette::danger};
  return {QStringLiteral("KEYCHAIN READY"), AppPalette::success};
}

TintedText validationTag(const ResearchStore &research) {
  // Tested first, so the result of an earlier validation is not shown as current while a new one
  // runs.
  if (research.isStrategyValidating())
    return {QStringLiteral("VALIDATING\u2026"), AppPalette::ember};
  if (research.strategyValidation().isValid)
    return {QStringLiteral("VALIDATION CLEAR"), AppPalette::success};
  return {QStringLiteral("VALIDATION BLOCKED"), AppPalette::danger};
}

QString engineMetricValue(const DiagnosticStatus &health) {
  // Info and warning also read "Online" here, while healthIndicator() tells them apart.
  return health.severity == DiagnosticSeverity::error ? QStringLiteral("Check") : QStringLiteral("Online");
}

QColor streamingBannerTint(const DiagnosticStatus &status) {
  // Severity alone does not decide: "Socket Error" at severity info still gives the danger tint.
  const bool failed = status.severity == DiagnosticSeverity::error ||
                      QString::fromStdString(status.message).contains(QStringLiteral("error"), Qt::CaseInsensitive);
  return failed ? AppPalette::danger : AppPalette::success;
}

TintedText healthIndicator(DiagnosticSeverity severity) {
  // There is no default case, so a compiler that warns about unhandled enum values points here
  // when a severity is added. The empty result below is for a value outside the enum.
  switch (severity) {
  case DiagnosticSeverity::info:
    return {QStringLiteral("Not checked"), AppPalette::mutedText};
  case DiagnosticSeverity::success:
    return {QStringLiteral("Online"), AppPalette::success};
  case DiagnosticSeverity::warning:
    return {QStringLiteral("Degraded"), AppPalette::warning};
  case DiagnosticSeverity::error:
    return {QStringLiteral("Offline"), AppPalette::danger};
  }
  return {};
}

AppBuildInfo appBuildInfo() {
  // Filled by position, so the order must stay that of the fields in AppBuildInfo.
  return {configuredValue(build_values::kVersion), configuredValue(build_values::kBuildNumber),
          configuredValue(build_values::kSourceRevision)};
}

QString operatingSystemLine() {
  // Both values go in with one arg() call, so a "%2" inside the first would not be taken for a
  // place to fill.
  return QStringLiteral("Linux: %1, kernel %2").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

QString feedbackTemplate(const AppBuildInfo &info, const QString &operatingSystem) {
  const QStringList lines{
      QStringLiteral("Lumbrevault feedback"),
      QStringLiteral("Version: ") + versionAndBuild(info.version, info.build),
      operatingSystem,
      QStringLiteral("What I tried:"),
      QStringLiteral("Steps to reproduce:"),
      QStringLiteral("Expected result:"),
      QStringLiteral("Actual result / exact error:"),
      QStringLiteral("Impact (blocked / confusing / suggestion):"),
      QStringLiteral("Screenshot (optional; redact personal data):"),
  };
  return lines.join(QLatin1Char('\n'));
}

QUrl feedbackMailUrl(const QString &address, const QString &body) {
  // Blanks around the address are dropped first, so only one inside it makes the address invalid.
  const QString recipient = address.trimmed();
  // A recipient must be one plain address: nothing that would start a query, a fragment or a second part.
  if (recipient.isEmpty() || recipient.contains(QRegularExpression(QStringLiteral("[\\s?#&/]"))))
    return {};
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(recipient);
  QUrlQuery query;
  // Fully encoded by hand: QUrlQuery leaves "&", "=", "+" and ";" in values as they are.
  const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
  // A line feed in the body becomes %0A and an "&" becomes %26, so neither can end the body or
  // start another item.
  query.setQueryItems({{QStringLiteral("subject"), encoded(QStringLiteral("Lumbrevault beta feedback"))},
                       {QStringLiteral("body"), encoded(body)}});
  // In StrictMode a malformed query makes the URL invalid instead of being repaired, and the test
  // below then returns an empty one.
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  if (!url.isValid())
    return {};
  return url;
}

} // namespace lv
