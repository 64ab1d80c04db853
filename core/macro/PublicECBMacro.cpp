// The ECB client: the request with its bounded retries, the answer checks and the CSV decode.
#include "core/macro/PublicECBMacro.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace lv {
namespace {

// Downloads one fixed ECB series as CSV and reduces its daily rates to the last observed value of
// each month. Loading makes up to three attempts with growing waits, and only transient failures
// lead to another one. Each answer passes the status, scheme and size checks, first on its head
// and again once the body is in, and is then decoded. Decoding is all or nothing: one bad row
// refuses the whole answer. Nothing is cached or shared between loads, and the checks and the
// decoder are static, so they work on their arguments alone.
constexpr std::string_view kECBPathAndQuery = "/service/data/FM/D.U2.EUR.4F.KR.DFR.LEV?startPeriod=2022-01-01&format=csvdata";
// The first field of each data row must equal this, and it names the same series as the path
// above.
constexpr std::string_view kECBSeriesKey = "FM.D.U2.EUR.4F.KR.DFR.LEV";
constexpr auto kECBRequestTimeout = std::chrono::milliseconds(45'000);
constexpr int kECBAttempts = 3;
// A zero-based index: both needed columns must lie among the first eleven.
constexpr std::size_t kECBLastHeaderColumn = 10;
constexpr std::size_t kECBMinimumMonths = 13;

// A 5xx answer: retried, and surfaced only inside the three-attempts message.
class ECBTransientServerError : public std::runtime_error {
public:
  // Private to this file, so that load() can tell a retryable status from a final refusal by type.
  explicit ECBTransientServerError(int status)
      : std::runtime_error("ECB returned transient HTTP " + std::to_string(status) + ".") {}
};

// Retries what may pass by itself. A TLS failure, an oversized body or an insecure redirect ends
// the load at once, and so does a cancellation, which must not be answered with another attempt.
bool isRetryableECBFailure(HttpFailure failure) {
  switch (failure) {
  case HttpFailure::timeout:
  case HttpFailure::connectionLost:
  case HttpFailure::cannotConnect:
  case HttpFailure::dnsFailure:
    return true;
  case HttpFailure::tls:
  case HttpFailure::cancelled:
  case HttpFailure::bodyTooLarge:
  case HttpFailure::insecureRedirect:
  case HttpFailure::other:
    return false;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new failure kind is left out.
  return false;
}

// Waits in slices of at most 20 ms, so a cancellation is noticed within about one slice instead of
// after the full delay.
void sleepOnSteadyClock(std::chrono::milliseconds delay, const CancelToken *cancel) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
    if (cancel && cancel->isCancelled())
      throw HttpError(HttpFailure::cancelled, "cancelled", "cancelled while waiting to retry");
    // The last slice is cut to the time left. If the deadline passes between the loop test and
    // this line the difference is negative, and sleep_for returns at once.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20),
                                                                              until - std::chrono::steady_clock::now()));
  }
  // Catches a cancellation during the last slice, and one that was already set when the delay is
  // zero.
  if (cancel && cancel->isCancelled())
    throw HttpError(HttpFailure::cancelled, "cancelled", "cancelled while waiting to retry");
}

// Changes A to Z only and ignores the locale, which suits a URL scheme.
std::string asciiLowerCased(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

SelectionError bodyOverLimit(std::size_t size) {
  return SelectionError::invalid("ECB returned " + std::to_string(size) + " bytes, above the two-megabyte limit.");
}

// Line feed, carriage return, vertical tab, form feed, NEL and the Unicode line and paragraph separators.
std::vector<std::string_view> ecbLines(std::string_view text) {
  // The views point into the text, so the caller must keep it alive while it uses them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  // Ends a line at `end` and resumes after a separator of `width` bytes. Empty lines are dropped,
  // which also handles CRLF: in "a\r\nb" the return closes "a", the line feed closes an empty
  // stretch that is skipped, and the result is "a" and "b".
  auto close = [&](std::size_t end, std::size_t width) {
    if (end > start)
      lines.push_back(text.substr(start, end - start));
    i = end + width;
    start = i;
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // The two- and three-byte separators are matched as UTF-8 sequences, each after a length
      // test, so a sequence cut off at the end is not read past the text.
      close(i, 1);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      close(i, 2);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      close(i, 3);
    } else {
      ++i;
    }
  }
  // Takes the last line when the text does not end in a separator; otherwise it adds nothing.
  close(text.size(), 0);
  return lines;
}

// Quotes do not protect commas; quotes and carriage returns are trimmed from both ends of each field.
std::vector<std::string> ecbFields(std::string_view line) {
  std::vector<std::string> fields = splitText(line, ',');
  for (std::string &field : fields) {
    const auto first = field.find_first_not_of("\"\r");
    // A field of nothing but quotes, or an empty one, has no first character to keep and becomes
    // empty.
    if (first == std::string::npos) {
      field.clear();
      continue;
    }
    // For "4.00" in quotes, six characters, the kept ones run from index 1 to 4, so the length is
    // 4 - 1 + 1 = 4.
    field = field.substr(first, field.find_last_not_of("\"\r") - first + 1);
  }
  return fields;
}

// Exact match, and the first of two equal names wins.
std::optional<std::size_t> columnOf(const std::vector<std::string> &header, std::string_view name) {
  const auto found = std::find(header.begin(), header.end(), name);
  if (found == header.end())
    return std::nullopt;
  return static_cast<std::size_t>(found - header.begin());
}

SelectionError ecbRefusal(const char *message) { return SelectionError::invalid(message); }

} // namespace

// A refused origin does not fail here; origin_ stays empty and load() throws before sending
// anything.
PublicECBMacro::PublicECBMacro(HttpClient &http, const WallClock &wall, Sleeper sleeper,
                               std::optional<std::string> origin, std::optional<std::string> contact)
    : http_(http), wall_(wall), sleeper_(sleeper ? std::move(sleeper) : Sleeper(sleepOnSteadyClock)),
      origin_(NativeMarketDataService::acceptedOrigin(origin ? *origin : std::string(kDefaultECBOrigin))),
      contact_(contact ? *contact : std::string(kDefaultECBContact)) {}

PublicECBMacro::PublicECBMacro(HttpClient &http, const WallClock &wall, const UserDefaults &defaults, Sleeper sleeper)
    : PublicECBMacro(http, wall, std::move(sleeper), defaults.textValue(kECBOriginDefaultsKey),
                     defaults.textValue(kECBContactDefaultsKey)) {}

std::optional<std::string> PublicECBMacro::requestURL() const {
  if (!origin_)
    return std::nullopt;
  return *origin_ + std::string(kECBPathAndQuery);
}

// Each pass of the loop ends in one of three ways: a decoded result is returned, a final error
// leaves the function, or lastFailure is set and the next attempt follows.
MacroCorrelationInput PublicECBMacro::load(const CancelToken *cancel) const {
  const auto url = requestURL();
  if (!url)
    throw ecbRefusal("Invalid ECB endpoint.");
  HttpRequest request;
  request.method = "GET";
  request.url = *url;
  request.timeout = kECBRequestTimeout;
  request.headers = {{"Accept", "text/csv"}, {"User-Agent", "Lumbrevault research " + contact_}};
  // The sink ends the transfer at the first byte past the limit, so the cap here never decides.
  request.bodyCap = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  // A 2xx head goes through the same checks before any body byte: a declared length over the
  // limit ends the transfer at once.
  const HttpHeadCheck head = [](const HttpResponse &answer) { validated(ReceivedBody{}, answer); };

  // Lives outside the loop so that the closing message can quote the last transient failure.
  std::string lastFailure;
  for (int attempt = 1; attempt <= kECBAttempts; ++attempt) {
    try {
      // Fresh for each attempt: bytes from a transfer that broke off must neither count towards
      // the limit nor precede the next answer.
      ReceivedBody received;
      const HttpBodySink sink = [&received](std::string_view piece) {
        // Counted before it is kept, so a piece that crosses the limit is never appended. Exactly
        // 2,000,000 bytes still pass.
        received.size += piece.size();
        if (received.size > kECBBodyLimit)
          throw bodyOverLimit(received.size);
        received.kept.append(piece);
      };
      HttpResponse response = http_.stream(request, sink, cancel, &head);
      // An answer that arrives after cancellation is dropped. The cancelled kind is not retryable,
      // so the handler below passes this error on unchanged.
      if (cancel && cancel->isCancelled())
        throw HttpError(HttpFailure::cancelled, "cancelled", "cancelled after the answer arrived");
      // Must come before validated(), which would turn a 503 into a final refusal and so prevent
      // the retry.
      if (response.status >= 500 && response.status <= 599)
        throw ECBTransientServerError(response.status);
      // For these statuses the body is taken from the response, not from the sink. The refusal
      // still comes from validated(): a 404 ends as "ECB returned HTTP 404."
      if (response.status < 200 || response.status > 299) {
        received.size = response.body.size();
        received.kept = response.body.substr(0, kECBBodyLimit);
      }
      const std::string body = validated(std::move(received), response);
      return decode(body, wall_.now(), *url);
    } catch (const ECBTransientServerError &error) {
      lastFailure = error.what();
    } catch (const HttpError &error) {
      // Tested before the retry rule so that it gets the same sentence as a final URL that is not
      // https.
      if (error.failure == HttpFailure::insecureRedirect)
        throw ecbRefusal("ECB response was not HTTPS.");
      if (!isRetryableECBFailure(error.failure))
        throw;
      lastFailure = error.what();
    }
    // Waits 500 ms after the first attempt and 1000 ms after the second, with no wait after the
    // third, where only the error is left.
    if (attempt < kECBAttempts)
      sleeper_(std::chrono::milliseconds(500 * attempt), cancel);
  }
  throw SelectionError::invalid("ECB request failed after three bounded attempts: " + lastFailure);
}

// Called twice per good answer: on the head with an empty body, where the size test passes
// trivially, and again with what was received.
std::string PublicECBMacro::validated(ReceivedBody body, const HttpResponse &response) {
  if (response.status < 100 || response.status > 599)
    throw ecbRefusal("ECB returned a non-HTTP response.");
  // Stricter than the 2xx range in load(): a 204 or 206 is refused too, since only a 200 is taken
  // as the full CSV.
  if (response.status != 200)
    throw SelectionError::invalid("ECB returned HTTP " + std::to_string(response.status) + ".");
  // The URL after redirects, not the requested one. The scheme is what stands before the first
  // colon, compared without regard to case.
  const auto colon = response.finalUrl.find(':');
  if (colon == std::string::npos || asciiLowerCased(response.finalUrl.substr(0, colon)) != "https")
    throw ecbRefusal("ECB response was not HTTPS.");
  // A missing declared length is accepted; the count of received bytes then sets the limit.
  if (const auto declared = response.declaredLength(); declared && *declared > kECBBodyLimit)
    throw SelectionError::invalid("ECB declared " + std::to_string(*declared) + " bytes, above the two-megabyte limit.");
  if (body.size > kECBBodyLimit)
    throw bodyOverLimit(body.size);
  return std::move(body.kept);
}

MacroCorrelationInput PublicECBMacro::decode(std::string_view body, Date now, const std::string &sourceURL) {
  if (!isValidUtf8(body))
    throw ecbRefusal("ECB response is not UTF-8 CSV.");
  // Line views into `body`; whatever outlives this call is copied out of them. A body of
  // separators alone gives no lines and is refused as a bad header.
  const std::vector<std::string_view> lines = ecbLines(body);
  if (lines.empty())
    throw ecbRefusal("Unexpected ECB CSV header.");
  const std::vector<std::string> header = ecbFields(lines.front());
  const auto timeColumn = columnOf(header, "TIME_PERIOD");
  const auto valueColumn = columnOf(header, "OBS_VALUE");
  if (!timeColumn || !valueColumn || *timeColumn > kECBLastHeaderColumn || *valueColumn > kECBLastHeaderColumn)
    throw ecbRefusal("Unexpected ECB CSV header.");
  // A row must reach this column but may be longer. With the two columns at 8 and 9 it needs ten
  // fields, and commas in quoted text further right do no harm.
  const std::size_t lastColumn = std::max(*timeColumn, *valueColumn);

  std::set<std::string> seenDates;
  std::map<std::string, std::pair<std::string, double>> months;   // month -> latest (date, value)
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = ecbFields(lines[i]);
    if (fields.size() <= lastColumn)
      throw ecbRefusal("Invalid, future or unexpected ECB observation.");
    // Checked on each row, so one row of another series refuses the answer. The foreign name is
    // cut to 80 graphemes to keep the message short.
    if (fields.front() != kECBSeriesKey)
      throw SelectionError::invalid("ECB returned series " + prefixGraphemes(fields.front(), 80) + ", not " +
                                    std::string(kECBSeriesKey) + ".");
    const std::string &date = fields[*timeColumn];
    const auto instant = SelectionDates::parse(date);
    const auto value = parseDecimal(fields[*valueColumn]);
    // A date equal to `now` passes, a later one does not. A repeated date is refused even with the
    // same value, because insert reports false for it.
    if (!instant || *instant > now || !seenDates.insert(date).second || !value || !std::isfinite(*value))
      throw ecbRefusal("Invalid, future or unexpected ECB observation.");
    // The month is the first seven characters, "2024-03" for "2024-03-28". Rows may come in any
    // order: after 27 March, 28 March replaces it and 5 March does not. Comparing as text matches
    // calendar order for zero-padded year-month-day dates.
    auto [kept, inserted] = months.try_emplace(date.substr(0, 7), date, *value);
    if (!inserted && date > kept->second.first)
      kept->second = {date, *value};
  }
  // Counts distinct months, so 12 are refused and 13 accepted. Gaps between them are not checked.
  if (months.size() < kECBMinimumMonths)
    throw ecbRefusal("ECB has insufficient monthly observations.");

  MacroCorrelationInput input;
  MacroSeries &series = input.series;
  series.seriesId = "ECB-DFR-month-end";
  series.title = "ECB deposit facility rate: last observed daily value per month";
  series.units = "percentage points";
  series.frequency = "M";
  series.lastUpdated = "unknown";
  // The map is ordered by month, so the observations come out oldest first. Each carries the day
  // it was observed, not the calendar end of its month.
  for (const auto &[month, kept] : months) {
    series.observations.push_back({kept.first, kept.second});
    if (series.lastUpdated == "unknown" || kept.first > series.lastUpdated)
      series.lastUpdated = kept.first;
  }
  series.dataStatus = "observed";
  series.dataWarning = "Daily ECB observations from 2022 onward aggregated to month-end levels; lastUpdated is the "
                       "latest observation date, not a provider revision timestamp. Latest revised history, not "
                       "point-in-time releases.";
  input.sourceURL = sourceURL;
  input.retrievedAt = formatIso8601(now);
  // The full CSV text travels with the result, next to its URL and retrieval time.
  input.rawSource = std::string(body);
  return input;
}

} // namespace lv
