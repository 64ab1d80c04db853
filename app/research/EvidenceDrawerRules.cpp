// The drawer's derived texts and tints, kept apart from its widgets so they can be checked directly.
#include "app/kit/AppTokens.hpp"
#include "app/research/EvidenceDrawerView.hpp"

#include <QUrl>

#include <cmath>

namespace lv {

namespace {

// Maps the free-text fields of an evidence item to the badge, labels, icon, tints and spoken text
// the drawer shows. Type and status words are lowered first, so matching ignores case, and an
// unknown word gets a default instead of an error. The functions keep no state;
// drawerConfidenceSpoken builds on drawerConfidenceFraction, so the bar and its spoken value share
// one clamp.
QString drawerLowered(const std::string &text) { return QString::fromStdString(text).toLower(); }

} // namespace

// "degraded" has no badge of its own and reads SUPPORTING, although the label and icon below do
// single it out.
DrawerRoleBadge drawerRoleBadge(const std::string &sourceType) {
  const QString type = drawerLowered(sourceType);
  if (type == QLatin1String("primary"))
    return {QStringLiteral("PRIMARY"), AppPalette::success};
  if (type == QLatin1String("synthesis"))
    return {QStringLiteral("SYNTHESIS"), AppPalette::ocean};
  return {QStringLiteral("SUPPORTING"), AppPalette::ember};
}

QString drawerSourceTypeLabel(const std::string &sourceType) {
  const QString type = drawerLowered(sourceType);
  if (type == QLatin1String("primary"))
    return QStringLiteral("Primary source");
  if (type == QLatin1String("synthesis"))
    return QStringLiteral("Analyst synthesis");
  if (type == QLatin1String("degraded"))
    return QStringLiteral("Degraded evidence");
  return QStringLiteral("Supporting source");
}

// Knows the same type words as drawerSourceTypeLabel; add a new type to both or icon and label
// will disagree.
QString drawerSourceTypeIcon(const std::string &sourceType) {
  const QString type = drawerLowered(sourceType);
  if (type == QLatin1String("primary"))
    return QStringLiteral("doc.text.magnifyingglass");
  if (type == QLatin1String("synthesis"))
    return QStringLiteral("brain.head.profile");
  if (type == QLatin1String("degraded"))
    return QStringLiteral("exclamationmark.triangle.fill");
  return QStringLiteral("link");
}

QColor drawerProvenanceTint(const std::string &provenanceStatus) {
  const QString status = drawerLowered(provenanceStatus);
  if (status == QLatin1String("captured") || status == QLatin1String("verified"))
    return AppPalette::success;
  if (status == QLatin1String("degraded") || status == QLatin1String("missing"))
    return AppPalette::danger;
  if (status == QLatin1String("synthesized"))
    return AppPalette::ember;
  return AppPalette::ocean;
}

// The most specific text wins: the message, then the code, then a sentence built from the status,
// such as "Provenance reported as missing."
QString drawerDisclosure(const EvidenceItem &item) {
  if (!item.warningMessage.empty())
    return QString::fromStdString(item.warningMessage);
  if (!item.warningCode.empty())
    return QString::fromStdString(item.warningCode);
  return QStringLiteral("Provenance reported as ") + QString::fromStdString(item.provenanceStatus) + QLatin1Char('.');
}

QString drawerDomainLine(const EvidenceItem &item) {
  const QString raw = QString::fromStdString(item.url);
  const QUrl url(raw, QUrl::StrictMode);
  const QString host = url.isValid() ? url.host() : QString();
  // An empty, invalid or hostless URL shows the source name instead.
  if (raw.isEmpty() || host.isEmpty())
    return QString::fromStdString(item.source);
  // QUrl lower-cases the host; the removal of "www." is case-sensitive, so take it as written.
  const qsizetype at = raw.indexOf(host, 0, Qt::CaseInsensitive);
  // If the parsed host does not occur in the raw text, the form QUrl gives is used.
  QString written = at >= 0 ? raw.mid(at, host.size()) : host;
  return written.remove(QStringLiteral("www."));
}

// A two-way choice: hold and none take the danger colour too, unlike recommendationActionTint,
// which has a neutral one for them.
QColor drawerActionTint(RecommendationAction action) {
  return action == RecommendationAction::buy || action == RecommendationAction::cover ? AppPalette::success
                                                                                      : AppPalette::danger;
}

double drawerConfidenceFraction(double extractionConfidence) {
  // NaN needs its own test, since it compares false with everything and would otherwise be
  // returned as it is.
  if (std::isnan(extractionConfidence) || extractionConfidence < 0)
    return 0;
  return extractionConfidence > 1 ? 1 : extractionConfidence;
}

QString drawerConfidenceSpoken(double extractionConfidence) {
  // The cast cuts off the fraction: 0.876 is spoken as 87 percent. Clamping first keeps the result
  // within 0 to 100.
  const auto percent = static_cast<long long>(drawerConfidenceFraction(extractionConfidence) * 100);
  return QString::number(percent) + QStringLiteral(" percent");
}

QString drawerScrollHint(std::size_t sourceCount) {
  // Three sources give an empty hint, and buildHero then adds no label; four give the text.
  if (sourceCount <= 3)
    return {};
  return QString::number(sourceCount) + QStringLiteral(" sources \u2014 scroll for more");
}

} // namespace lv
