// Holdings the user already owns: the ticker rule, one recorded entry, and the CSV import.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioError.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {

namespace {

// Turns typed or CSV holdings into paper-ledger positions, each paid for out of the ledger's cash.
// CSV text passes through line-break normalising, a record splitter and a header lookup to become
// typed rows; those rows and single entries then meet in one routine that checks a lot, merges it
// into its position and logs an order. That routine edits a state handed to it by reference. The
// public entry points give it a copy taken under the mutex and commit that copy only when nothing
// has thrown, so a refused lot or a bad row changes nothing in the ledger.
constexpr std::size_t kHoldingImportRowLimit = 2000;

// Accepts only ASCII capitals, so text must be upper-cased before it gets here; validatedTicker
// does that.
bool isTickerLetters(std::string_view text, std::size_t least, std::size_t most) {
  return text.size() >= least && text.size() <= most &&
         std::ranges::all_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// One to five letters, or two to five letters followed by "-USD".
bool isLedgerTicker(std::string_view ticker) {
  if (isTickerLetters(ticker, 1, 5))
    return true;
  // The suffix test runs first, so the subtraction cannot go below zero. "BTC-USD" leaves the
  // three letters "BTC" and passes; "A-USD" leaves one letter and is refused.
  return ticker.ends_with("-USD") && isTickerLetters(ticker.substr(0, ticker.size() - 4), 2, 5);
}

// One parsed record. The line is where the record starts, counted from 1, even when a quoted field
// carries it over several lines; error messages quote it.
struct CsvRecord {
  std::int64_t line = 0;
  std::vector<std::string> fields;
  // Set once any field was quoted, so that a line holding just "" counts as data and not as a
  // blank line.
  bool quoted = false;
};

// A line of bare commas is not blank: ",," gives three empty fields, so it is read as a row.
bool isCsvBlank(const CsvRecord &record) {
  return !record.quoted && record.fields.size() == 1 && trimmedSpacesAndTabs(record.fields.front()).empty();
}

// Records of RFC 4180 text whose line breaks are already single line feeds. A quoted field may hold
// commas, doubled quotes and line breaks; spaces or tabs around a quoted field are allowed.
std::vector<CsvRecord> csvRecords(std::string_view text) {
  // The result is never empty: even empty text gives one record with one empty field. Text ending
  // in a line feed likewise gives a last blank record, which callers skip with isCsvBlank.
  std::vector<CsvRecord> records;
  std::int64_t line = 1;
  // Shared by all records: the inner loop stops just past a line feed and the next pass resumes
  // from there.
  std::size_t index = 0;
  while (true) {
    CsvRecord record{.line = line, .fields = {}, .quoted = false};
    std::string field;
    bool inQuotes = false;
    // Keeps "field just closed" apart from "field not yet started", since both are outside quotes
    // but only the second may take ordinary text.
    bool closed = false; // after the closing quote of this field
    bool ended = false;
    for (; index < text.size(); ++index) {
      const char c = text[index];
      if (inQuotes) {
        // A doubled quote stands for one literal quote, so "a""b" inside quotes reads as a"b. This
        // has to be tested before the closing quote, or the first of the pair would end the field.
        if (c == '"' && index + 1 < text.size() && text[index + 1] == '"') {
          field += '"';
          ++index;
        } else if (c == '"') {
          inQuotes = false;
          closed = true;
        } else {
          // Line breaks inside quotes belong to the field but still advance the count, so later
          // records report their true line in the file.
          if (c == '\n')
            ++line;
          field += c;
        }
        continue;
      }
      if (c == ',' || c == '\n') {
        record.fields.push_back(std::move(field));
        // A moved-from string has an unspecified value; clearing makes it an empty field again.
        field.clear();
        closed = false;
        if (c == '\n') {
          ++line;
          // The break skips the loop's own increment, so the line feed is stepped over by hand.
          ++index;
          ended = true;
          break;
        }
        continue;
      }
      if (closed) {
        // Padding after a closing quote is dropped, not added to the field.
        if (c == ' ' || c == '\t')
          continue;
        throw NativePortfolioError::invalidImport(record.line, "text follows a closing double quote");
      }
      if (c == '"') {
        // A quote may open a field only after nothing or padding: two spaces then a quote is
        // accepted, AB"C is refused. The padding is then cleared so it does not become part of the
        // value.
        if (!std::ranges::all_of(field, [](char s) { return s == ' ' || s == '\t'; }))
          throw NativePortfolioError::invalidImport(record.line, "a double quote stands inside an unquoted field");
        field.clear();
        inQuotes = true;
        record.quoted = true;
        continue;
      }
      field += c;
    }
    // Reached with the quote still open only when the text has run out; the reported line is where
    // the record began, which is nearer the mistake than the end of the file.
    if (inQuotes)
      throw NativePortfolioError::invalidImport(record.line, "a quoted field is never closed");
    // Text that ends without a line feed still owes its last field, since only a comma or a line
    // feed pushes one in the loop.
    if (!ended)
      record.fields.push_back(std::move(field));
    records.push_back(std::move(record));
    if (!ended)
      return records;
  }
}

// Turns both CR LF and a lone CR into one line feed, so the splitter handles a single kind of
// break and counts each line once. Breaks inside quoted fields are changed too.
std::string normalisedLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '\r') {
      result += text[index];
      continue;
    }
    result += '\n';
    if (index + 1 < text.size() && text[index + 1] == '\n')
      ++index;
  }
  return result;
}

// Makes header spelling forgiving: " Trade Date " becomes "trade_date", which matches the accepted
// names.
std::string headerName(std::string_view field) {
  std::string name = lowerCased(trimmedSpacesAndTabs(field));
  std::ranges::replace(name, ' ', '_');
  return name;
}

// File order decides, not the order of the accepted names: with both "shares" and "qty" present,
// the leftmost column is used.
std::optional<std::size_t> headerColumn(const std::vector<std::string> &names,
                                        std::initializer_list<std::string_view> accepted) {
  for (std::size_t index = 0; index < names.size(); ++index)
    if (std::ranges::find(accepted, names[index]) != accepted.end())
      return index;
  return std::nullopt;
}

std::string quotedField(std::string_view field) { return "\"" + std::string(field) + "\""; }

} // namespace

// Returns the form used as the key of a position, so " btc-usd " and "BTC-USD" reach the same one.
// The error shows the text as it was given.
std::string NativePortfolioService::validatedTicker(std::string_view ticker) {
  std::string normalised = upperCased(trimmed(ticker));
  if (!isLedgerTicker(normalised))
    throw NativePortfolioError::invalidOrder("unsupported or non-USD ticker " + std::string(ticker));
  return normalised;
}

// Returns the first record only; front() is valid because the splitter always yields at least one.
std::vector<std::string> NativePortfolioService::splitCSVLine(std::string_view line) {
  return csvRecords(line).front().fields;
}

std::vector<NativePortfolioService::HoldingImportRow> NativePortfolioService::parseHoldingsCSV(std::string_view text) {
  // A UTF-8 byte order mark would otherwise stick to the first header name and keep that column
  // from being recognised.
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  const auto records = csvRecords(normalisedLineBreaks(text));
  // Blank lines may come before the header; the first record that is not blank is taken as the
  // header, whatever it holds.
  const auto header = std::ranges::find_if(records, [](const CsvRecord &record) { return !isCsvBlank(record); });
  if (header == records.end())
    throw NativePortfolioError::invalidImport(1, "the file is empty");

  std::vector<std::string> names;
  names.reserve(header->fields.size());
  for (const auto &field : header->fields)
    names.push_back(headerName(field));
  const auto tickerColumn = headerColumn(names, {"ticker", "symbol"});
  const auto quantityColumn = headerColumn(names, {"quantity", "shares", "qty"});
  const auto priceColumn = headerColumn(names, {"price", "average_price", "average_cost", "avg_price", "cost"});
  const auto dateColumn = headerColumn(names, {"date", "trade_date"});
  const auto noteColumn = headerColumn(names, {"note", "thesis", "notes"});
  if (!tickerColumn || !quantityColumn || !priceColumn || !dateColumn)
    throw NativePortfolioError::invalidImport(
        header->line, "header must contain ticker, quantity, price and date columns (optional: note)");

  std::vector<HoldingImportRow> rows;
  for (auto record = std::next(header); record != records.end(); ++record) {
    if (isCsvBlank(*record))
      continue;
    // A row shorter than the header, or a missing note column, reads as empty text instead of
    // running past the end of the fields.
    const auto cell = [&](std::optional<std::size_t> column) -> std::string {
      if (!column || *column >= record->fields.size())
        return {};
      return std::string(trimmedSpacesAndTabs(record->fields[*column]));
    };
    const std::string quantityText = cell(quantityColumn);
    const auto quantity = parseDecimal(quantityText);
    if (!quantity)
      throw NativePortfolioError::invalidImport(record->line, "quantity " + quotedField(quantityText) + " is not a number");
    const std::string priceText = cell(priceColumn);
    std::string priceDigits = priceText;
    // "$12.50" is parsed as 12.50, while the error message keeps the price as it was written.
    std::erase(priceDigits, '$');
    const auto price = parseDecimal(priceDigits);
    if (!price)
      throw NativePortfolioError::invalidImport(record->line, "price " + quotedField(priceText) + " is not a number");
    const std::string dateText = cell(dateColumn);
    const auto date = parseDayGMT(dateText);
    if (!date)
      throw NativePortfolioError::invalidImport(record->line, "date " + quotedField(dateText) + " must use YYYY-MM-DD");
    // The ticker goes on unchecked here; record validates it, and importHoldingsCSV ties a failure
    // back to this line number.
    rows.push_back(HoldingImportRow{.line = record->line,
                                    .ticker = cell(tickerColumn),
                                    .quantity = *quantity,
                                    .price = *price,
                                    .date = *date,
                                    .note = cell(noteColumn)});
  }
  if (rows.empty())
    throw NativePortfolioError::invalidImport(header->line, "no holding rows follow the header");
  if (rows.size() > kHoldingImportRowLimit)
    throw NativePortfolioError::invalidImport(header->line, "at most 2,000 rows can be imported at once");
  return rows;
}

// Applies one bought lot to the given state. Every check comes before the first change to the
// state, and callers pass a copy so that a later failure can still discard the lot.
void NativePortfolioService::record(std::string_view ticker, double quantity, double price, Date tradeDate,
                                    std::string_view note, Date now, NativePortfolioState &state) {
  const std::string symbol = validatedTicker(ticker);
  // Counts millionths of a share to test for six decimals: 0.123456 gives 123456 and passes,
  // 0.1234567 gives 123456.7, which is 0.3 from a whole number and refused. The 0.001 slack
  // absorbs binary rounding.
  const double micros = quantity * 1'000'000;
  if (!std::isfinite(quantity) || quantity <= 0 || quantity > 1'000'000 || std::abs(micros - std::round(micros)) > 0.001)
    throw NativePortfolioError::invalidOrder("quantity must be positive with at most six decimal places");
  if (!std::isfinite(price) || price <= 0 || price > 10'000'000)
    throw NativePortfolioError::invalidOrder("average price must be a positive number");
  // Allows up to 86,400 seconds, one day, ahead of the clock.
  if (unixSeconds(tradeDate) > unixSeconds(now) + 86'400)
    throw NativePortfolioError::invalidOrder("trade date " + symbol + " cannot be in the future");

  const auto existing = std::ranges::find(state.positions, symbol, &NativePortfolioState::Position::ticker);
  const bool isNew = existing == state.positions.end();
  if (!isNew) {
    // Positions without a split baseline fall back to their last update time. Only a trade date
    // strictly before the baseline is refused.
    const std::string &baseline = existing->splitBaselineAt ? *existing->splitBaselineAt : existing->updatedAt;
    const auto baselineDate = parseIso8601(baseline);
    if (baselineDate && tradeDate < *baselineDate)
      throw NativePortfolioError::invalidOrder(
          symbol + " already has a lot dated after this one; record lots oldest first or import them together");
  }
  const std::string tradeText = formatIso8601(tradeDate);
  std::string thesis = trimmed(note);
  if (thesis.empty())
    thesis = "Recorded holding";

  const double notional = quantity * price;
  if (!std::isfinite(notional) || notional <= 0)
    throw NativePortfolioError::invalidOrder("invalid order notional");
  // The tiny slack lets a purchase that uses up all the cash pass despite rounding; the matching
  // clamp below keeps the stored cash from going negative.
  if (notional > state.cash + 0.000001)
    throw NativePortfolioError::insufficientCash(notional, state.cash);
  const double heldQuantity = isNew ? 0 : existing->quantity;
  const double heldCost = isNew ? 0 : existing->averageCost;
  if (heldQuantity < 0)
    throw NativePortfolioError::invalidOrder("covering a short position is unsupported");
  const double newQuantity = heldQuantity + quantity;
  const double newCash = state.cash - notional;
  if (!std::isfinite(newQuantity) || newQuantity < 0 || !std::isfinite(newCash) || newCash < -0.000001)
    throw NativePortfolioError::invalidOrder("portfolio arithmetic overflow");

  NativePortfolioState::Position position;
  position.ticker = symbol;
  position.quantity = newQuantity;
  // Weighted average over old and new shares: 10 held at 100 plus 10 bought at 120 gives (1200 +
  // 1000) / 20 = 110. The quantity checks above keep the divisor positive.
  position.averageCost = (notional + heldQuantity * heldCost) / newQuantity;
  position.currentPrice = price;
  position.thesis = std::move(thesis);
  position.updatedAt = tradeText;
  position.priceObservedAt = tradeText;
  if (isNew) {
    position.splitBaselineAt = tradeText;
    position.appliedSplitIDs = std::vector<std::string>{};
  } else {
    // Adding a lot keeps the earlier baseline and the splits already applied; moving the baseline
    // to this lot would lose the date from which the older shares are counted.
    position.splitBaselineAt = existing->splitBaselineAt ? existing->splitBaselineAt : existing->updatedAt;
    position.appliedSplitIDs = existing->appliedSplitIDs.value_or(std::vector<std::string>{});
  }

  state.cash = newCash < 0 ? 0 : newCash;
  if (isNew)
    state.positions.push_back(std::move(position));
  else
    *existing = std::move(position);
  state.orders.insert(state.orders.begin(), ExecutionOrder{.id = prefixedId("rec-"),
                                                           .connectorID = "paper-ledger",
                                                           .ticker = symbol,
                                                           .action = "buy",
                                                           .quantity = quantity,
                                                           .orderType = "recorded",
                                                           .status = "recorded",
                                                           .price = price,
                                                           .createdAt = tradeText,
                                                           .source = "manual-entry"});
}

PortfolioSnapshot NativePortfolioService::recordHolding(std::string_view ticker, double quantity, double price,
                                                        Date tradeDate, std::string_view note) {
  // Held from reading the state to committing it, so no other locked change can slip in between
  // and be overwritten by this copy.
  const std::lock_guard lock(mutex_);
  NativePortfolioState next = currentState();
  record(ticker, quantity, price, tradeDate, note, now(), next);
  commit(std::move(next));
  return snapshotOf(*state_);
}

NativePortfolioService::ImportedHoldings NativePortfolioService::importHoldingsCSV(std::string_view text) {
  // Parsing needs no ledger state, so it runs before the lock is taken and a malformed file fails
  // without holding up others.
  auto rows = parseHoldingsCSV(text);
  const std::lock_guard lock(mutex_);
  NativePortfolioState next = currentState();
  // One clock reading serves every row, so the future-date check cannot differ within an import.
  const Date reading = now();
  // Oldest first, so a file listing a March lot above a January lot of the same ticker does not
  // trip the baseline check in record. Rows of equal date keep their file order.
  std::ranges::stable_sort(rows, [](const HoldingImportRow &a, const HoldingImportRow &b) { return a.date < b.date; });
  for (const auto &row : rows) {
    try {
      record(row.ticker, row.quantity, row.price, row.date, row.note, reading, next);
    } catch (const NativePortfolioError &error) {
      // The row carries its line from before the sort, so the message still points to the right
      // place in the file.
      throw NativePortfolioError::invalidImport(row.line, error.what());
    }
  }
  commit(std::move(next));
  return ImportedHoldings{.snapshot = snapshotOf(*state_), .imported = static_cast<std::int64_t>(rows.size())};
}

} // namespace lv
