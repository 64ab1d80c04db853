// Proof of an SEC classification against the submissions answer it carries, and the location rule.
#include "core/portfolio/HoldingClassification.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

constexpr const char *kHost = "data.sec.gov";
// One text covers a wrong hash, size, company, ticker, SIC, industry or answer CIK, so a row that
// expects it cannot tell which check refused. Each row therefore has to break one thing only.
constexpr const char *kMismatch = "Selection archive failed verification: classification does not match its source";
// The location has a text of its own. A row that expects it also shows that the hash and the other
// fields did not refuse the record first.
constexpr const char *kLocationMismatch = "Selection archive failed verification: location does not match its source";
constexpr const char *kMalformed = "Invalid sourced classification.";
constexpr const char *kUnsourced = "Original SEC response is required to verify a classification.";

// A fixed clock, thirty minutes after the retrievedAt of the Apple record. The boundary rows rest
// on it: 09:30:00 passes and 09:30:01 counts as the future.
const Date kVerifiedAt = *parseIso8601("2026-12-16T09:30:00Z");

// The file is read on the first call and kept in a static, so the returned reference stays valid
// for later calls. Tests edit copies of this text, never the text itself.
const std::string &appleAnswer() {
  static const std::string body = readFile(std::string(LV_FIXTURES_DIR) + "/sec/submissions__CIK0000320193_trimmed.json");
  return body;
}

// What the SEC client builds from the recorded Apple answer.
HoldingClassification appleClassification() {
  // The hash and the stored source come from the same bytes, and each literal has to agree with
  // the recording. If the fixture is recorded again with other values, these fields must follow or
  // the unchanged record stops verifying.
  return HoldingClassification{.ticker = "AAPL",
                               .cik = "0000320193",
                               .company = "Apple Inc.",
                               .sic = "3571",
                               .industry = "Electronic Computers",
                               .businessLocation = HoldingClassification::location("CA", "CA"),
                               .sourceURL = "https://data.sec.gov/submissions/CIK0000320193.json",
                               .retrievedAt = "2026-12-16T09:00:00Z",
                               .sourceHash = SelectionHash::bytesDigest(appleAnswer()),
                               .sourceJSON = appleAnswer()};
}

// The answer with one exact piece of text replaced; the piece must occur.
std::string answerWith(const std::string &from, const std::string &to) {
  std::string body = appleAnswer();
  // Only the first occurrence is replaced. This matters for text that appears twice, such as the
  // stateOrCountry of the two addresses.
  const auto at = body.find(from);
  // ASSERT_NE cannot be used in a function that returns a value, so a missing piece is reported
  // here and the answer goes back unedited. The rest of the test still runs, but the test is
  // already marked as failed.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    body.replace(at, from.size(), to);
  return body;
}

// A new source with its hash recomputed, so only the field checks can refuse it.
void resource(HoldingClassification &c, std::string body) {
  // The hash has to be taken before the move in the next statement, because afterwards body no
  // longer holds a defined text.
  c.sourceHash = SelectionHash::bytesDigest(body);
  c.sourceJSON = std::move(body);
}

// proven means validate returned without throwing. corrupt and invalid split SelectionError by its
// kind, and syntax stands for a JsonSyntaxError, where the source could not be read as JSON.
enum class Outcome { proven, invalid, corrupt, syntax };

struct Verdict {
  Outcome outcome;
  std::string text;
};

// Turns the exceptions of validate into a value that tables can compare. An exception of another
// type is not caught and fails the test that called it.
Verdict verify(const HoldingClassification &c, Date now = kVerifiedAt) {
  try {
    c.validate(now, kHost);
    return {Outcome::proven, ""};
  } catch (const SelectionError &error) {
    // Every kind other than corrupt becomes invalid. The text then separates a malformed record
    // from one without its source.
    return {error.kind == SelectionError::Kind::corrupt ? Outcome::corrupt : Outcome::invalid, error.what()};
  } catch (const JsonSyntaxError &error) {
    return {Outcome::syntax, error.what()};
  }
}

TEST(HoldingClassification, RecordedAppleAnswerVerifiesAndRoundTrips) {
  const HoldingClassification apple = appleClassification();
  // appleClassification computes its location with the same rule that validation is tested
  // against, so this literal pins the result independently.
  EXPECT_EQ(apple.businessLocation, "United States · CA");
  // The text is compared before the outcome so that a failure prints the reason for the refusal.
  EXPECT_EQ(verify(apple).text, "");
  EXPECT_EQ(verify(apple).outcome, Outcome::proven);

  const auto decoded = decodeJsonText<HoldingClassification>(encodeJsonText(apple));
  EXPECT_EQ(decoded, apple);
  EXPECT_EQ(decoded.sourceJSON, appleAnswer()) << "the source survives byte for byte";
  EXPECT_EQ(verify(decoded).outcome, Outcome::proven);
  // Equal records must hash equally, or a decoded record would not be found in a hashed container
  // that holds the original.
  EXPECT_EQ(std::hash<HoldingClassification>{}(decoded), std::hash<HoldingClassification>{}(apple));
}

TEST(HoldingClassification, AnswerCikComparesByNumber) {
  HoldingClassification bare = appleClassification();
  // Only the answer changes here; the record keeps its ten-digit form. 0000320193 and 320193 are
  // the same number, so the leading zeros in the answer do not matter.
  resource(bare, answerWith("\"cik\": \"0000320193\"", "\"cik\": \"320193\""));
  EXPECT_EQ(verify(bare).outcome, Outcome::proven) << verify(bare).text;

  // The values are pasted in as raw JSON, so their quotes are part of the test and the last one
  // becomes a JSON number. The fourteen-digit value equals 320193 as a number and is still
  // refused, which shows that length is checked as well as value.
  const std::pair<const char *, const char *> refused[] = {
      {"\"320194\"", "another company"},
      {"\"00000000320193\"", "more than ten digits"},
      {"\"\"", "empty"},
      {"\"+320193\"", "a sign"},
      {"\"３２０１９３\"", "non-ASCII digits"},
      {"320193", "a number, not a text"},
  };
  for (const auto &[value, description] : refused) {
    SCOPED_TRACE(description);
    HoldingClassification c = appleClassification();
    // The hash is recomputed for the edited answer. Without that, every row would fail on the hash
    // and prove nothing about the CIK.
    resource(c, answerWith("\"cik\": \"0000320193\"", std::string("\"cik\": ") + value));
    const Verdict verdict = verify(c);
    EXPECT_EQ(verdict.outcome, Outcome::corrupt);
    EXPECT_EQ(verdict.text, kMismatch);
  }
}

TEST(HoldingClassification, VariantsAreRefusedWithTheirText) {
  // The change is a std::function because two of the rows capture the padded source, which a plain
  // function pointer could not do.
  struct Case {
    const char *description;
    std::function<void(HoldingClassification &)> change;
    Outcome outcome;
    std::string text;
  };
  // Spaces after the closing brace are still valid JSON, so the source reaches exactly the limit
  // without changing its meaning, and one more space crosses it. The fixture has to be shorter
  // than the limit, since the unsigned subtraction would otherwise wrap.
  const std::string padded2M = appleAnswer() + std::string(kClassificationSourceLimit - appleAnswer().size(), ' ');
  // A fault in the form of the record gives invalid, a disagreement with the source gives corrupt.
  // The two rows with a bad CIK also adapt the URL, so that the CIK is the only thing wrong with
  // them.
  const Case cases[] = {
      // The form of the record.
      {"empty ticker", [](auto &c) { c.ticker.clear(); }, Outcome::invalid, kMalformed},
      {"nine-digit cik", [](auto &c) { c.cik = "000320193"; c.sourceURL = "https://data.sec.gov/submissions/CIK000320193.json"; },
       Outcome::invalid, kMalformed},
      {"cik with a letter", [](auto &c) { c.cik = "000032019A"; c.sourceURL = "https://data.sec.gov/submissions/CIK000032019A.json"; },
       Outcome::invalid, kMalformed},
      {"http", [](auto &c) { c.sourceURL = "http://data.sec.gov/submissions/CIK0000320193.json"; }, Outcome::invalid, kMalformed},
      {"another host", [](auto &c) { c.sourceURL = "https://www.sec.gov/submissions/CIK0000320193.json"; }, Outcome::invalid,
       kMalformed},
      {"host of another case", [](auto &c) { c.sourceURL = "https://DATA.SEC.GOV/submissions/CIK0000320193.json"; },
       Outcome::invalid, kMalformed},
      {"unpadded CIK in the path", [](auto &c) { c.sourceURL = "https://data.sec.gov/submissions/CIK320193.json"; },
       Outcome::invalid, kMalformed},
      {"another company's path", [](auto &c) { c.sourceURL = "https://data.sec.gov/submissions/CIK0000789019.json"; },
       Outcome::invalid, kMalformed},
      {"user name in the URL", [](auto &c) { c.sourceURL = "https://reader@data.sec.gov/submissions/CIK0000320193.json"; },
       Outcome::invalid, kMalformed},
      {"user and password in the URL",
       [](auto &c) { c.sourceURL = "https://reader:pw@data.sec.gov/submissions/CIK0000320193.json"; }, Outcome::invalid,
       kMalformed},
      {"not a URL", [](auto &c) { c.sourceURL = "data.sec.gov/submissions/CIK0000320193.json"; }, Outcome::invalid, kMalformed},
      {"retrievedAt one second ahead", [](auto &c) { c.retrievedAt = "2026-12-16T09:30:01Z"; }, Outcome::invalid, kMalformed},
      {"retrievedAt exactly now", [](auto &c) { c.retrievedAt = "2026-12-16T09:30:00Z"; }, Outcome::proven, ""},
      {"retrievedAt as a past day", [](auto &c) { c.retrievedAt = "2026-12-01"; }, Outcome::proven, ""},
      {"retrievedAt unreadable", [](auto &c) { c.retrievedAt = "yesterday"; }, Outcome::invalid, kMalformed},
      {"hash of 63 characters", [](auto &c) { c.sourceHash.pop_back(); }, Outcome::invalid, kMalformed},
      {"no sourceJSON", [](auto &c) { c.sourceJSON.reset(); }, Outcome::invalid, kUnsourced},
      // The source.
      {"one byte changed", [](auto &c) { (*c.sourceJSON)[c.sourceJSON->find("Apple Inc.")] = 'a'; }, Outcome::corrupt, kMismatch},
      {"upper-case hash",
       [](auto &c) {
         // The upper-case text is still 64 characters long, so it passes the form check that stops
         // the 63-character hash and fails only in the comparison. The cast is needed because
         // toupper is undefined for negative char values.
         for (auto &ch : c.sourceHash)
           ch = char(std::toupper(static_cast<unsigned char>(ch)));
       },
       Outcome::corrupt, kMismatch},
      {"2,000,000 bytes are read", [&](auto &c) { resource(c, padded2M); }, Outcome::proven, ""},
      {"2,000,001 bytes", [&](auto &c) { resource(c, padded2M + " "); }, Outcome::corrupt, kMismatch},
      {"a top-level list", [](auto &c) { resource(c, "[" + appleAnswer() + "]"); }, Outcome::corrupt, kMismatch},
      {"a bare value", [](auto &c) { resource(c, "\"0000320193\""); }, Outcome::syntax,
       "The data is not valid JSON (the top level is neither an object nor a list)."},
      {"not JSON", [](auto &c) { resource(c, appleAnswer().substr(0, 100)); }, Outcome::syntax,
       "The data is not valid JSON (byte 101)."},
      {"another name", [](auto &c) { c.company = "Apple Inc"; }, Outcome::corrupt, kMismatch},
      {"ticker not listed", [](auto &c) { c.ticker = "AAPX"; }, Outcome::corrupt, kMismatch},
      {"tickers holding a number", [](auto &c) { resource(c, answerWith("\"AAPL\"", "\"AAPL\", 7")); }, Outcome::corrupt,
       kMismatch},
      {"tickers not a list", [](auto &c) { resource(c, answerWith("\"tickers\": [\n    \"AAPL\"\n  ]", "\"tickers\": \"AAPL\"")); },
       Outcome::corrupt, kMismatch},
      {"sic emptied", [](auto &c) { resource(c, answerWith("\"sic\": \"3571\"", "\"sic\": \"\"")); }, Outcome::corrupt, kMismatch},
      {"sic emptied, record without sic",
       [](auto &c) {
         // An empty sic in the answer counts as absent. The row above keeps 3571 in the record and
         // is refused; this one drops it on both sides.
         resource(c, answerWith("\"sic\": \"3571\"", "\"sic\": \"\""));
         c.sic.reset();
       },
       Outcome::proven, ""},
      {"sic removed", [](auto &c) { resource(c, answerWith("\"sic\": \"3571\",", "")); }, Outcome::corrupt, kMismatch},
      {"sic removed, record without sic",
       [](auto &c) {
         // The comma is removed together with the key, otherwise the answer would no longer be
         // valid JSON and the outcome would be syntax.
         resource(c, answerWith("\"sic\": \"3571\",", ""));
         c.sic.reset();
       },
       Outcome::proven, ""},
      {"sic a number, record without sic",
       [](auto &c) {
         // Without quotes 3571 is a JSON number, which is treated as no sic at all. The answer's
         // CIK is stricter: there a number is refused.
         resource(c, answerWith("\"sic\": \"3571\"", "\"sic\": 3571"));
         c.sic.reset();
       },
       Outcome::proven, ""},
      {"record without sic against a sourced one", [](auto &c) { c.sic.reset(); }, Outcome::corrupt, kMismatch},
      {"another industry", [](auto &c) { c.industry = "Electronic computers"; }, Outcome::corrupt, kMismatch},
      {"sicDescription removed", [](auto &c) { resource(c, answerWith("\"sicDescription\": \"Electronic Computers\",", "")); },
       Outcome::corrupt, kMismatch},
      {"another location", [](auto &c) { c.businessLocation = "United States · NY"; }, Outcome::corrupt, kLocationMismatch},
      {"empty location never matches", [](auto &c) { c.businessLocation = ""; }, Outcome::corrupt, kLocationMismatch},
      {"no location against a sourced one", [](auto &c) { c.businessLocation.reset(); }, Outcome::corrupt, kLocationMismatch},
      {"mailing address is not read",
       [](auto &c) {
         // The short text finds the mailing address first, so the business address keeps CA and
         // the record still matches.
         resource(c, answerWith("\"stateOrCountry\": \"CA\"", "\"stateOrCountry\": \"NY\""));
         c.businessLocation = "United States · CA";
       },
       Outcome::proven, ""},
      {"business address moved abroad",
       [](auto &c) {
         // The search text spans four lines, through isForeignLocation, to reach the business
         // address rather than the mailing one. Its line breaks and indentation must equal those
         // of the fixture. The record still says United States · CA, hence the location text.
         resource(c, answerWith("\"stateOrCountry\": \"CA\",\n      \"zipCode\": \"95014\",\n      \"stateOrCountryDescription\": \"CA\",\n"
                                "      \"isForeignLocation\": null",
                                "\"stateOrCountry\": \"A1\",\n      \"stateOrCountryDescription\": \"Alberta, Canada\""));
       },
       Outcome::corrupt, kLocationMismatch},
      {"business address moved abroad, record follows",
       [](auto &c) {
         resource(c, answerWith("\"stateOrCountry\": \"CA\",\n      \"zipCode\": \"95014\",\n      \"stateOrCountryDescription\": \"CA\",\n"
                                "      \"isForeignLocation\": null",
                                "\"stateOrCountry\": \"A1\",\n      \"stateOrCountryDescription\": \"Alberta, Canada\""));
         // A1 is not taken as a United States code, so the location is the description alone,
         // without a country in front.
         c.businessLocation = "Alberta, Canada";
       },
       Outcome::proven, ""},
      {"answer without addresses, record without location",
       [](auto &c) {
         // Renaming the key hides the whole address object and leaves the JSON valid. A missing
         // address matches only a record without a location.
         resource(c, answerWith("\"addresses\"", "\"formerAddresses\""));
         c.businessLocation.reset();
       },
       Outcome::proven, ""},
      {"answer without addresses, record with location",
       [](auto &c) { resource(c, answerWith("\"addresses\"", "\"formerAddresses\"")); }, Outcome::corrupt, kLocationMismatch},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Each row starts from a fresh record, so no change carries over to the next one.
    HoldingClassification record = appleClassification();
    c.change(record);
    // Copied after the row's change. A copy taken earlier would differ by that change and not by
    // anything verification did.
    const HoldingClassification before = record;
    const Verdict verdict = verify(record);
    EXPECT_EQ(verdict.outcome, c.outcome) << verdict.text;
    EXPECT_EQ(verdict.text, c.text);
    EXPECT_EQ(record, before) << "verification changes nothing";
  }
}

TEST(HoldingClassification, LocationRule) {
  struct Case {
    std::optional<std::string> code;
    std::optional<std::string> description;
    std::optional<std::string> location;
  };
  // A known upper-case code wins over the description, as VI shows. Otherwise a description that
  // is not empty is used as it stands, and with neither there is no location. Two good codes in
  // one text, CA NY, count as no code.
  const Case cases[] = {
      {"NY", "NY", "United States · NY"},
      {"CA", std::nullopt, "United States · CA"},
      {"VI", "VIRGIN ISLANDS, U.S.", "United States · VI"},
      {"DC", "", "United States · DC"},
      {"X0", "United Kingdom", "United Kingdom"},
      {std::nullopt, "Ontario, Canada", "Ontario, Canada"},
      {"ny", "", std::nullopt},
      {"ny", "New York", "New York"},
      {"CA NY", std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code.value_or("<none>") + " / " + c.description.value_or("<none>"));
    EXPECT_EQ(HoldingClassification::location(c.code, c.description), c.location);
  }
}

} // namespace
} // namespace lv
