// Strict decoding of the chart API's answer into its wire records.
#include "core/marketdata/ChartEnvelope.hpp"

#include "core/foundation/JsonKit.hpp"

#include <cmath>
#include <limits>

namespace lv {
namespace {

// The bar lists hold most of an answer's bytes. They are read while parsing, straight into typed
// columns, and never become JSON values: everything else becomes a small document that the kit
// reads as usual, with a placeholder where each list stood. A bad element is remembered and
// reported when the decoder reaches that list, with the path and wording the kit would use.

enum class ColumnKind { numbers, optionalNumbers, optionalIntegers };

// One captured bar list. `kind` decides which of the three vectors is filled, and the other two
// stay empty. `count` includes bad elements, so it is the position in the JSON list, while the
// vector stops matching it after the first failure. That does no harm, because barList refuses a
// column with a failedIndex before its vector is read.
struct Column {
  ColumnKind kind = ColumnKind::numbers;
  std::vector<double> numbers;
  std::vector<std::optional<double>> optionalNumbers;
  std::vector<std::optional<std::int64_t>> optionalIntegers;
  std::size_t count = 0;
  std::optional<std::size_t> failedIndex;
  std::string expected;

  // Only the first bad element is remembered. `count` is read before it grows, so it is that
  // element's zero-based index: a bad third element gives 2.
  void fail(const char *what) {
    if (!failedIndex) {
      failedIndex = count;
      expected = what;
    }
    ++count;
  }
  // Capacity only; `count` and the contents are untouched, so a wrong estimate costs nothing but
  // memory or a regrowth.
  void reserve(std::size_t size) {
    switch (kind) {
    case ColumnKind::numbers:
      numbers.reserve(size);
      return;
    case ColumnKind::optionalNumbers:
      optionalNumbers.reserve(size);
      return;
    case ColumnKind::optionalIntegers:
      optionalIntegers.reserve(size);
      return;
    }
  }
  void addNull() {
    switch (kind) {
    case ColumnKind::numbers:
      // Timestamps may not be null, unlike prices and volumes. fail() has already counted the
      // element, so returning here avoids counting it twice.
      fail("number");
      return;
    case ColumnKind::optionalNumbers:
      optionalNumbers.emplace_back();
      break;
    case ColumnKind::optionalIntegers:
      optionalIntegers.emplace_back();
      break;
    }
    ++count;
  }
  void addNumber(double value) {
    switch (kind) {
    case ColumnKind::numbers:
      numbers.push_back(value);
      break;
    case ColumnKind::optionalNumbers:
      optionalNumbers.emplace_back(value);
      break;
    case ColumnKind::optionalIntegers:
      // Integral doubles (1e3) count as integers, fractions never do.
      if (!std::isfinite(value) || std::trunc(value) != value || value < -9223372036854775808.0 ||
          value >= 9223372036854775808.0) {
        // The range test must come before the cast, which is undefined for values that do not fit.
        // The upper bound is exclusive because the largest 64-bit integer has no exact double; the
        // nearest is 2^63, one too many.
        fail("integer");
        return;
      }
      optionalIntegers.emplace_back(static_cast<std::int64_t>(value));
      break;
    }
    ++count;
  }
  // Integer columns take the value directly. Going through double would lose digits above 2^53.
  void addInteger(std::int64_t value) {
    if (kind != ColumnKind::optionalIntegers) {
      addNumber(static_cast<double>(value));
      return;
    }
    optionalIntegers.emplace_back(value);
    ++count;
  }
  // The parser reports whole numbers without a minus sign as unsigned, so ordinary volumes and
  // timestamps arrive here and not in addInteger.
  void addUnsigned(std::uint64_t value) {
    if (kind != ColumnKind::optionalIntegers) {
      addNumber(static_cast<double>(value));
      return;
    }
    // 9223372036854775807 is the last value that fits; one more is recorded as a failure instead
    // of wrapping to a negative number.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail("integer in range");
      return;
    }
    optionalIntegers.emplace_back(static_cast<std::int64_t>(value));
    ++count;
  }
  void addOther() { fail(kind == ColumnKind::optionalIntegers ? "integer" : "number"); }
};

// Receives the parser's events and builds the small document, capturing the bar lists.
class ChartAnswerBuilder {
public:
  // The document without its bar lists. Open frames point into it, so it must not be moved or
  // replaced while parsing runs.
  Json root;
  std::vector<Column> columns;

  // The handlers share one pattern: inside a bar list the value goes to the column, elsewhere it
  // goes into the document. Returning true tells the parser to go on, even after a bad element.
  bool null() {
    if (column_)
      return inColumn([](Column &c) { c.addNull(); });
    insert(Json(nullptr));
    return true;
  }
  bool boolean(bool value) {
    if (column_)
      return inColumn([](Column &c) { c.addOther(); });
    insert(Json(value));
    return true;
  }
  bool number_integer(std::int64_t value) {
    if (column_)
      return inColumn([value](Column &c) { c.addInteger(value); });
    insert(Json(value));
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    if (column_)
      return inColumn([value](Column &c) { c.addUnsigned(value); });
    insert(Json(value));
    return true;
  }
  bool number_float(double value, const std::string &) {
    if (column_)
      return inColumn([value](Column &c) { c.addNumber(value); });
    insert(Json(value));
    return true;
  }
  bool string(std::string &value) {
    if (column_)
      return inColumn([](Column &c) { c.addOther(); });
    insert(Json(std::move(value)));
    return true;
  }
  bool binary(Json::binary_t &value) {
    if (column_)
      return inColumn([](Column &c) { c.addOther(); });
    insert(Json::binary(std::move(value)));
    return true;
  }
  bool start_object(std::size_t) {
    if (column_)
      return openInColumn();
    // The new object is inserted first, and its address becomes the new frame, so later members
    // land in the document itself.
    stack_.push_back({insert(Json::object()), {}});
    return true;
  }
  // Keys inside a bar list's element are ignored. The top frame still holds the list's own name,
  // and end_array needs it to put the placeholder under that name.
  bool key(std::string &value) {
    if (!column_)
      stack_.back().key = std::move(value);
    return true;
  }
  bool end_object() {
    if (column_)
      return closeInColumn();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (column_)
      return openInColumn();
    // Asked before a frame is pushed, so the stack still describes where this array sits.
    if (const auto kind = barListAt()) {
      // The pointer stays valid while the list is open: a nested array goes to openInColumn, so
      // `columns` cannot grow until this list has ended.
      column_ = &columns.emplace_back();
      column_->kind = *kind;
      // Every list of a series has as many elements as the one before it, give or take.
      if (columns.size() > 1)
        column_->reserve(columns[columns.size() - 2].count);
      return true;
    }
    stack_.push_back({insert(Json::array()), {}});
    return true;
  }
  // Three cases in order: the end of an array nested in an element, the end of the bar list
  // itself, and the end of an ordinary array.
  bool end_array() {
    if (column_ && nested_ > 0)
      return closeInColumn();
    if (column_) {
      // Cleared so that the events after this one build the document again.
      column_ = nullptr;
      // The placeholder is an empty binary whose subtype is the column's index. JSON text has no
      // binary values, so it cannot be confused with something the provider sent. If a key
      // repeats, the later placeholder replaces the earlier, whose column is then simply not read.
      insert(Json::binary(Json::binary_t::container_type{}, static_cast<std::uint64_t>(columns.size() - 1)));
      return true;
    }
    stack_.pop_back();
    return true;
  }
  // Throws instead of returning false, which is why decodeChartEnvelope does not look at the
  // parser's result.
  bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &) {
    throw JsonSyntaxError("The data is not valid JSON (byte " + std::to_string(position) + ").");
  }

private:
  struct Frame {
    // Points at a container owned by `root`. Its parent gains no elements while this one is open,
    // so the parent cannot reallocate and leave the pointer dangling.
    Json *container;
    std::string key;   // the member being read, for objects
  };

  // Values deeper than the list itself are skipped, because the container around them was already
  // recorded as one bad element.
  template <class Add> bool inColumn(Add add) {
    if (nested_ == 0)
      add(*column_);
    return true;
  }
  // Only the outermost container counts as an element. For [[1, 2], 3] the inner list is the
  // failure at index 0, and 3 is the second element.
  bool openInColumn() {
    if (nested_++ == 0)
      column_->addOther();
    return true;
  }
  bool closeInColumn() {
    --nested_;
    return true;
  }

  // Places a value in the innermost open container and returns its address, which start_object and
  // start_array keep in the new frame. With no container open, the value is the document itself.
  Json *insert(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Frame &top = stack_.back();
    if (top.container->is_object()) {
      // A repeated key keeps its last value.
      Json &slot = (*top.container)[top.key];
      slot = std::move(value);
      return &slot;
    }
    top.container->push_back(std::move(value));
    return &top.container->back();
  }

  // Says whether the path passes through member `key` at this depth. The caller checks the stack
  // size first, since the index is not tested here.
  bool isObjectMember(std::size_t depth, std::string_view key) const {
    return stack_[depth].container->is_object() && stack_[depth].key == key;
  }
  bool isArray(std::size_t depth) const { return stack_[depth].container->is_array(); }

  // chart.result[i].timestamp, chart.result[i].indicators.quote[j].<open|high|low|close|volume>
  // and chart.result[i].indicators.adjclose[j].adjclose.
  std::optional<ColumnKind> barListAt() const {
    // Frames 0 to 3 are the root, "chart", the "result" array and one result. The size test comes
    // first and guards the indexing after it.
    if (stack_.size() < 4 || !isObjectMember(0, "chart") || !isObjectMember(1, "result") || !isArray(2) ||
        !stack_[3].container->is_object())
      return std::nullopt;
    // Directly inside a result only "timestamp" is a bar list; another array there becomes
    // ordinary JSON.
    if (stack_.size() == 4)
      return isObjectMember(3, "timestamp") ? std::optional(ColumnKind::numbers) : std::nullopt;
    // Frames 4 to 6 are "indicators", the "quote" or "adjclose" array and one of its objects,
    // whose current key names the list.
    if (stack_.size() != 7 || !isObjectMember(3, "indicators") || !isArray(5) || !stack_[6].container->is_object())
      return std::nullopt;
    const std::string &list = stack_[4].key;
    const std::string &field = stack_[6].key;
    if (list == "quote" && (field == "open" || field == "high" || field == "low" || field == "close"))
      return ColumnKind::optionalNumbers;
    if (list == "quote" && field == "volume")
      return ColumnKind::optionalIntegers;
    if (list == "adjclose" && field == "adjclose")
      return ColumnKind::optionalNumbers;
    return std::nullopt;
  }

  std::vector<Frame> stack_;
  // Set exactly while a bar list is open; the event handlers branch on it.
  Column *column_ = nullptr;
  int nested_ = 0;   // containers open inside a bar list's element
};

// Follows a placeholder to its column. A member that was not an array, such as a null "open", was
// stored as plain JSON and is reported here as "array".
Column &barList(const JsonReader &reader, std::vector<Column> &columns) {
  const Json &value = reader.json();
  if (!value.is_binary() || !value.get_binary().has_subtype())
    reader.fail("array");
  Column &column = columns.at(value.get_binary().subtype());
  // Raised only when the decoder gets to this list, so with several faults in one answer the
  // decoding order decides which is reported, not the byte order.
  if (column.failedIndex)
    JsonReader(value, reader.elementPath(*column.failedIndex)).fail(column.expected);
  return column;
}

std::vector<std::optional<double>> optionalNumbers(const JsonReader &reader, std::vector<Column> &columns) {
  // The list is moved out, which leaves the column empty. Each placeholder must therefore be read
  // once only.
  return std::move(barList(reader, columns).optionalNumbers);
}

ChartQuote readQuote(const JsonReader &reader, std::vector<Column> &columns) {
  // A window the provider has no bars for comes back as an empty quote object: no lists at all.
  const bool bare = reader.isObject() && !reader.has("open") && !reader.has("high") && !reader.has("low") &&
                    !reader.has("close") && !reader.has("volume");
  // Only an object that lacks all five lists is taken as empty. With at least one present, the
  // five are read below as members.
  if (bare)
    return {};
  ChartQuote quote;
  quote.open = optionalNumbers(reader.member("open"), columns);
  quote.high = optionalNumbers(reader.member("high"), columns);
  quote.low = optionalNumbers(reader.member("low"), columns);
  quote.close = optionalNumbers(reader.member("close"), columns);
  quote.volume = std::move(barList(reader.member("volume"), columns).optionalIntegers);
  return quote;
}

ChartIndicators readIndicators(const JsonReader &reader, std::vector<Column> &columns) {
  ChartIndicators indicators;
  for (const auto &item : reader.member("quote").elements())
    indicators.quote.push_back(readQuote(item, columns));
  if (const auto adjusted = reader.optionalMember("adjclose")) {
    // Set even when the array is empty, so an absent "adjclose" and an empty one remain distinct.
    indicators.adjclose.emplace();
    for (const auto &item : adjusted->elements())
      indicators.adjclose->push_back({optionalNumbers(item.member("adjclose"), columns)});
  }
  return indicators;
}

ChartResult readResult(const JsonReader &reader, std::vector<Column> &columns) {
  ChartResult result;
  result.meta = reader.optional<ChartMetadata>("meta");
  // Without a "timestamp" the list keeps its default; a result with no bars may omit it.
  if (const auto timestamps = reader.optionalMember("timestamp"))
    result.timestamp = std::move(barList(*timestamps, columns).numbers);
  result.indicators = readIndicators(reader.member("indicators"), columns);
  result.events = reader.optional<ChartEvents>("events");
  return result;
}

// "result" is decoded before "error", so a malformed result is reported first even if the provider
// also sent an error.
ChartBody readBody(const JsonReader &reader, std::vector<Column> &columns) {
  ChartBody body;
  if (const auto results = reader.optionalMember("result")) {
    body.result.emplace();
    for (const auto &item : results->elements())
      body.result->push_back(readResult(item, columns));
  }
  body.error = reader.optional<ChartProviderError>("error");
  return body;
}

} // namespace

void fromJson(const JsonReader &reader, ChartProviderError &out) {
  out.description = reader.optional<std::string>("description");
}

// The metadata fields are optional here, so a missing one is not a decoding error and shows up as
// an empty optional.
void fromJson(const JsonReader &reader, ChartMetadata &out) {
  out.symbol = reader.optional<std::string>("symbol");
  out.dataGranularity = reader.optional<std::string>("dataGranularity");
  out.currency = reader.optional<std::string>("currency");
  out.exchangeName = reader.optional<std::string>("exchangeName");
  out.instrumentType = reader.optional<std::string>("instrumentType");
}

void fromJson(const JsonReader &reader, ChartSplitEvent &out) {
  // Read as double, so both whole and fractional numbers are accepted for the date and the ratio's
  // two parts.
  out.date = reader.required<double>("date");
  out.numerator = reader.required<double>("numerator");
  out.denominator = reader.required<double>("denominator");
}

void fromJson(const JsonReader &reader, ChartDividendEvent &out) {
  out.date = reader.required<double>("date");
  out.amount = reader.required<double>("amount");
}

void fromJson(const JsonReader &reader, ChartEvents &out) {
  // The events arrive as an object, not an array. The map is ordered by the text of its keys,
  // which need not be the order of the dates.
  out.splits = reader.optional<std::map<std::string, ChartSplitEvent>>("splits");
  out.dividends = reader.optional<std::map<std::string, ChartDividendEvent>>("dividends");
}

// Two passes: the parser fills the builder, then the readers walk the small document and move the
// lists out of its columns. The builder has to outlive the reader, which works on builder.root.
// The result owns its lists.
ChartEnvelope decodeChartEnvelope(std::string_view body) {
  ChartAnswerBuilder builder;
  // Parsing is strict by default, so text left over after the document is a syntax error too.
  Json::sax_parse(body.begin(), body.end(), &builder);
  const JsonReader root(builder.root);
  return ChartEnvelope{readBody(root.member("chart"), builder.columns)};
}

} // namespace lv
