// A direct pretty writer for the bulk of the ledger file; the small journals still go through the tree.
#include "core/portfolio/LedgerJsonWriter.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace lv {

namespace {

// Appends the ledger's JSON to one string, with orders and positions written field by field and
// the smaller records passed through a Json tree. writeLedgerJson drives it from top to bottom,
// and take() hands over the finished text. The class keeps no record of nesting: callers pass the
// depth and say whether a member is the first, so commas and indentation are right only if those
// arguments are. A text or number that cannot be encoded throws midway, and the partial output is
// dropped with the local writer.
class LedgerTextOut {
public:
  explicit LedgerTextOut(std::size_t reserve) { text_.reserve(reserve); }

  // Opens a member at `depth` (the number of enclosing containers), after a comma unless first.
  void key(std::string_view name, int depth, bool first) {
    text_ += first ? "\n" : ",\n";
    text_.append(static_cast<std::size_t>(depth) * 2, ' ');
    text_ += '"';
    // The name goes in without escaping or a UTF-8 check, so it must be a plain literal like those
    // used below.
    text_ += name;
    text_ += "\": ";
  }
  void element(int depth, bool first) {
    text_ += first ? "\n" : ",\n";
    text_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }
  void close(char bracket, int depth) {
    // The depth here is that of the line holding the bracket, one less than its members: order
    // fields sit at depth 3 and their brace closes at depth 2, four spaces in.
    text_ += '\n';
    text_.append(static_cast<std::size_t>(depth) * 2, ' ');
    text_ += bracket;
  }
  void raw(std::string_view text) { text_ += text; }

  // Escapes as nlohmann does without ensure_ascii.
  void string(std::string_view value) {
    // The whole value is checked before its opening quote is appended.
    if (!isValidUtf8(value))
      throw JsonEncodeError(std::string(kNotUtf8EncodeMessage));
    text_ += '"';
    for (const char c : value) {
      switch (c) {
      case '"': text_ += "\\\""; continue;
      case '\\': text_ += "\\\\"; continue;
      case '\b': text_ += "\\b"; continue;
      case '\f': text_ += "\\f"; continue;
      case '\n': text_ += "\\n"; continue;
      case '\r': text_ += "\\r"; continue;
      case '\t': text_ += "\\t"; continue;
      default: break;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        text_ += escaped;
        continue;
      }
      text_ += c;
    }
    text_ += '"';
  }

  // nlohmann's own shortest form, so the bytes match the tree writer's.
  void number(double value) {
    // nlohmann dumps NaN and infinity as null, which would quietly replace an amount in the file,
    // so they are refused first.
    if (!std::isfinite(value))
      throw JsonEncodeError("Unable to encode a non-finite number in JSON.");
    text_ += Json(value).dump();
  }

  // A small record through its tree, indented to sit at `depth`.
  void tree(const Json &value, int depth) {
    const std::string pretty = writeJsonPretty(value);
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    // Line breaks inside JSON strings are escaped, so every newline found here is layout and the
    // added indent cannot alter a value. The first line gets no indent because it follows its key.
    for (const char c : pretty) {
      text_ += c;
      if (c == '\n')
        text_ += indent;
    }
  }

  std::string take() { return std::move(text_); }

private:
  std::string text_;
};

// The keys are in byte order by hand, "connectorID" before "createdAt" because 'o' sorts below
// 'r'. Depth 3 counts the root object, the orders array and the order itself.
void writeLedgerOrder(LedgerTextOut &out, const ExecutionOrder &order) {
  constexpr int depth = 3;
  out.raw("{");
  out.key("action", depth, true);
  out.string(order.action);
  out.key("connectorID", depth, false);
  out.string(order.connectorID);
  out.key("createdAt", depth, false);
  out.string(order.createdAt);
  out.key("id", depth, false);
  out.string(order.id);
  out.key("orderType", depth, false);
  out.string(order.orderType);
  out.key("price", depth, false);
  out.number(order.price);
  out.key("quantity", depth, false);
  out.number(order.quantity);
  out.key("source", depth, false);
  out.string(order.source);
  out.key("status", depth, false);
  out.string(order.status);
  out.key("ticker", depth, false);
  out.string(order.ticker);
  out.close('}', depth - 1);
}

void writeLedgerPosition(LedgerTextOut &out, const NativePortfolioState::Position &position) {
  constexpr int depth = 3;
  out.raw("{");
  // appliedSplitIDs sorts first but is optional, so averageCost may be the opening member and
  // takes this flag. It is written unconditionally, which lets the later members pass false.
  bool first = true;
  if (position.appliedSplitIDs) {
    out.key("appliedSplitIDs", depth, first);
    first = false;
    // A list that is present but empty is written as [], which keeps it distinct from an absent
    // one, whose key is left out.
    if (position.appliedSplitIDs->empty()) {
      out.raw("[]");
    } else {
      out.raw("[");
      bool firstID = true;
      for (const auto &id : *position.appliedSplitIDs) {
        out.element(depth + 1, firstID);
        firstID = false;
        out.string(id);
      }
      out.close(']', depth);
    }
  }
  out.key("averageCost", depth, first);
  out.number(position.averageCost);
  out.key("currentPrice", depth, false);
  out.number(position.currentPrice);
  if (position.previousClose) {
    out.key("previousClose", depth, false);
    out.number(*position.previousClose);
  }
  if (position.priceObservedAt) {
    out.key("priceObservedAt", depth, false);
    out.string(*position.priceObservedAt);
  }
  out.key("quantity", depth, false);
  out.number(position.quantity);
  if (position.splitBaselineAt) {
    out.key("splitBaselineAt", depth, false);
    out.string(*position.splitBaselineAt);
  }
  out.key("thesis", depth, false);
  out.string(position.thesis);
  out.key("ticker", depth, false);
  out.string(position.ticker);
  out.key("updatedAt", depth, false);
  out.string(position.updatedAt);
  out.close('}', depth - 1);
}

// Works only for lists that are direct members of the root, since the item depth 2 and closing
// depth 1 are fixed. Each item is written by the callback right after its indent.
template <class Item, class Write>
void writeLedgerList(LedgerTextOut &out, const std::vector<Item> &items, Write write) {
  if (items.empty()) {
    out.raw("[]");
    return;
  }
  out.raw("[");
  bool first = true;
  for (const auto &item : items) {
    out.element(2, first);
    first = false;
    write(out, item);
  }
  out.close(']', 1);
}

// An absent value leaves out the key altogether. Passing false for the comma is right because
// cash, which is always written, comes before these members.
template <class T> void writeLedgerTreeMember(LedgerTextOut &out, std::string_view name, const std::optional<T> &value) {
  if (!value)
    return;
  out.key(name, 1, false);
  out.tree(encodeJson(*value), 1);
}

} // namespace

std::string writeLedgerJson(const NativePortfolioState &state) {
  // Only a size estimate to spare reallocations; the string still grows beyond it. With 1000
  // orders and 10 positions it reserves 330000 + 4000 + 4096 = 338096 bytes.
  LedgerTextOut out(state.orders.size() * 330 + state.positions.size() * 400 + 4096);
  // Members in byte order of their keys, as the tree writer sorts them.
  out.raw("{");
  // Nothing sorts these calls at run time, so a new member has to be inserted at its sorted place
  // for the bytes to keep matching the tree writer.
  out.key("cash", 1, true);
  out.number(state.cash);
  writeLedgerTreeMember(out, "classifications", storedClassifications(state));
  out.key("connectors", 1, false);
  out.tree(encodeJson(state.connectors), 1);
  writeLedgerTreeMember(out, "distributions", state.distributions);
  writeLedgerTreeMember(out, "equityObservations", state.equityObservations);
  out.key("importedRunIDs", 1, false);
  out.tree(encodeJson(state.importedRunIDs), 1);
  out.key("orders", 1, false);
  writeLedgerList(out, state.orders, writeLedgerOrder);
  out.key("positions", 1, false);
  writeLedgerList(out, state.positions, writeLedgerPosition);
  writeLedgerTreeMember(out, "profile", state.profile);
  writeLedgerTreeMember(out, "reconciledDividends", state.reconciledDividends);
  writeLedgerTreeMember(out, "riskHits", state.riskHits);
  writeLedgerTreeMember(out, "riskRules", state.riskRules);
  out.key("version", 1, false);
  out.raw(std::to_string(state.version));
  out.close('}', 0);
  return out.take();
}

} // namespace lv
