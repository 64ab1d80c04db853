// Recorded holdings: the ticker rule, CSV splitting and parsing, the entry rules and the all-or-nothing import.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Ids.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lv {
namespace {

using testing::failureOf;
using testing::ledgerBytes;
using testing::LedgerScratchFolder;
using testing::scratchLedgerSetup;
using CsvHoldingRow = NativePortfolioService::HoldingImportRow;

// The time handed to record as now and given to the manual clock, so the future-date rows do not
// depend on the day the tests run.
const Date kTradeNow = *parseIso8601("2026-12-16T09:30:00Z");

// The result is dereferenced unchecked, so only real days may be passed. Impossible dates such as
// 2024-02-30 are tested as CSV text instead.
Date day(const char *text) { return *parseDayGMT(text); }

// Gives the text of the refusal, or an empty text when the file is accepted. Parsing needs no
// service and no ledger.
std::string importFailure(std::string_view text) {
  return failureOf([&] { NativePortfolioService::parseHoldingsCSV(text); });
}

// Adds the full stop itself, so detail must come without one. Refusals that come from recording a
// row already end with a full stop and are written out in full in the import test.
std::string rejectedAt(int line, const std::string &detail) {
  return "CSV import rejected at line " + std::to_string(line) + ": " + detail + ". Nothing was imported.";
}

TEST(HoldingImport, TickerRule) {
  // Surrounding white space is dropped and letters are raised to upper case before the rule
  // applies, so btc-usd and a msft with a line break both pass.
  const std::pair<const char *, const char *> accepted[] = {
      {"AAPL", "AAPL"}, {" msft\n", "MSFT"}, {"btc-usd", "BTC-USD"}, {"ABCDE-USD", "ABCDE-USD"}, {"F", "F"}};
  for (const auto &[input, output] : accepted)
    EXPECT_EQ(NativePortfolioService::validatedTicker(input), output) << input;
  // Five letters pass and six do not, with or without the -USD suffix. One letter is enough alone,
  // as F shows, but not before the suffix. The message repeats the input as it was given, so the
  // single space appears in it untrimmed.
  for (const char *refused : {"BRK.B", "A-USD", "ABCDEF", "", " ", "ABCDEF-USD", "BTC-EUR", "ÄPL", "12"})
    EXPECT_EQ(failureOf([&] { NativePortfolioService::validatedTicker(refused); }),
              std::string("Invalid paper order: unsupported or non-USD ticker ") + refused + ".")
        << refused;
  // The first input is built with its length of 5, because a plain literal would end at the zero
  // byte and arrive as AA. Control characters are shown escaped in the message.
  const std::pair<std::string, const char *> shown[] = {
      {std::string("AA\0PL", 5), "Invalid paper order: unsupported or non-USD ticker AA\\u{00}PL."},
      {"=AAPL.", "Invalid paper order: unsupported or non-USD ticker =AAPL."},
      {"AA\tPL", "Invalid paper order: unsupported or non-USD ticker AA\\tPL."},
  };
  for (const auto &[input, text] : shown)
    EXPECT_EQ(failureOf([&] { NativePortfolioService::validatedTicker(input); }), text) << text;
}

TEST(HoldingImport, SplittingFields) {
  using Fields = std::vector<std::string>;
  // In the first row the comma inside the quotes belongs to the field and the doubled quote
  // becomes one, which gives three fields. A trailing comma adds an empty last field, and an empty
  // line is one empty field. Spaces around a quoted field are dropped, while the tab before an
  // unquoted c is kept.
  const std::pair<const char *, Fields> cases[] = {
      {R"(x,"a,""b",y)", {"x", "a,\"b", "y"}},
      {"a,b,", {"a", "b", ""}},
      {"", {""}},
      {R"( "q" ,z)", {"q", "z"}},
      {R"("",)", {"", ""}},
      {R"("""")", {"\""}},
      {"a b,\tc", {"a b", "\tc"}},
  };
  for (const auto &[line, fields] : cases)
    EXPECT_EQ(NativePortfolioService::splitCSVLine(line), fields) << line;

  // Only spaces may stand between a closing quote and the next comma; any other text there is
  // refused rather than joined to the field.
  const std::pair<const char *, const char *> malformed[] = {
      {R"(ab"c,d)", "a double quote stands inside an unquoted field"},
      {R"("ab"c,d)", "text follows a closing double quote"},
      {R"(x,"ab)", "a quoted field is never closed"},
  };
  for (const auto &[line, detail] : malformed)
    EXPECT_EQ(failureOf([&] { NativePortfolioService::splitCSVLine(line); }), rejectedAt(1, detail)) << line;
}

TEST(HoldingImport, ParsingFiles) {
  // The first member of a row is its line in the file, so the row after the header is 2. Symbol,
  // Shares, Avg Price and Trade Date are accepted as names for the four required columns.
  EXPECT_EQ(NativePortfolioService::parseHoldingsCSV("Symbol,Shares,Avg Price,Trade Date\nAAPL,10,$150.25,2024-01-02"),
            (std::vector<CsvHoldingRow>{{2, "AAPL", 10, 150.25, day("2024-01-02"), ""}}));
  EXPECT_EQ(NativePortfolioService::parseHoldingsCSV(
                "\xEF\xBB\xBFticker,extra,QTY,cost,date,price,NOTES\r\n\r\n msft ,x, +3 ,1e2,2024-05-17,9,\" long, "
                "\"\"quoted\"\"\nnote\"\rAAPL,y,0.5,$$2,2024-05-18\n"),
            (std::vector<CsvHoldingRow>{{3, "msft", 3, 100, day("2024-05-17"), "long, \"quoted\"\nnote"},
                              {5, "AAPL", 0.5, 2, day("2024-05-18"), ""}}))
      << "tickers as written, a byte-order mark, CRLF and CR, extra columns, the leftmost price column, a quoted line break";

  struct Refused {
    const char *description;
    std::string text;
    std::string failure;
  };
  std::string manyRows = "ticker,quantity,price,date\n";
  // One row more than the 2,000 that are allowed, each of them valid, so only the limit can refuse
  // the file.
  for (int i = 0; i < 2001; ++i)
    manyRows += "AAPL,1,1,2024-01-02\n";
  std::string lateFault = manyRows + std::string(499 * 20, ' ');
  lateFault = "ticker,quantity,price,date\n";
  for (int i = 2; i <= 2500; ++i)
    lateFault += i == 40 ? "AAPL,x,1,2024-01-02\n" : "AAPL,1,1,2024-01-02\n";
  const std::string header = "header must contain ticker, quantity, price and date columns (optional: note)";
  const Refused refused[] = {
      {"blank lines only", "\n  \t\n\r\n", rejectedAt(1, "the file is empty")},
      {"nothing at all", "", rejectedAt(1, "the file is empty")},
      {"a missing column on line 3", "\n \nticker,quantity,price\nAAPL,1,1", rejectedAt(3, header)},
      {"no rows after line 3", "\n\nticker,quantity,price,date\n  \n", rejectedAt(3, "no holding rows follow the header")},
      {"quantity", "ticker,quantity,price,date\n\nAAPL, 1 2 ,1,2024-01-02", rejectedAt(3, "quantity \"1 2\" is not a number")},
      {"price keeps its dollar", "ticker,quantity,price,date\nAAPL,1,$1,5,2024-01-02",
       rejectedAt(2, "date \"5\" must use YYYY-MM-DD")},
      {"price", "ticker,quantity,price,date\nAAPL,1,\"$1,5\",2024-01-02", rejectedAt(2, "price \"$1,5\" is not a number")},
      {"date", "ticker,quantity,price,date\nAAPL,1,1,2024/01/02", rejectedAt(2, "date \"2024/01/02\" must use YYYY-MM-DD")},
      {"an impossible date", "ticker,quantity,price,date\nAAPL,1,1,2024-02-30",
       rejectedAt(2, "date \"2024-02-30\" must use YYYY-MM-DD")},
      {"a missing field reads empty", "ticker,quantity,price,date\nAAPL,1", rejectedAt(2, "price \"\" is not a number")},
      {"2,001 valid rows", manyRows, rejectedAt(1, "at most 2,000 rows can be imported at once")},
      {"a bad row before the limit", lateFault, rejectedAt(40, "quantity \"x\" is not a number")},
      {"an unterminated quote names its row's line", "ticker,quantity,price,date,note\nAAPL,1,1,2024-01-02,ok\n"
                                                      "AAPL,1,1,2024-01-02,\"open\nstill open\n",
       rejectedAt(3, "a quoted field is never closed")},
      {"a stray quote", "ticker,quantity,price,date\nAA\"PL,1,1,2024-01-02",
       rejectedAt(2, "a double quote stands inside an unquoted field")},
  };
  for (const auto &c : refused)
    EXPECT_EQ(importFailure(c.text), c.failure) << c.description;
}

// Only the cash is set, so a test starts without positions or orders unless it adds them.
NativePortfolioState fundedLedger(double cash) {
  NativePortfolioState state;
  state.cash = cash;
  return state;
}

TEST(HoldingImport, EntryRules) {
  struct Case {
    const char *description;
    double quantity;
    double price;
    Date tradeDate;
    std::string failure; // empty: recorded
  };
  // Exactly 24 hours after now is still accepted; the last row of the table adds another 24 hours
  // and is refused.
  const Date tomorrow = kTradeNow + std::chrono::hours(24);
  // Both upper limits are inclusive: 1,000,000 shares and a price of 10,000,000 pass. The rows
  // around the price cap use a quantity of 0.1, so the accepted one costs 1,000,000 and the cash
  // is enough.
  const Case cases[] = {
      {"six decimals", 0.123456, 1, day("2024-01-02"), ""},
      {"seven decimals", 0.1234567, 1, day("2024-01-02"), "quantity must be positive with at most six decimal places"},
      {"a million shares", 1'000'000, 1, day("2024-01-02"), ""},
      {"above a million", 1'000'001, 1, day("2024-01-02"), "quantity must be positive with at most six decimal places"},
      {"zero", 0, 1, day("2024-01-02"), "quantity must be positive with at most six decimal places"},
      {"not finite", std::nan(""), 1, day("2024-01-02"), "quantity must be positive with at most six decimal places"},
      {"price at the cap", 0.1, 10'000'000, day("2024-01-02"), ""},
      {"price above the cap", 0.1, 10'000'000.01, day("2024-01-02"), "average price must be a positive number"},
      {"price 0", 1, 0, day("2024-01-02"), "average price must be a positive number"},
      {"a day ahead", 1, 1, tomorrow, ""},
      {"two days ahead", 1, 1, tomorrow + std::chrono::hours(24), "trade date AAPL cannot be in the future"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // A new ledger for each row. The dearest accepted row costs 1,000,000, so 2,000,000 in cash
    // keeps the cash check from hiding the rule under test.
    NativePortfolioState state = fundedLedger(2'000'000);
    const NativePortfolioState before = state;
    // The lower-case ticker is deliberate: the future-date refusal shows AAPL, so the ticker is
    // normalised before the message is built. record edits the state it is given.
    const std::string failure = failureOf(
        [&] { NativePortfolioService::record("aapl", c.quantity, c.price, c.tradeDate, "", kTradeNow, state); });
    if (!c.failure.empty()) {
      EXPECT_EQ(failure, "Invalid paper order: " + c.failure + ".");
      EXPECT_EQ(state, before) << "a refused entry changes nothing";
      // A refused row leaves no position behind, so the checks below would fail for it.
      continue;
    }
    EXPECT_EQ(failure, "");
    ASSERT_EQ(state.positions.size(), 1u);
    // The product of quantity and price may carry a rounding error, as with 0.123456, so the
    // comparison allows for the last few bits.
    EXPECT_DOUBLE_EQ(state.cash, 2'000'000 - c.quantity * c.price);
  }

  NativePortfolioState poor = fundedLedger(10);
  // The cost is 2 × 1234.25 = 2468.50. Amounts are printed with two decimals and no thousands
  // separator.
  EXPECT_EQ(failureOf([&] { NativePortfolioService::record("AAPL", 2, 1234.25, day("2024-01-02"), "", kTradeNow, poor); }),
            "Insufficient paper cash: need $2468.50, have $10.00.");
  NativePortfolioState exact = fundedLedger(10);
  // 4 × 2.5 takes all of the 10 in cash: a cost equal to the cash is accepted. These values are
  // exact in binary, so the result can be compared with 0 directly.
  NativePortfolioService::record("AAPL", 4, 2.5, day("2024-01-02"), "", kTradeNow, exact);
  EXPECT_EQ(exact.cash, 0);

  NativePortfolioState shorted = fundedLedger(100);
  // A negative quantity marks a short position. The purchase would cost 1 of the 100 in cash, so
  // the refusal comes from the position and not from the cash.
  shorted.positions.push_back({.ticker = "AAPL", .quantity = -1, .updatedAt = "2023-01-01T00:00:00Z"});
  EXPECT_EQ(failureOf([&] { NativePortfolioService::record("AAPL", 1, 1, day("2024-01-02"), "", kTradeNow, shorted); }),
            "Invalid paper order: covering a short position is unsupported.");
}

TEST(HoldingImport, EntriesAverageTheirCostAndKeepTheirBaseline) {
  NativePortfolioState state = fundedLedger(10'000);
  NativePortfolioService::record("AAPL", 10, 100, day("2024-01-02"), "  first  ", kTradeNow, state);
  ASSERT_EQ(state.positions.size(), 1u);
  // Taken as a copy, because the second entry changes this same position in the vector.
  const auto first = state.positions[0];
  EXPECT_EQ(first.thesis, "first");
  // The times are midnight UTC of the trade date and not the moment of recording, so entries order
  // by when they were traded.
  EXPECT_EQ(first.updatedAt, "2024-01-02T00:00:00Z");
  EXPECT_EQ(first.priceObservedAt, "2024-01-02T00:00:00Z");
  EXPECT_EQ(first.splitBaselineAt, "2024-01-02T00:00:00Z");
  EXPECT_EQ(first.appliedSplitIDs, std::vector<std::string>{});
  ASSERT_EQ(state.orders.size(), 1u);
  const auto &order = state.orders[0];
  // The id is generated, so only its shape can be checked: rec- followed by a UUID. It is then put
  // into the expected order so that the remaining fields can be compared whole.
  EXPECT_TRUE(order.id.starts_with("rec-") && isUuidText(order.id.substr(4)));
  EXPECT_EQ(order, (ExecutionOrder{order.id, "paper-ledger", "AAPL", "buy", 10, "recorded", "recorded", 100,
                                   "2024-01-02T00:00:00Z", "manual-entry"}));

  // The average cost becomes (10 × 100 + 10 × 200) / 20 = 150, while the current price is simply
  // that of the latest entry.
  NativePortfolioService::record("AAPL", 10, 200, day("2024-03-01"), "", kTradeNow, state);
  const auto &second = state.positions[0];
  EXPECT_EQ(second.quantity, 20);
  EXPECT_EQ(second.averageCost, 150);
  EXPECT_EQ(second.currentPrice, 200);
  // An empty note does not keep the earlier one: first gives way to the default text.
  EXPECT_EQ(second.thesis, "Recorded holding");
  EXPECT_EQ(second.updatedAt, "2024-03-01T00:00:00Z");
  EXPECT_EQ(second.splitBaselineAt, "2024-01-02T00:00:00Z") << "an existing position keeps its baseline";
  EXPECT_EQ(state.cash, 10'000 - 1000 - 2000);
  EXPECT_EQ(state.orders.size(), 2u);
  EXPECT_EQ(state.orders[0].createdAt, "2024-03-01T00:00:00Z") << "the newest entry goes first";

  const auto before = state;
  // 1 January lies before both the baseline of 2 January and the last update of 1 March, so the
  // lot is out of order and the state must stay as it was.
  EXPECT_EQ(failureOf([&] { NativePortfolioService::record("AAPL", 1, 1, day("2024-01-01"), "", kTradeNow, state); }),
            "Invalid paper order: AAPL already has a lot dated after this one; record lots oldest first or import them "
            "together.");
  EXPECT_EQ(state, before);

  // A simulator fill today sets a late baseline; without a baseline the update time counts.
  NativePortfolioState filled = fundedLedger(1000);
  filled.positions.push_back({.ticker = "MSFT", .quantity = 1, .averageCost = 1, .currentPrice = 1,
                              .updatedAt = "2026-12-16T09:00:00Z"});
  EXPECT_NE(failureOf([&] { NativePortfolioService::record("MSFT", 1, 1, day("2026-11-16"), "", kTradeNow, filled); }), "");
  // A time that cannot be read gives nothing to compare the lot with, so the same entry now
  // passes. The unreadable text is still carried over as the baseline.
  filled.positions[0].updatedAt = "not a time";
  NativePortfolioService::record("MSFT", 1, 1, day("2026-11-16"), "", kTradeNow, filled);
  EXPECT_EQ(filled.positions[0].splitBaselineAt, "not a time");
}

TEST(HoldingImport, ImportIsAllOrNothingAndSurvivesARestart) {
  LedgerScratchFolder folder;
  ManualClock clock(kTradeNow);
  const auto database = folder / "legacy.sqlite3";
  // The old database supplies the starting point: 50,000 in cash and two MSFT shares. The
  // connector and order tables exist but stay empty.
  testing::buildLegacyDatabase(
      database, "CREATE TABLE portfolio_state(key TEXT, value_real REAL);"
                "CREATE TABLE portfolio_holdings(ticker TEXT, quantity REAL, average_cost REAL, current_price REAL, "
                "thesis TEXT, updated_at TEXT);"
                "CREATE TABLE trading_connectors(id TEXT, name TEXT, platform TEXT, mode TEXT, status TEXT, "
                "account_label TEXT, updated_at TEXT);"
                "CREATE TABLE execution_orders(id TEXT, connector_id TEXT, ticker TEXT, action TEXT, quantity REAL, "
                "order_type TEXT, status TEXT, price REAL, created_at TEXT, source TEXT);"
                "INSERT INTO portfolio_state VALUES('cash_balance', 50000);"
                "INSERT INTO portfolio_holdings VALUES('MSFT', 2, 300, 310, 'old', '2023-06-01T00:00:00Z');");
  auto setup = scratchLedgerSetup(folder.path(), clock);
  setup.legacyDatabaseURL = database;
  NativePortfolioService service(setup);

  // The later lot is written first. Recorded in file order, the January row would be refused as
  // older than the March one, so success shows that the import orders rows by date. The total is
  // 1000 + 2000, which leaves 47,000 in cash.
  const std::string later = "ticker,quantity,price,date,note\nAAPL,10,100,2024-03-01,second\nAAPL,10,200,2024-01-15,first\n";
  const auto imported = service.importHoldingsCSV(later);
  EXPECT_EQ(imported.imported, 2);
  ASSERT_EQ(imported.snapshot.holdings.size(), 2u);
  // The snapshot has its own order: AAPL stands first here, although the ledger keeps MSFT in
  // front.
  EXPECT_EQ(imported.snapshot.holdings[0].ticker, "AAPL");
  EXPECT_EQ(imported.snapshot.holdings[0].quantity, 20);
  EXPECT_EQ(imported.snapshot.holdings[0].averageCost, 150);
  EXPECT_EQ(imported.snapshot.cash, 50000 - 3000);
  EXPECT_EQ(service.reviewState().orders[0].createdAt, "2024-03-01T00:00:00Z") << "the earlier row was recorded first";

  // The bytes on disk and the state in memory are both kept, since a refused import has to leave
  // each of them alone.
  const auto bytes = ledgerBytes(folder / "portfolio.json");
  const auto cached = service.reviewState();
  const std::pair<std::string, std::string> refused[] = {
      // A row's own refusal already ends with a full stop; the sentence around it adds no second one.
      {"ticker,quantity,price,date\nAAPL,1,1,2024-01-01\n",
       "CSV import rejected at line 2: Invalid paper order: AAPL already has a lot dated after this one; record lots "
       "oldest first or import them together. Nothing was imported."},
      {"ticker,quantity,price,date\nNVDA,1,1,2024-05-01\n\nBRK.B,1,1,2024-05-01\n",
       "CSV import rejected at line 4: Invalid paper order: unsupported or non-USD ticker BRK.B. Nothing was imported."},
      {"ticker,quantity,price,date\nNVDA,1000,1000,2024-05-01\n",
       "CSV import rejected at line 2: Insufficient paper cash: need $1000000.00, have $47000.00. Nothing was imported."},
      {"ticker,quantity\n", rejectedAt(1, "header must contain ticker, quantity, price and date columns (optional: note)")},
  };
  for (const auto &[text, failure] : refused) {
    EXPECT_EQ(failureOf([&] { service.importHoldingsCSV(text); }), failure);
    EXPECT_EQ(ledgerBytes(folder / "portfolio.json"), bytes);
    EXPECT_EQ(service.reviewState(), cached);
  }
  // A single entry follows the same rule about older lots, but its message comes without the CSV
  // sentence around it.
  EXPECT_EQ(failureOf([&] { service.recordHolding("AAPL", 1, 1, day("2024-01-01"), ""); }),
            "Invalid paper order: AAPL already has a lot dated after this one; record lots oldest first or import them "
            "together.");

  // Rows are not merged or skipped as duplicates. Two equal rows add two shares, and the single
  // entry below brings the total to three.
  const auto twice = service.importHoldingsCSV("ticker,quantity,price,date\nNVDA,1,10,2024-05-01\nNVDA,1,10,2024-05-01\n");
  EXPECT_EQ(twice.imported, 2);
  const auto recorded = service.recordHolding(" nvda ", 1, 13, day("2024-06-01"), "added");
  EXPECT_EQ(recorded.holdings[2].ticker, "NVDA");
  EXPECT_EQ(recorded.holdings[2].quantity, 3) << "identical rows are two entries";

  // With the old database gone, the restarted service cannot take its holdings from there again
  // and has to read them from its own ledger.
  std::filesystem::remove(database);
  NativePortfolioService restarted(setup);
  const auto state = restarted.reviewState();
  EXPECT_EQ(state, service.reviewState()) << "the imported ledger and its holdings survive a restart";
  ASSERT_EQ(state.positions.size(), 3u);
  // Positions stay in the order they entered the ledger, with the one from the old database first
  // and its thesis unchanged.
  EXPECT_EQ(state.positions[0].ticker, "MSFT");
  EXPECT_EQ(state.positions[0].thesis, "old");
}

} // namespace
} // namespace lv
