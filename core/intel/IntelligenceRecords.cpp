// JSON forms of the intelligence workbench's records; keys equal the field names.
#include "core/intel/IntelligenceRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

namespace {

// Turns the workbench's records into JSON and back. Each record has a pair of overloads, toJson
// and fromJson, and the archive's pair reaches the others through its lists, as an event's pair
// reaches its measures. Keys are spelled out separately in both directions, so a field added or
// renamed on one side must follow on the other. Whether a key is read as required or optional
// decides which stored archives still load. Reading judges no meanings: rules such as a finite
// value or an HTTPS source are applied elsewhere.
constexpr EnumCase<IntelligenceVertical> kIntelligenceVerticalCases[] = {
    {IntelligenceVertical::news, "news"},
    {IntelligenceVertical::macro, "macro"},
    {IntelligenceVertical::whale, "whale"},
    {IntelligenceVertical::prediction, "prediction"},
    {IntelligenceVertical::geopolitical, "geopolitical"},
    {IntelligenceVertical::maritime, "maritime"},
    {IntelligenceVertical::scenario, "scenario"},
};

// These names are what a stored feed carries in its "provider" field, so changing one leaves feeds
// saved under the old name without a match.
constexpr EnumCase<PublicIntelligenceProvider> kPublicIntelligenceProviderCases[] = {
    {PublicIntelligenceProvider::gdeltNews, "gdeltNews"},
    {PublicIntelligenceProvider::gdeltGeopolitical, "gdeltGeopolitical"},
    {PublicIntelligenceProvider::polymarket, "polymarket"},
};

} // namespace

// The unnamed argument is there only for its type, which selects the overload and with it the
// table.
EnumCases<IntelligenceVertical> enumCases(IntelligenceVertical) { return kIntelligenceVerticalCases; }
EnumCases<PublicIntelligenceProvider> enumCases(PublicIntelligenceProvider) { return kPublicIntelligenceProviderCases; }

// Copies every field except the text, so a large capture can be passed on without duplicating it.
// `textHash` still belongs to the full text, not to the empty one in the result. A field added to
// the capture and its JSON must be added here too, or it is silently left at its default.
EvidenceCapture withoutText(const EvidenceCapture &capture) {
  EvidenceCapture shape;
  shape.id = capture.id;
  shape.title = capture.title;
  shape.sourceURL = capture.sourceURL;
  shape.retrievedAt = capture.retrievedAt;
  shape.sourceHash = capture.sourceHash;
  shape.textHash = capture.textHash;
  shape.storedSource = capture.storedSource;
  return shape;
}

Json toJson(const EvidenceCapture &capture) {
  return JsonObjectWriter()
      .field("id", capture.id)
      .field("title", capture.title)
      .field("sourceURL", capture.sourceURL)
      .field("retrievedAt", capture.retrievedAt)
      .field("sourceHash", capture.sourceHash)
      .field("text", capture.text)
      .field("textHash", capture.textHash)
      .field("storedSource", capture.storedSource)
      .done();
}

// All eight keys must be present. Both hashes are taken as stored; neither is computed again from
// the text here.
void fromJson(const JsonReader &reader, EvidenceCapture &out) {
  out.id = reader.required<std::string>("id");
  out.title = reader.required<std::string>("title");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.retrievedAt = reader.required<std::string>("retrievedAt");
  out.sourceHash = reader.required<std::string>("sourceHash");
  out.text = reader.required<std::string>("text");
  out.textHash = reader.required<std::string>("textHash");
  out.storedSource = reader.required<std::string>("storedSource");
}

Json toJson(const EvidenceAnnotation &annotation) {
  return JsonObjectWriter()
      .field("id", annotation.id)
      .field("captureID", annotation.captureID)
      .field("claim", annotation.claim)
      .field("quote", annotation.quote)
      .field("offset", annotation.offset)
      .field("length", annotation.length)
      .field("role", annotation.role)
      .field("createdAt", annotation.createdAt)
      .done();
}

void fromJson(const JsonReader &reader, EvidenceAnnotation &out) {
  out.id = reader.required<std::string>("id");
  // The link to a capture is kept by id alone and not looked up here, so an annotation reads the
  // same whether or not its capture has been read.
  out.captureID = reader.required<std::string>("captureID");
  out.claim = reader.required<std::string>("claim");
  out.quote = reader.required<std::string>("quote");
  // Offset and length are signed 64-bit numbers, the same types as in QuoteRange. They are not
  // compared with the quote or the capture's text at this point.
  out.offset = reader.required<std::int64_t>("offset");
  out.length = reader.required<std::int64_t>("length");
  out.role = reader.required<std::string>("role");
  out.createdAt = reader.required<std::string>("createdAt");
}

Json toJson(const IntelligenceMeasure &measure) {
  return JsonObjectWriter()
      .field("name", measure.name)
      .field("value", measure.value)
      .field("unit", measure.unit)
      .field("role", measure.role)
      .done();
}

void fromJson(const JsonReader &reader, IntelligenceMeasure &out) {
  out.name = reader.required<std::string>("name");
  out.value = reader.required<double>("value");
  out.unit = reader.required<std::string>("unit");
  // Any string is read. Only checkEvent limits the role to "observed", "assumed" or "derived", so
  // a measure with another role loads here and is refused when its event is validated.
  out.role = reader.required<std::string>("role");
}

Json toJson(const IntelligenceEvent &event) {
  return JsonObjectWriter()
      .field("id", event.id)
      .field("vertical", event.vertical)
      .field("title", event.title)
      .field("ticker", event.ticker)
      .field("region", event.region)
      .field("occurredAt", event.occurredAt)
      .field("publishedAt", event.publishedAt)
      .field("sourceURL", event.sourceURL)
      .field("sourceName", event.sourceName)
      .field("detail", event.detail)
      .field("measures", event.measures)
      .field("dateBasis", event.dateBasis)
      .done();
}

// Besides the archive, this reads the events of a feed declared without a provider, whose answer
// is decoded straight into a list of them. Making a key required here therefore also narrows what
// such feeds may send.
void fromJson(const JsonReader &reader, IntelligenceEvent &out) {
  out.id = reader.required<std::string>("id");
  out.vertical = reader.required<IntelligenceVertical>("vertical");
  out.title = reader.required<std::string>("title");
  // An absent ticker stays distinct from an empty one. A watch rule that names a ticker does not
  // match an event without one.
  out.ticker = reader.optional<std::string>("ticker");
  out.region = reader.optional<std::string>("region");
  out.occurredAt = reader.required<std::string>("occurredAt");
  out.publishedAt = reader.required<std::string>("publishedAt");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.sourceName = reader.required<std::string>("sourceName");
  out.detail = reader.required<std::string>("detail");
  // The key must be there even for an event with no measures, which then carries an empty list.
  out.measures = reader.required<std::vector<IntelligenceMeasure>>("measures");
  out.dateBasis = reader.optional<std::string>("dateBasis");
}

// The declaration and the outcome of the latest refresh are stored side by side.
// refreshFeedChecked supplies the retrieval time, error and warning, while the name, address,
// rights reference and intended use come from addFeed.
Json toJson(const IntelligenceFeed &feed) {
  return JsonObjectWriter()
      .field("id", feed.id)
      .field("name", feed.name)
      .field("url", feed.url)
      .field("rightsReference", feed.rightsReference)
      .field("intendedUse", feed.intendedUse)
      .field("lastRetrievedAt", feed.lastRetrievedAt)
      .field("lastError", feed.lastError)
      .field("provider", feed.provider)
      .field("query", feed.query)
      .field("lastWarning", feed.lastWarning)
      .field("autoRefresh", feed.autoRefresh)
      .done();
}

void fromJson(const JsonReader &reader, IntelligenceFeed &out) {
  out.id = reader.required<std::string>("id");
  out.name = reader.required<std::string>("name");
  out.url = reader.required<std::string>("url");
  out.rightsReference = reader.required<std::string>("rightsReference");
  out.intendedUse = reader.required<std::string>("intendedUse");
  // A feed that has never been refreshed has no retrieval time, error or warning, so these three
  // may be missing.
  out.lastRetrievedAt = reader.optional<std::string>("lastRetrievedAt");
  out.lastError = reader.optional<std::string>("lastError");
  // Absence has a meaning: the refresh then downloads `url` itself. With a provider, the address
  // is built from the provider and `query` instead, a missing query counting as empty.
  out.provider = reader.optional<PublicIntelligenceProvider>("provider");
  out.query = reader.optional<std::string>("query");
  out.lastWarning = reader.optional<std::string>("lastWarning");
  // Missing and false have the same effect, since refreshMonitoredFeeds takes an unset value as
  // false.
  out.autoRefresh = reader.optional<bool>("autoRefresh");
}

Json toJson(const IntelligenceWatchRule &rule) {
  return JsonObjectWriter()
      .field("id", rule.id)
      .field("vertical", rule.vertical)
      .field("ticker", rule.ticker)
      .field("metric", rule.metric)
      .field("threshold", rule.threshold)
      .field("direction", rule.direction)
      .field("notifications", rule.notifications)
      .done();
}

void fromJson(const JsonReader &reader, IntelligenceWatchRule &out) {
  out.id = reader.required<std::string>("id");
  out.vertical = reader.required<IntelligenceVertical>("vertical");
  // Required, unlike an event's ticker, but it may be empty: ruleMatches then accepts events of
  // the rule's vertical whatever their ticker.
  out.ticker = reader.required<std::string>("ticker");
  out.metric = reader.required<std::string>("metric");
  out.threshold = reader.required<double>("threshold");
  // addRule admits only "above" and "below", but that test is not repeated on reading. ruleMatches
  // compares with "above" alone and judges by the lower side otherwise, so the exact spelling
  // counts.
  out.direction = reader.required<std::string>("direction");
  // A rule stored without this key sends no notices: the import records its hits as "inbox only".
  out.notifications = reader.optional<bool>("notifications");
}

// A hit has no id field of its own. It is told apart by its rule and event, the pair from which
// the import builds the key of a notice, as in "r1|e7" for rule r1 and event e7.
Json toJson(const IntelligenceWatchHit &hit) {
  return JsonObjectWriter()
      .field("ruleID", hit.ruleID)
      .field("eventID", hit.eventID)
      .field("recordedAt", hit.recordedAt)
      .field("notificationStatus", hit.notificationStatus)
      .done();
}

void fromJson(const JsonReader &reader, IntelligenceWatchHit &out) {
  out.ruleID = reader.required<std::string>("ruleID");
  out.eventID = reader.required<std::string>("eventID");
  out.recordedAt = reader.required<std::string>("recordedAt");
  // New hits start as "pending" or "inbox only", and recordNotification later records the attempt
  // and its outcome. A hit stored without any status still loads.
  out.notificationStatus = reader.optional<std::string>("notificationStatus");
}

Json toJson(const IntelligenceArchive &archive) {
  return JsonObjectWriter()
      .field("version", archive.version)
      .field("captures", archive.captures)
      .field("annotations", archive.annotations)
      .field("events", archive.events)
      .field("feeds", archive.feeds)
      .field("rules", archive.rules)
      .field("hits", archive.hits)
      .done();
}

// All seven keys are required, so an archive lacking even an empty list does not read. The version
// is only carried through; it is not compared with anything here.
void fromJson(const JsonReader &reader, IntelligenceArchive &out) {
  out.version = reader.required<std::int64_t>("version");
  out.captures = reader.required<std::vector<EvidenceCapture>>("captures");
  out.annotations = reader.required<std::vector<EvidenceAnnotation>>("annotations");
  // Order matters in this list. importEventsAs checks whether it is newest first by `occurredAt`:
  // if so, new events are merged or put in front, and if not, the whole list is sorted.
  out.events = reader.required<std::vector<IntelligenceEvent>>("events");
  out.feeds = reader.required<std::vector<IntelligenceFeed>>("feeds");
  out.rules = reader.required<std::vector<IntelligenceWatchRule>>("rules");
  // Hits name rules and events by id, with no lookup on reading. deleteRule erases the rule but
  // not its hits, so a hit may name a rule that `rules` no longer holds.
  out.hits = reader.required<std::vector<IntelligenceWatchHit>>("hits");
}

} // namespace lv
