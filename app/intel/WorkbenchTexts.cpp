// The workbench screen's captions and the timeline filter.
#include "app/intel/WorkbenchTexts.hpp"

#include "core/foundation/Fmt.hpp"

#include <QLocale>
#include <QString>

#include <optional>
#include <string_view>
#include <unordered_map>

namespace lv {

namespace {

// Turns archive records into the lines the workbench shows and decides which events pass the
// timeline filter. The functions work from their arguments alone, apart from the user's locale,
// which sets the case folding in searches. Optional fields get a fallback: an empty string, a
// fixed word, or an empty result that stands for no line. hitCaption() and hitCaptions() share one
// formatter and the same rule for repeated event ids, so they give the same text.
constexpr const char *kMiddleDot = " \u00B7 ";

} // namespace

std::string annotationCaption(const EvidenceAnnotation &annotation) {
  return annotation.role + kMiddleDot + "UTF-16 source offset " + std::to_string(annotation.offset) +
         ", length " + std::to_string(annotation.length);
}

std::string observationLine(const IntelligenceEvent &event) {
  return "Observation " + event.occurredAt + " \u00B7 source date " + event.publishedAt + kMiddleDot +
         event.ticker.value_or("") + kMiddleDot + event.region.value_or("");
}

std::string measureLine(const IntelligenceMeasure &measure) {
  return measure.name + ": " + Fmt::decimal(measure.value, 6) + " " + measure.unit + kMiddleDot + measure.role;
}

// A missing ticker or region still leaves its separating space: title "Port strike", no ticker,
// region "EU" and source "Wire" become "port strike  eu wire", with two spaces in the middle.
QString timelineSearchText(const IntelligenceEvent &event) {
  const std::string joined =
      event.title + " " + event.ticker.value_or("") + " " + event.region.value_or("") + " " + event.sourceName;
  return QLocale().toLower(QString::fromStdString(joined));
}

bool timelineVerticalShows(const IntelligenceEvent &event, const std::string &vertical) {
  return vertical == "all" || vertical == toRaw(event.vertical);
}

std::string surpriseLine(const IntelligenceEvent &event) {
  const std::optional<IntelligenceMeasure> surprise = event.macroSurprise();
  if (!surprise)
    return {};
  return "Calculated surprise: " + Fmt::decimal(surprise->value, 6) + " " + surprise->unit +
         " \u00B7 actual minus declared consensus";
}

bool timelineShows(const IntelligenceEvent &event, const std::string &vertical, const std::string &query) {
  if (!timelineVerticalShows(event, vertical))
    return false;
  if (query.empty())
    return true;
  // Both sides are lowered with the same locale, so case doesn't matter. The query is matched as
  // one piece, spaces included, and may span two neighbouring fields.
  return timelineSearchText(event).contains(QLocale().toLower(QString::fromStdString(query)));
}

std::string feedCaption(const IntelligenceFeed &feed) {
  return "Retrieved: " + feed.lastRetrievedAt.value_or("NOT TESTED") + " \u00B7 rights: " + feed.rightsReference;
}

// A rule with notifications unset reads as inbox, just as one set to false does.
std::string ruleCaption(const IntelligenceWatchRule &rule) {
  return std::string(toRaw(rule.vertical)) + kMiddleDot + rule.ticker + kMiddleDot + rule.metric + " " +
         rule.direction + " " + Fmt::decimal(rule.threshold, 6) + kMiddleDot +
         (rule.notifications.value_or(false) ? "desktop + inbox" : "inbox");
}

namespace {

std::string hitCaptionFor(const IntelligenceWatchHit &hit, const IntelligenceEvent &event) {
  return hit.recordedAt + kMiddleDot + event.title + " \u00B7 rule " + hit.ruleID + kMiddleDot +
         hit.notificationStatus.value_or("legacy inbox only");
}

} // namespace

std::string hitCaption(const IntelligenceWatchHit &hit, const IntelligenceArchive &archive) {
  for (const IntelligenceEvent &event : archive.events)
    if (event.id == hit.eventID)
      return hitCaptionFor(hit, event);
  return {};
}

std::vector<std::string> hitCaptions(const IntelligenceArchive &archive) {
  // One pass over the events; the first event of an id wins, as in the single lookup.
  std::unordered_map<std::string_view, const IntelligenceEvent *> byID;
  // The string_view keys point into the archive's events, so they hold only while those stay
  // unchanged, which they do during this call.
  byID.reserve(archive.events.size());
  for (const IntelligenceEvent &event : archive.events)
    byID.emplace(event.id, &event);
  std::vector<std::string> captions;
  captions.reserve(archive.hits.size());
  // A hit whose event isn't in the archive gives no caption, so the result can be shorter than the
  // hits and its positions needn't match theirs.
  for (const IntelligenceWatchHit &hit : archive.hits)
    if (const auto found = byID.find(hit.eventID); found != byID.end())
      captions.push_back(hitCaptionFor(hit, *found->second));
  return captions;
}

std::string connectorLabel(PublicIntelligenceProvider provider) {
  switch (provider) {
  case PublicIntelligenceProvider::gdeltNews:
    return "GDELT news metadata";
  case PublicIntelligenceProvider::gdeltGeopolitical:
    return "GDELT geopolitical metadata";
  case PublicIntelligenceProvider::polymarket:
    return "Polymarket observed outcome prices";
  }
  // Reached for a value the switch doesn't name; with no default case, a compiler can point out an
  // enumerator added later.
  return {};
}

std::string connectorDocumentation(PublicIntelligenceProvider provider) {
  if (provider == PublicIntelligenceProvider::polymarket)
    return "https://docs.polymarket.com/api-reference/markets/list-markets";
  return "https://blog.gdeltproject.org/gdelt-doc-2-0-api-debuts/";
}

} // namespace lv
