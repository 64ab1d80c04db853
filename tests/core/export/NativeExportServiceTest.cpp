// Byte-exact export documents: the CSV writer's rules, the run, portfolio and filing tables, memo and JSON.
#include "core/export/NativeExportService.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/records/PortfolioRecords.hpp"
#include "core/records/SecFactRecords.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

using Cell = NativeExportService::Cell;

// The UTF-8 byte order mark. The expected CSV documents start with it once, before the first row;
// the memo has none.
const std::string kBom = "\xEF\xBB\xBF";

// A text cell whose first character after any white space is =, +, - or @ gets an apostrophe in
// front, so that a spreadsheet shows it as text and does not run it as a formula. A leading tab or
// carriage return gets one as well, whatever follows. Cells are always quoted, and quotes inside
// them are doubled.
TEST(ExportCsvWriter, CellsAreQuotedGuardedAndEveryRowEndsWithCrlf) {
  struct Case {
    const char *what;
    // A cell remembers whether it was made from text or from a number, and the rules differ: the
    // text "-" is guarded while the number -5.0 is not.
    Cell cell;
    std::string written;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // One row combines two rules: the text =\"x\" first gains the apostrophe, then its two inner
  // quotes are doubled, then the outer quotes go round the result. Numbers keep at least one
  // decimal, so 100 becomes 100.0, and large ones are written without an exponent. NaN and both
  // infinities become the word Unavailable.
  const std::vector<Case> cases = {
      {"plain text", Cell::ofText("AAPL"), "\"AAPL\""},
      {"equals sign", Cell::ofText("=SUM(A1)"), "\"'=SUM(A1)\""},
      {"spaces before a plus keep their place", Cell::ofText("  +1"), "\"'  +1\""},
      {"leading tab", Cell::ofText("\tnote"), "\"'\tnote\""},
      {"leading carriage return", Cell::ofText("\rnote"), "\"'\rnote\""},
      {"a single minus", Cell::ofText("-"), "\"'-\""},
      {"at sign", Cell::ofText("@cmd"), "\"'@cmd\""},
      {"line break then equals", Cell::ofText("\n=1"), "\"'\n=1\""},
      {"no-break space then minus", Cell::ofText("\xC2\xA0-2"), "\"'\xC2\xA0-2\""},
      {"minus inside is fine", Cell::ofText("a-b"), "\"a-b\""},
      {"white space only", Cell::ofText("   "), "\"   \""},
      {"empty text", Cell::ofText(""), "\"\""},
      {"doubled quotes", Cell::ofText("say \"hi\""), "\"say \"\"hi\"\"\""},
      {"guard and quotes", Cell::ofText("=\"x\""), "\"'=\"\"x\"\"\""},
      {"negative number unguarded", Cell::ofNumber(-5.0), "\"-5.0\""},
      {"whole number", Cell::ofNumber(100), "\"100.0\""},
      {"fraction", Cell::ofNumber(0.25), "\"0.25\""},
      {"zero", Cell::ofNumber(0), "\"0.0\""},
      {"large whole number", Cell::ofNumber(63461870952.0), "\"63461870952.0\""},
      {"not a number", Cell::ofNumber(nan), "\"Unavailable\""},
      {"infinity", Cell::ofNumber(-inf), "\"Unavailable\""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NativeExportService::csv({{c.cell}}), kBom + c.written + "\r\n") << c.what;

  // A table without rows is still the mark followed by one line end, not the mark alone.
  EXPECT_EQ(NativeExportService::csv({}), kBom + "\r\n");
  // Rows may differ in length: the second is not padded with empty cells to match the first.
  EXPECT_EQ(NativeExportService::csv({{Cell::ofText("a"), Cell::ofNumber(1)}, {Cell::ofText("b")}}),
            kBom + "\"a\",\"1.0\"\r\n\"b\"\r\n");
}

// The shared run for the CSV, memo, diagnostics and audit tests. Their expected texts and counts
// are built on these exact values, so a change here has to be carried into each of them.
RunDetail smallRun(bool withSnapshot) {
  RunDetail run;
  run.runID = "RUN-7";
  run.createdAt = "2024-06-28T20:00:00Z";
  run.llmProvider = "On-device";
  run.llmModel = "model-a";
  Recommendation known;
  known.ticker = "AAPL";
  known.action = RecommendationAction::buy;
  known.quantity = 10;
  known.currentPrice = 191.25;
  // The line feed inside the text checks that a quoted CSV cell can span two lines and that the
  // memo keeps the break.
  known.reasoning = "Close above the mean,\nstill rising";
  EvidenceItem first;
  first.source = "Market data";
  first.url = "https://example.com/a";
  first.snippet = "close 191.25";
  EvidenceItem second;
  second.source = "Filing";
  second.url = "https://example.com/b";
  second.snippet = "10-Q";
  known.evidence = {first, second};
  // This recommendation sets no quantity, price or evidence, so the CSV shows the record's
  // defaults: 0.0, 0.0 and an empty sources cell.
  Recommendation odd;
  odd.ticker = "MSFT";
  odd.action = RecommendationAction::none;
  // The unrecognized word is kept beside the action `none`. The CSV prints the word in place of
  // the action, and the memo explains it in a line of its own.
  odd.decodedActionFallback = "accumulate";
  odd.reasoning = "=HYPERLINK(\"x\")";
  run.recommendations = {known, odd};
  // The second note starts with a dash, so it is guarded in the CSV and left as it is in the memo.
  run.notes = {"Observed prices only.", "-dash note"};
  if (withSnapshot) {
    FrozenMarketSnapshot snapshot;
    // The diagnostics test expects this text back unchanged.
    snapshot.contentSHA256 = "not-a-real-hash";
    FrozenMarketSeries aapl;
    aapl.ticker = "AAPL";
    // Two candles here and one for MSFT make the total of 3 that the diagnostics report, beside 2
    // series.
    aapl.candles = {MarketCandle{"2024-06-27", 1, 2, 1, 2, 5, {}}, MarketCandle{"2024-06-28", 1, 2, 1, 2, 5, {}}};
    FrozenMarketSeries msft;
    msft.ticker = "MSFT";
    msft.candles = {MarketCandle{"2024-06-28", 1, 2, 1, 2, 5, {}}};
    snapshot.series = {aapl, msft};
    run.frozenMarketSnapshot = snapshot;
  }
  return run;
}

TEST(ExportRunDocuments, RunCsvHasRecommendationsThenNotes) {
  // Notes share the eight columns of the recommendations: "Run note" stands in the action column,
  // the text in the reasoning column, and the cells that do not apply are empty. Evidence sources
  // are joined with "; " into one cell. The line feed in the reasoning stays a bare one, while
  // rows end with CRLF.
  const std::string expected =
      kBom +
      "\"Run\",\"Date\",\"Ticker\",\"Action\",\"Quantity\",\"Observed price\",\"Reasoning\",\"Evidence sources\"\r\n"
      "\"RUN-7\",\"2024-06-28T20:00:00Z\",\"AAPL\",\"buy\",\"10.0\",\"191.25\",\"Close above the mean,\nstill rising\","
      "\"Market data; Filing\"\r\n"
      "\"RUN-7\",\"2024-06-28T20:00:00Z\",\"MSFT\",\"accumulate\",\"0.0\",\"0.0\",\"'=HYPERLINK(\"\"x\"\")\",\"\"\r\n"
      "\"RUN-7\",\"2024-06-28T20:00:00Z\",\"\",\"Run note\",\"\",\"\",\"Observed prices only.\",\"\"\r\n"
      "\"RUN-7\",\"2024-06-28T20:00:00Z\",\"\",\"Run note\",\"\",\"\",\"'-dash note\",\"\"\r\n";
  EXPECT_EQ(NativeExportService::runCSV(smallRun(false)), expected);

  // With neither recommendations nor notes only the header row remains.
  RunDetail empty;
  empty.runID = "RUN-0";
  EXPECT_EQ(NativeExportService::runCSV(empty),
            kBom + "\"Run\",\"Date\",\"Ticker\",\"Action\",\"Quantity\",\"Observed price\",\"Reasoning\","
                   "\"Evidence sources\"\r\n");
}

TEST(ExportRunDocuments, MemoListsRecommendationsEvidenceFallbackAndNotes) {
  // The memo is Markdown and not a table, so the formula-like reasoning and the dash note appear
  // without an apostrophe, and lines end with a plain line feed. Each evidence item is a block of
  // source, address and snippet closed by an empty line. The line about the unrecognized action
  // follows the reasoning directly, with no empty line between; its three escaped bytes are a dash
  // in UTF-8.
  const std::string expected = "# Lumbrevault research memo\n"
                               "\n"
                               "Run: RUN-7\n"
                               "Created: 2024-06-28T20:00:00Z\n"
                               "Model: On-device / model-a\n"
                               "\n"
                               "Research observations; not financial advice.\n"
                               "\n"
                               "## AAPL\n"
                               "\n"
                               "Close above the mean,\nstill rising\n"
                               "\n"
                               "Source: Market data\n"
                               "https://example.com/a\n"
                               "close 191.25\n"
                               "\n"
                               "Source: Filing\n"
                               "https://example.com/b\n"
                               "10-Q\n"
                               "\n"
                               "## MSFT\n"
                               "\n"
                               "=HYPERLINK(\"x\")\n"
                               "Backend emitted unrecognized action \"accumulate\" \xE2\x80\x94 shown as NONE\n"
                               "\n"
                               "## Notes\n"
                               "\n"
                               "Observed prices only.\n"
                               "-dash note\n";
  EXPECT_EQ(NativeExportService::memo(smallRun(false)), expected);

  RunDetail empty;
  empty.runID = "RUN-0";
  const std::string memo = NativeExportService::memo(empty);
  // The notes heading is written even when there are no notes. Only the end of the memo is
  // compared, which leaves the header lines of a default record open.
  EXPECT_TRUE(memo.ends_with("Research observations; not financial advice.\n\n## Notes\n\n")) << memo;
}

TEST(ExportRunDocuments, DiagnosticsCarrySnapshotKeysOnlyWithSnapshot) {
  // The text is parsed first so that a difference shows as JSON values. The byte comparison
  // further down then fixes the serialized form as well.
  const Json withSnapshot = parseJson(NativeExportService::diagnostics(smallRun(true)));
  // The evidence count adds up the items of all recommendations: two for AAPL and none for MSFT.
  const Json expected = {{"schemaVersion", 1},
                         {"runID", "RUN-7"},
                         {"createdAt", "2024-06-28T20:00:00Z"},
                         {"provider", "On-device"},
                         {"model", "model-a"},
                         {"recommendationCount", 2},
                         {"evidenceCount", 2},
                         {"frozenMarketStatus", "PASS"},
                         {"frozenMarketSeriesCount", 2},
                         {"frozenMarketCandleCount", 3},
                         {"frozenMarketSHA256", "not-a-real-hash"},
                         {"notes", Json::array({"Observed prices only.", "-dash note"})}};
  EXPECT_EQ(withSnapshot, expected);
  // Equal values could still be written with other spacing or key order, so the output must also
  // match what `SelectionHash::data` produces for the same object.
  EXPECT_EQ(NativeExportService::diagnostics(smallRun(true)), SelectionHash::data(expected));

  const Json without = parseJson(NativeExportService::diagnostics(smallRun(false)));
  // The status key stays without a snapshot and takes another value; the three keys checked next
  // are left out entirely, not set to null or zero.
  EXPECT_EQ(without.at("frozenMarketStatus"), "NOT TESTED");
  for (const char *key : {"frozenMarketSeriesCount", "frozenMarketCandleCount", "frozenMarketSHA256"})
    EXPECT_FALSE(without.contains(key)) << key;
  // The twelve keys of the full document less those three. The count also catches a key added by
  // mistake.
  EXPECT_EQ(without.size(), 9u);
}

TEST(ExportRunDocuments, AuditJsonIsTheCanonicalRecordAndRefusesNonFiniteNumbers) {
  const RunDetail run = smallRun(true);
  const std::string audit = NativeExportService::json(run);
  // The audit file must hold the same bytes as the record's encoding passed through
  // `SelectionHash::data`, so a changed layout fails here even if it still decodes.
  EXPECT_EQ(audit, SelectionHash::data(encodeJson(run)));
  const RunDetail back = decodeJsonText<RunDetail>(audit);
  EXPECT_EQ(back.runID, "RUN-7");
  // This covers the MSFT entry too, so `none` and its fallback word have to survive the round trip
  // together.
  EXPECT_EQ(back.recommendations, run.recommendations);
  EXPECT_EQ(back.frozenMarketSnapshot, run.frozenMarketSnapshot);

  RunDetail broken = run;
  // JSON has no notation for infinity or NaN. The export throws, where the CSV would write
  // Unavailable, and it does so for a price inside a list as well as for the cash in a nested
  // record below.
  broken.recommendations[0].currentPrice = std::numeric_limits<double>::infinity();
  EXPECT_THROW(NativeExportService::json(broken), JsonEncodeError);
  // Starting again from the good run leaves the cash as the only bad number. Otherwise the
  // infinite price from the previous step could cause the throw.
  broken = run;
  broken.portfolioSnapshot.cash = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(NativeExportService::json(broken), JsonEncodeError);
}

TEST(ExportPortfolio, EmptyAndTwoHoldingPortfolios) {
  // Five rows of two cells come before the table of holdings. Only the time is set by the test;
  // "observed", the empty warning and the zeros come from a default record.
  const std::string preambleEmpty = kBom +
                                    "\"Local paper portfolio\",\"2024-07-01T10:00:00Z\"\r\n"
                                    "\"Data status\",\"observed\"\r\n"
                                    "\"Warning\",\"\"\r\n"
                                    "\"Cash USD\",\"0.0\"\r\n"
                                    "\"Equity USD\",\"0.0\"\r\n";
  const std::string header = "\"Ticker\",\"Quantity\",\"Average cost USD\",\"Observed price USD\",\"Value USD\","
                             "\"Unrealized P&L USD\",\"Thesis\"\r\n";
  PortfolioSnapshot empty;
  empty.updatedAt = "2024-07-01T10:00:00Z";
  EXPECT_EQ(NativeExportService::portfolioCSV(empty), preambleEmpty + header);

  // The copy brings along the update time, so the first row is the same in both documents.
  PortfolioSnapshot two = empty;
  two.cash = 2500.5;
  two.equity = 10000;
  two.dataStatus = "stale";
  two.dataWarning = "Quotes are 2 days old";
  PortfolioHolding aapl;
  aapl.ticker = "AAPL";
  aapl.quantity = 10;
  aapl.averageCost = 150;
  aapl.currentPrice = 190.5;
  aapl.marketValue = 1905;
  // The profit agrees with the other fields: 1905 less 10 times 150 is 405.
  aapl.unrealizedPnL = 405;
  // The thesis is text and gets the apostrophe for its plus sign, while the negative profit of the
  // next holding is a number and does not.
  aapl.thesis = "+ services growth";
  PortfolioHolding msft;
  msft.ticker = "MSFT";
  msft.quantity = 2.5;
  msft.averageCost = 400;
  // A missing price affects its own cell only: the row stays, and the value and profit are printed
  // from their own fields and not worked out from the price.
  msft.currentPrice = std::numeric_limits<double>::quiet_NaN();
  msft.marketValue = 1000;
  msft.unrealizedPnL = -12.75;
  two.holdings = {aapl, msft};
  EXPECT_EQ(NativeExportService::portfolioCSV(two),
            kBom +
                "\"Local paper portfolio\",\"2024-07-01T10:00:00Z\"\r\n"
                "\"Data status\",\"stale\"\r\n"
                "\"Warning\",\"Quotes are 2 days old\"\r\n"
                "\"Cash USD\",\"2500.5\"\r\n"
                "\"Equity USD\",\"10000.0\"\r\n" +
                header +
                "\"AAPL\",\"10.0\",\"150.0\",\"190.5\",\"1905.0\",\"405.0\",\"'+ services growth\"\r\n"
                "\"MSFT\",\"2.5\",\"400.0\",\"Unavailable\",\"1000.0\",\"-12.75\",\"\"\r\n");
}

TEST(ExportFinancials, FactsInListOrderWithFixtureValues) {
  const std::string header =
      "\"Ticker\",\"CIK\",\"Concept\",\"Value\",\"Unit\",\"Start\",\"End\",\"Form\",\"Accession\",\"Fetched at\"\r\n";
  XBRLFinancials company;
  company.ticker = "BAC";
  company.cik = "0000005187";
  company.fetchedAt = "2024-07-01T10:00:00Z";
  // A company without facts gives the header row alone.
  EXPECT_EQ(NativeExportService::financialsCSV(company), kBom + header);

  // Values and accession as the recorded company-facts document holds them.
  XBRLFact assets{"Assets", 63461870952.0, "USD", "2008-06-30", std::nullopt, "10-Q", "0001193125-09-167069", {}};
  // The fact lists its end date before its start date, while the CSV has the Start column first.
  // The dates here therefore come out in the opposite order, 2009-04-01 and then 2009-06-30.
  XBRLFact eps{"EarningsPerShareDiluted", 0.3333, "USD/shares", "2009-06-30", std::string("2009-04-01"), "10-Q",
               "0001193125-09-167069", {}};
  XBRLFact revenue{"Revenues", 1200.5, "USD", "2009-06-30", std::string("2009-01-01"), "10-Q", "acc-r", {}};
  // The lists are filled in another order than they are exported: the rows come out as revenue,
  // assets and diluted earnings per share. The order belongs to the exporter and depends neither
  // on these assignments nor on the dates.
  company.epsDiluted = {eps};
  company.totalAssets = {assets};
  company.revenue = {revenue};
  // Ticker, CIK and fetch time belong to the company and are repeated on each row. The CIK is text
  // and keeps its leading zeros. Assets are measured at one date and have no start, so that cell
  // is empty.
  EXPECT_EQ(NativeExportService::financialsCSV(company),
            kBom + header +
                "\"BAC\",\"0000005187\",\"Revenues\",\"1200.5\",\"USD\",\"2009-01-01\",\"2009-06-30\",\"10-Q\","
                "\"acc-r\",\"2024-07-01T10:00:00Z\"\r\n"
                "\"BAC\",\"0000005187\",\"Assets\",\"63461870952.0\",\"USD\",\"\",\"2008-06-30\",\"10-Q\","
                "\"0001193125-09-167069\",\"2024-07-01T10:00:00Z\"\r\n"
                "\"BAC\",\"0000005187\",\"EarningsPerShareDiluted\",\"0.3333\",\"USD/shares\",\"2009-04-01\","
                "\"2009-06-30\",\"10-Q\",\"0001193125-09-167069\",\"2024-07-01T10:00:00Z\"\r\n");
}

} // namespace
} // namespace lv
