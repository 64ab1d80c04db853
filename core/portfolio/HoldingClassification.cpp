// JSON form, business-location rule and source proof of an SEC classification.
#include "core/portfolio/HoldingClassification.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/settings/HashCombine.hpp"

#include <algorithm>

namespace lv {

namespace {

// Proves a stored classification by deriving its fields again from the source text kept beside
// them. The checks run from cheap to costly: the record's form, the presence of a source, its size
// and digest, and only then parsing and field comparison. The small JSON helpers turn a missing or
// wrongly typed member into nothing, so a damaged document ends as a mismatch. The JSON functions
// carry the source along with the fields, which lets a reloaded record be proved again.
constexpr std::string_view kMalformedClassification = "Invalid sourced classification.";
constexpr std::string_view kUnsourcedClassification = "Original SEC response is required to verify a classification.";
constexpr std::string_view kClassificationMismatch = "classification does not match its source";
constexpr std::string_view kLocationMismatch = "location does not match its source";

// The 50 states, the District of Columbia, Puerto Rico and the US Virgin Islands.
constexpr std::string_view kUnitedStatesCodes =
    "AL AK AZ AR CA CO CT DE DC FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK "
    "OR PA RI SC SD TN TX UT VT VA WA WV WI WY PR VI";

bool isUnitedStatesCode(std::string_view code) {
  if (code.empty() || code.find(' ') != std::string_view::npos)
    return false;
  for (std::size_t start = 0; start < kUnitedStatesCodes.size();) {
    // For the last code find returns npos, and min turns that into the end of the list. "VI" is
    // thus still compared, and the next start lies past the end and stops the loop.
    const std::size_t end = std::min(kUnitedStatesCodes.find(' ', start), kUnitedStatesCodes.size());
    if (kUnitedStatesCodes.substr(start, end - start) == code)
      return true;
    start = end + 1;
  }
  return false;
}

bool isAsciiDigitText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path is rebuilt from the record's own number, so a link to another company's submissions
// fails: cik 0000001234 needs exactly /submissions/CIK0000001234.json. A link carrying a user name
// or password is refused.
bool isSubmissionsUrl(std::string_view url, std::string_view host, const std::string &cik) {
  const auto parts = urlParts(url);
  return parts && parts->scheme == "https" && parts->host == host && parts->path == "/submissions/CIK" + cik + ".json" &&
         !parts->user && !parts->password;
}

bool hasSoundForm(const HoldingClassification &record, Date now, std::string_view host) {
  if (record.ticker.empty())
    return false;
  // Runs before the link check, which builds its expected path from this number.
  if (record.cik.size() != 10 || !isAsciiDigitText(record.cik))
    return false;
  if (!isSubmissionsUrl(record.sourceURL, host, record.cik))
    return false;
  const auto retrieved = SelectionDates::parse(record.retrievedAt);
  if (!retrieved || *retrieved > now)
    return false;
  // Tests the length only. Whether these characters are the right digest is settled in validate,
  // by comparison with the digest of the source.
  return graphemeCount(record.sourceHash) == 64;
}

// The result points into the given object, so the parsed document must outlive it. Null covers
// both a non-object and a missing key.
const Json *memberOf(const Json &object, std::string_view key) {
  if (!object.is_object())
    return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const Json &object, std::string_view key) {
  const Json *value = memberOf(object, key);
  if (!value || !value->is_string())
    return std::nullopt;
  return value->get<std::string>();
}

// An empty or non-text source value counts as no value.
bool optionalFollows(const Json &object, std::string_view key, const std::optional<std::string> &field) {
  auto source = textMember(object, key);
  if (source && source->empty())
    source.reset();
  // Two absent values agree. A record that stores an empty text here fails, because the source
  // side is never an empty text at this point.
  return source == field;
}

bool listsTicker(const Json &object, const std::string &ticker) {
  const Json *tickers = memberOf(object, "tickers");
  if (!tickers || !tickers->is_array())
    return false;
  // The loop does not return at the first match, because a single non-text item anywhere
  // disqualifies the whole list, even after the ticker was found.
  bool found = false;
  for (const auto &item : *tickers) {
    if (!item.is_string())
      return false;
    found = found || item.get_ref<const std::string &>() == ticker;
  }
  return found;
}

bool identifiesCompany(const Json &object, const HoldingClassification &record) {
  const auto cik = textMember(object, "cik");
  const auto name = textMember(object, "name");
  // The number is compared by value, since the source may write it without leading zeros, while
  // the company name must match exactly.
  return cik && sameCikNumber(*cik, record.cik) && name && *name == record.company && listsTicker(object, record.ticker);
}

} // namespace

bool sameCikNumber(std::string_view answer, std::string_view cik) {
  if (answer.size() > 10 || !isAsciiDigitText(answer) || cik.size() > 10 || !isAsciiDigitText(cik))
    return false;
  // Strips leading zeros and compares the rest as text, so no integer conversion is needed:
  // "0000001234" and "1234" both become "1234". A number of zeros alone becomes empty, which makes
  // "0" equal "0000000000".
  const auto significant = [](std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
  };
  return significant(answer) == significant(cik);
}

std::optional<std::string> HoldingClassification::location(const std::optional<std::string> &code,
                                                           const std::optional<std::string> &description) {
  if (code && isUnitedStatesCode(*code))
    return "United States · " + *code;
  // A code outside the list is never shown itself: without a usable description the result is
  // nothing.
  if (description && !description->empty())
    return description;
  return std::nullopt;
}

void HoldingClassification::validate(Date now, std::string_view submissionsHost) const {
  if (!hasSoundForm(*this, now, submissionsHost))
    throw SelectionError::invalid(std::string(kMalformedClassification));
  if (!sourceJSON)
    throw SelectionError::invalid(std::string(kUnsourcedClassification));
  const std::string_view bytes = *sourceJSON;
  // The size test comes first so that an oversized source is refused before any hashing; exactly
  // 2,000,000 bytes still pass. The digest is compared as text, so the letter case of sourceHash
  // matters.
  if (bytes.size() > kClassificationSourceLimit || SelectionHash::bytesDigest(bytes) != sourceHash)
    throw SelectionError::corrupt(std::string(kClassificationMismatch));

  const Json document = parseJson(bytes);
  // Separates two refusals: a bare value such as 42 is a syntax error here, while a list gets
  // through and is refused below as a mismatch.
  if (!document.is_object() && !document.is_array())
    throw JsonSyntaxError("The data is not valid JSON (the top level is neither an object nor a list).");
  if (!document.is_object() || !identifiesCompany(document, *this) || !optionalFollows(document, "sic", sic) ||
      !optionalFollows(document, "sicDescription", industry))
    throw SelectionError::corrupt(std::string(kClassificationMismatch));

  // A missing address at either level yields no location, and the record then passes only if it
  // claims none.
  const Json *addresses = memberOf(document, "addresses");
  const Json *business = addresses ? memberOf(*addresses, "business") : nullptr;
  const auto derived = business ? location(textMember(*business, "stateOrCountry"), textMember(*business, "stateOrCountryDescription"))
                                : std::nullopt;
  if (derived != businessLocation)
    throw SelectionError::corrupt(std::string(kLocationMismatch));
}

Json toJson(const HoldingClassification &classification) {
  return JsonObjectWriter()
      .field("ticker", classification.ticker)
      .field("cik", classification.cik)
      .field("company", classification.company)
      .field("sic", classification.sic)
      .field("industry", classification.industry)
      .field("businessLocation", classification.businessLocation)
      .field("sourceURL", classification.sourceURL)
      .field("retrievedAt", classification.retrievedAt)
      .field("sourceHash", classification.sourceHash)
      .field("sourceJSON", classification.sourceJSON)
      .done();
}

// Reads fields without judging them; the proof against the source happens only in validate. The
// keys must stay the same as those toJson writes, or stored records stop loading.
void fromJson(const JsonReader &reader, HoldingClassification &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.cik = reader.required<std::string>("cik");
  out.company = reader.required<std::string>("company");
  out.sic = reader.optional<std::string>("sic");
  out.industry = reader.optional<std::string>("industry");
  out.businessLocation = reader.optional<std::string>("businessLocation");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.retrievedAt = reader.required<std::string>("retrievedAt");
  out.sourceHash = reader.required<std::string>("sourceHash");
  out.sourceJSON = reader.optional<std::string>("sourceJSON");
}

} // namespace lv

std::size_t std::hash<lv::HoldingClassification>::operator()(const lv::HoldingClassification &classification) const noexcept {
  const std::hash<std::string> text;
  const auto optionalText = [&](const std::optional<std::string> &value) {
    // An absent value gives 0, while a present one is combined with 1 first, to keep an empty text
    // apart from no value.
    return value ? lv::hashCombine(1, text(*value)) : std::size_t{0};
  };
  // Covers the same ten fields as the defaulted equality, so equal records hash alike. A field
  // taken out of the comparison must leave the hash too.
  std::size_t seed = text(classification.ticker);
  for (const std::string *field : {&classification.cik, &classification.company, &classification.sourceURL,
                                   &classification.retrievedAt, &classification.sourceHash})
    seed = lv::hashCombine(seed, text(*field));
  for (const auto *field : {&classification.sic, &classification.industry, &classification.businessLocation,
                            &classification.sourceJSON})
    seed = lv::hashCombine(seed, optionalText(*field));
  return seed;
}
