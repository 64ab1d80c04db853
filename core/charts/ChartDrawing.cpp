// Chart drawings: enumeration texts, derived texts, validation, the render filter and the JSON form.
#include "core/charts/ChartDrawing.hpp"

#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <algorithm>
#include <limits>
#include <charconv>
#include <cmath>

namespace lv {

namespace {

// Turns a chart annotation into what the interface shows, decides whether it may be kept, and
// selects the ones to paint. Anchor dates stay as text and are parsed again on every use, so
// validation, the duration and the cursor filter each handle an unreadable date in their own way:
// rejection, an absent value, or leaving the drawing out. Decoding fills a drawing without
// checking it, so a caller that needs the limits enforced has to call validate() afterwards.
// renderable() narrows by visibility and symbol, hands the rest to visible() when there is a
// cursor, and sorts last. The routines keep no state between calls; the only shared data are
// constant tables.
constexpr ChartDrawingKind kAllDrawingKinds[] = {ChartDrawingKind::trendline, ChartDrawingKind::ray,
                                                 ChartDrawingKind::fibonacci, ChartDrawingKind::rectangle,
                                                 ChartDrawingKind::text,      ChartDrawingKind::measure};
// Written out by hand, as are the other two tables: a new enumerator shows up in the spans
// returned below only once it is added here too.
constexpr ChartDrawingPurpose kAllDrawingPurposes[] = {
    ChartDrawingPurpose::observation, ChartDrawingPurpose::support,      ChartDrawingPurpose::resistance,
    ChartDrawingPurpose::target,      ChartDrawingPurpose::invalidation, ChartDrawingPurpose::event};
constexpr ChartDrawingSyncScope kAllDrawingScopes[] = {ChartDrawingSyncScope::chart, ChartDrawingSyncScope::symbol,
                                                       ChartDrawingSyncScope::workspace};

// "%.2f" in the C locale whatever the process locale says. Room for the largest finite double (309
// digits): a valid drawing's price has no upper bound.
std::string drawingFixed2(double value) {
  // 308 + 16 = 324 characters. The widest fixed result is a sign, 309 digits, a point and two
  // decimals, 313 in all.
  char buffer[std::numeric_limits<double>::max_exponent10 + 16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (result.ec != std::errc())
    return "nan";
  // to_chars writes no terminating zero, so the end of the text has to come from result.ptr.
  return std::string(buffer, result.ptr);
}

// "+" for zero and above, the minus sign U+2212 below.
std::string_view drawingSign(double value) { return value >= 0 ? "+" : "\u2212"; }

bool isDrawingHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "^#[0-9a-fA-F]{6}$"
bool isDrawingColor(std::string_view text) {
  // The length test comes first, so text[0] and begin() + 1 are never reached on an empty view.
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), isDrawingHexDigit);
}

// Plain ASCII ranges, so the locale has no say; lower-case letters fail and are not folded to
// upper case.
bool isDrawingSymbolHead(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '^'; }
bool isDrawingSymbolTail(char c) { return isDrawingSymbolHead(c) || c == '.' || c == '=' || c == '-'; }

// "^[A-Z0-9^][A-Z0-9.^=-]{0,15}$"
bool isDrawingSymbol(std::string_view text) {
  // One to 16 characters: "^GSPC" and "BRK-B" pass, while "-B" fails on its first character and
  // "brk" on its case.
  return !text.empty() && text.size() <= 16 && isDrawingSymbolHead(text[0]) &&
         std::all_of(text.begin() + 1, text.end(), isDrawingSymbolTail);
}

// NaN and both infinities fail isfinite, and zero is refused as well, so a valid drawing always
// has a start price that evidenceSummary() can divide by.
bool isDrawingPrice(double price) { return std::isfinite(price) && price > 0; }

// The anchors are checked one by one and never against each other, so an end dated before its
// start is valid; durationDays() and visible() cope with either order.
bool drawingIsValid(const ChartDrawing &drawing) {
  if (!SelectionDates::parse(drawing.start.date) || !SelectionDates::parse(drawing.end.date))
    return false;
  if (!isDrawingPrice(drawing.start.price) || !isDrawingPrice(drawing.end.price))
    return false;
  if (!isDrawingColor(drawing.color) || drawing.width < 1 || drawing.width > 5)
    return false;
  if (drawing.symbol && !isDrawingSymbol(*drawing.symbol))
    return false;
  if (drawing.pane && *drawing.pane < 0)
    return false;
  // Both limits are allowed values: 10000 passes and 10001 fails. An absent index passes too.
  if (drawing.zIndex && (*drawing.zIndex < kChartDrawingMinZIndex || *drawing.zIndex > kChartDrawingMaxZIndex))
    return false;
  return fitsGraphemeLimit(drawing.label, kChartDrawingLabelLimit);
}

// Days since the epoch of the instant's calendar day in the process zone.
long long localDayNumber(Date instant) {
  // Writes the instant as a day in the process zone, then reads that text back as midnight GMT.
  // Each day number is then a whole multiple of 86400 seconds, and local days of 23 or 25 hours
  // cannot skew a difference.
  const auto day = parseDayGMT(formatDayInZone(instant));
  // floor rounds towards the earlier day before 1970 as well: -0.5 becomes -1, where a plain cast
  // would give 0. If the day text does not read back, the instant's own seconds are used.
  return static_cast<long long>(std::floor(unixSeconds(day.value_or(instant)) / 86400.0));
}

} // namespace

// The spans view arrays of static storage, so they stay valid for the whole run.
std::span<const ChartDrawingKind> allChartDrawingKinds() { return kAllDrawingKinds; }
std::span<const ChartDrawingPurpose> allChartDrawingPurposes() { return kAllDrawingPurposes; }
std::span<const ChartDrawingSyncScope> allChartDrawingSyncScopes() { return kAllDrawingScopes; }

std::string_view title(ChartDrawingKind kind) {
  switch (kind) {
  case ChartDrawingKind::trendline:
    return "Trend";
  case ChartDrawingKind::ray:
    return "Ray";
  case ChartDrawingKind::fibonacci:
    return "Fib";
  case ChartDrawingKind::rectangle:
    return "Zone";
  case ChartDrawingKind::text:
    return "Note";
  case ChartDrawingKind::measure:
    return "Measure";
  }
  // Reached only by a value outside the enumerators, and gives an empty view. The other views
  // point at string literals, so callers may keep them.
  return {};
}

// These are SF Symbols names, to be looked up exactly as spelled.
std::string_view systemImage(ChartDrawingKind kind) {
  switch (kind) {
  case ChartDrawingKind::trendline:
    return "chart.line.uptrend.xyaxis";
  case ChartDrawingKind::ray:
    return "arrow.up.right";
  case ChartDrawingKind::fibonacci:
    return "ruler";
  case ChartDrawingKind::rectangle:
    return "rectangle.dashed";
  case ChartDrawingKind::text:
    return "text.bubble";
  case ChartDrawingKind::measure:
    return "arrow.left.and.right";
  }
  return {};
}

std::string_view helpText(ChartDrawingKind kind) {
  switch (kind) {
  case ChartDrawingKind::trendline:
    return "Connect two price anchors";
  case ChartDrawingKind::ray:
    return "Project a directional thesis from two anchors";
  case ChartDrawingKind::fibonacci:
    return "Draw retracement levels between two anchors";
  case ChartDrawingKind::rectangle:
    return "Mark a price and time zone with two anchors";
  case ChartDrawingKind::text:
    return "Place a note with one click";
  case ChartDrawingKind::measure:
    return "Measure duration and price change";
  }
  return {};
}

std::string_view title(ChartDrawingPurpose purpose) {
  switch (purpose) {
  case ChartDrawingPurpose::observation:
    return "Observation";
  case ChartDrawingPurpose::support:
    return "Support";
  case ChartDrawingPurpose::resistance:
    return "Resistance";
  case ChartDrawingPurpose::target:
    return "Target";
  case ChartDrawingPurpose::invalidation:
    return "Invalidation";
  case ChartDrawingPurpose::event:
    return "Event";
  }
  return {};
}

std::string_view systemImage(ChartDrawingPurpose purpose) {
  switch (purpose) {
  case ChartDrawingPurpose::observation:
    return "eye";
  case ChartDrawingPurpose::support:
    return "arrow.down.to.line";
  case ChartDrawingPurpose::resistance:
    return "arrow.up.to.line";
  case ChartDrawingPurpose::target:
    return "scope";
  case ChartDrawingPurpose::invalidation:
    return "xmark.octagon";
  case ChartDrawingPurpose::event:
    return "calendar.badge.exclamationmark";
  }
  return {};
}

std::string_view title(ChartDrawingSyncScope scope) {
  switch (scope) {
  case ChartDrawingSyncScope::chart:
    return "This chart";
  case ChartDrawingSyncScope::symbol:
    return "This symbol";
  case ChartDrawingSyncScope::workspace:
    return "Workspace";
  }
  return {};
}

// Only the returned copy is trimmed. A fibonacci labelled with blanks shows as "Fib", while its
// stored label stays as it was.
std::string ChartDrawing::displayName() const {
  std::string name = trimmed(label);
  if (!name.empty())
    return name;
  return std::string(title(kind));
}

std::optional<int> ChartDrawing::durationDays() const {
  const auto first = SelectionDates::parse(start.date);
  const auto second = SelectionDates::parse(end.date);
  if (!first || !second)
    return std::nullopt;
  // Ordering the two dates first makes the result the same whichever anchor was placed first.
  const Date earlier = std::min(*first, *second);
  const Date later = std::max(*first, *second);
  // Calendar days between the local days, less one when the later time of day comes before the earlier's.
  long long days = localDayNumber(later) - localDayNumber(earlier);
  // From 10 March 18:00 to 12 March 09:00 the day numbers differ by 2, but two days after the
  // start is 12 March 18:00, past the end, so the count drops to 1. Two times on the same day skip
  // this step and stay at 0.
  if (days > 0 && addCalendarDays(earlier, static_cast<int>(days)) > later)
    --days;
  return static_cast<int>(std::max(days, 0LL));
}

std::string ChartDrawing::evidenceSummary() const {
  // A note returns here, so its end anchor and its dates play no part in the text.
  if (kind == ChartDrawingKind::text)
    return std::string(title(purpose.value_or(ChartDrawingPurpose::observation))) + " at $" +
           drawingFixed2(start.price);
  // Relative to the start price: from 200 to 150 is -50 / 200 * 100 = -25. An unvalidated start of
  // zero or less gives 0 % in place of a division, while the change below is still the real
  // difference.
  const double percent = start.price > 0 ? (end.price - start.price) / start.price * 100 : 0;
  const double change = end.price - start.price;
  const auto days = durationDays();
  std::string text;
  // The sign is written separately and the number as a magnitude, which keeps an ASCII minus from
  // appearing beside U+2212. The 200 to 150 case over ten days reads "−25.00% · − $50.00 · 10d".
  text.append(drawingSign(percent)).append(drawingFixed2(std::fabs(percent))).append("%");
  text.append(" \u00B7 ").append(drawingSign(change)).append(" $").append(drawingFixed2(std::fabs(change)));
  text.append(" \u00B7 ").append(days ? std::to_string(*days) + "d" : std::string("duration unavailable"));
  return text;
}

void ChartDrawing::validate() const {
  // One message stands for every failed check, so the caller cannot tell from it which field was
  // refused.
  if (!drawingIsValid(*this))
    throw NativeStrategyError::invalid(std::string(kInvalidChartDrawingMessage));
}

std::vector<ChartDrawing> ChartDrawing::visible(std::span<const ChartDrawing> drawings,
                                                const std::optional<std::string> &cursor) {
  std::vector<ChartDrawing> kept;
  const auto limit = cursor ? SelectionDates::parse(*cursor) : std::nullopt;
  // Without a readable cursor nothing is kept, rather than everything, so no drawing later than an
  // unknown cutoff slips through.
  if (!limit)
    return kept;
  for (const ChartDrawing &drawing : drawings) {
    const auto first = SelectionDates::parse(drawing.start.date);
    const auto second = SelectionDates::parse(drawing.end.date);
    // Both anchors are compared because either may be the later one. A drawing that crosses the
    // cursor is dropped whole, not shortened, and one ending exactly on it stays.
    if (first && second && *first <= *limit && *second <= *limit)
      kept.push_back(drawing);
  }
  return kept;
}

std::vector<ChartDrawing> ChartDrawing::renderable(std::span<const ChartDrawing> drawings, std::string_view symbol,
                                                   const std::optional<std::string> &cursor) {
  std::vector<ChartDrawing> kept;
  for (const ChartDrawing &drawing : drawings)
    if (drawing.shown() && (!drawing.symbol || *drawing.symbol == symbol))
      kept.push_back(drawing);
  // The guard matters: visible() returns nothing for an absent cursor, whereas here absence means
  // no cutoff. A cursor that is present but unreadable still empties the result.
  if (cursor)
    kept = visible(kept, cursor);
  // Drawings painted later cover earlier ones. Entries "b" at 0, "a" with no index and "c" at -1
  // come out as c, a, b; the id settles ties, so the order does not hang on the input unless ids
  // repeat.
  std::stable_sort(kept.begin(), kept.end(), [](const ChartDrawing &a, const ChartDrawing &b) {
    if (a.stackIndex() != b.stackIndex())
      return a.stackIndex() < b.stackIndex();
    return a.id < b.id;
  });
  return kept;
}

Json toJson(const ChartAnchor &value) { return JsonObjectWriter().field("date", value.date).field("price", value.price).done(); }

// Filled in a local and moved at the end, so a read that throws leaves `out` untouched.
void fromJson(const JsonReader &reader, ChartAnchor &out) {
  ChartAnchor anchor;
  anchor.date = reader.required<std::string>("date");
  anchor.price = reader.required<double>("price");
  out = std::move(anchor);
}

// The keys are spelled out again in fromJson below; a rename on one side alone breaks reading back
// what was written.
Json toJson(const ChartDrawing &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("kind", value.kind)
      .field("start", value.start)
      .field("end", value.end)
      .field("label", value.label)
      .field("purpose", value.purpose)
      .field("color", value.color)
      .field("width", value.width)
      .field("locked", value.locked)
      .field("symbol", value.symbol)
      .field("pane", value.pane)
      .field("isVisible", value.isVisible)
      .field("syncScope", value.syncScope)
      .field("zIndex", value.zIndex)
      .field("createdAt", value.createdAt)
      .done();
}

// Limits are not applied here: a width of 9 or a malformed colour is stored as read. Fields read
// with optional() stay absent instead of taking a default, so shown() and stackIndex() supply the
// fallback at use and encoding again does not add keys.
void fromJson(const JsonReader &reader, ChartDrawing &out) {
  ChartDrawing drawing;
  drawing.id = reader.required<std::string>("id");
  drawing.kind = reader.required<ChartDrawingKind>("kind");
  drawing.start = reader.required<ChartAnchor>("start");
  drawing.end = reader.required<ChartAnchor>("end");
  drawing.label = reader.required<std::string>("label");
  drawing.purpose = reader.optional<ChartDrawingPurpose>("purpose");
  drawing.color = reader.required<std::string>("color");
  drawing.width = reader.required<int>("width");
  drawing.locked = reader.required<bool>("locked");
  drawing.symbol = reader.optional<std::string>("symbol");
  drawing.pane = reader.optional<int>("pane");
  drawing.isVisible = reader.optional<bool>("isVisible");
  drawing.syncScope = reader.optional<ChartDrawingSyncScope>("syncScope");
  drawing.zIndex = reader.optional<int>("zIndex");
  drawing.createdAt = reader.optional<std::string>("createdAt");
  out = std::move(drawing);
}

} // namespace lv
