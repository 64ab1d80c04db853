// The workbench screen's captions and the timeline filter, kept apart from the widgets.
#pragma once

#include "core/intel/IntelligenceRecords.hpp"

#include <string>
#include <vector>

class QString;

namespace lv {

// "<role> · UTF-16 source offset <offset>, length <length>".
std::string annotationCaption(const EvidenceAnnotation &annotation);
// "Observation <occurredAt> · source date <publishedAt> · <ticker> · <region>".
std::string observationLine(const IntelligenceEvent &event);
// "<name>: <value> <unit> · <role>".
std::string measureLine(const IntelligenceMeasure &measure);
// The text filter's haystack: title, ticker, region and source name joined by single blanks, lower-cased
// under the user's locale (an absent ticker or region is empty text).
QString timelineSearchText(const IntelligenceEvent &event);
// Whether `event.vertical` passes the picker's value ("all" or a raw value).
bool timelineVerticalShows(const IntelligenceEvent &event, const std::string &vertical);
// "Calculated surprise: <value> <unit> · actual minus declared consensus", or empty without a surprise.
std::string surpriseLine(const IntelligenceEvent &event);
// Whether the event passes the vertical ("all" or a raw value) and the case-blind text filter.
bool timelineShows(const IntelligenceEvent &event, const std::string &vertical, const std::string &query);
std::string feedCaption(const IntelligenceFeed &feed);
std::string ruleCaption(const IntelligenceWatchRule &rule);
// Empty when the hit's event is not in the archive.
std::string hitCaption(const IntelligenceWatchHit &hit, const IntelligenceArchive &archive);
// The captions of the archive's hits in order, those whose event is missing left out.
std::vector<std::string> hitCaptions(const IntelligenceArchive &archive);
// The connector's label and documentation page.
std::string connectorLabel(PublicIntelligenceProvider provider);
std::string connectorDocumentation(PublicIntelligenceProvider provider);

} // namespace lv
