// The alert rule store: loading and committing "alerts.json", and the rule operations.
#include "core/alerts/NativeAlertService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {

namespace {

// Keeps alert rules, their latest checks and the trigger journal in one JSON file, mirrored by a
// copy in memory. An operation takes the mutex and gets the state through loadedState(), which
// rereads the file when the witness no longer matches it. Operations that change something edit a
// separate copy and hand it to commit(), which writes the file before it replaces the state in
// memory. A throw on the way therefore leaves no half-made change in either place.
bool isAlertTickerLead(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '^'; }

bool isAlertTickerTail(char c) { return isAlertTickerLead(c) || c == '.' || c == '-' || c == '='; }

// One to fifteen characters, a letter, digit or caret first, then letters, digits and . - = ^.
bool isAlertSymbol(std::string_view ticker) {
  if (ticker.empty() || ticker.size() > 15 || !isAlertTickerLead(ticker.front()))
    return false;
  // An empty tail passes all_of, so a one-character symbol is accepted.
  return std::all_of(ticker.begin() + 1, ticker.end(), isAlertTickerTail);
}

bool isRsiInterval(std::string_view interval) {
  return std::find(NativeAlertService::rsiIntervals.begin(), NativeAlertService::rsiIntervals.end(), interval) !=
         NativeAlertService::rsiIntervals.end();
}

std::string joinedRsiIntervals() {
  std::string joined;
  for (const auto interval : NativeAlertService::rsiIntervals) {
    if (!joined.empty())
      joined += ", ";
    joined += interval;
  }
  return joined;
}

void checkThresholdForMetric(std::string_view metric, double threshold) {
  // The conditions are negated comparisons, so a NaN, which compares false with everything, is
  // refused as well. Zero is accepted for RSI and volume but not for price.
  if (metric == "price" && !(threshold > 0))
    throw NativeAlertError::invalidRule("price threshold must be positive");
  if (metric == "rsi" && !(threshold >= 0 && threshold <= 100))
    throw NativeAlertError::invalidRule("RSI threshold must be between 0 and 100");
  if (metric == "volume" && !(threshold >= 0))
    throw NativeAlertError::invalidRule("volume threshold cannot be negative");
}

// The iterator points into the caller's own vector and lasts only until that vector is erased
// from, grown or moved.
template <class Item> auto findById(std::vector<Item> &items, std::string_view id) {
  return std::find_if(items.begin(), items.end(), [&](const Item &item) { return item.id == id; });
}

} // namespace

// The escaped length counts, not the typed one: 2,049 double quotes become 4,098 bytes in the file
// and do not fit, though they are fewer than 4,096 characters.
bool alertNoteFits(std::string_view note) { return jsonTextLength(trimmed(note)) - 2 <= kAlertNoteByteLimit; }

std::string boundedAlertText(std::string text) {
  // The cast matters where char is signed: without it the bytes of multi-byte UTF-8 characters
  // would be negative, fall below 0x20 and be blanked.
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
  if (text.size() <= kAlertCheckTextByteLimit)
    return text;
  // The ellipsis takes three bytes in UTF-8, so the cut starts at 1024 - 3 = 1021 and the finished
  // text stays within the limit.
  std::size_t cut = kAlertCheckTextByteLimit - std::string_view("\u2026").size();
  // Bytes of the form 10xxxxxx continue a character, so the cut steps back to a lead byte. With a
  // two-byte character at 1020 and 1021 the cut becomes 1020 and the character is dropped whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  text.resize(cut);
  return text + "\u2026";
}

NativeAlertService::NativeAlertService(std::filesystem::path file, Observe observe,
                                       std::shared_ptr<const WallClock> clock)
    : file_(file.empty() ? applicationSupportDirectory() / "alerts.json" : std::move(file)),
      observe_(std::move(observe)), clock_(std::move(clock)) {}

NativeAlertState &NativeAlertService::loadedState() {
  if (state_ && witnessVouchesForFile(witness_, file_))
    return *state_;
  // A file gone is no one's change: the rules in memory stay, and the next commit writes them back.
  if (state_ && !fileStampOf(file_)) {
    witness_ = FileWitness{std::nullopt, true};
    return *state_;
  }
  // Read again: the copy no longer describes the file, and must not be written back in its place.
  state_.reset();
  // The witness is taken before the read and confirmed after it, and reaches witness_ only
  // together with the state it describes. A throw in between leaves state_ empty, so the next
  // operation reads afresh.
  FileWitness witness = witnessFile(file_);
  const std::optional<std::string> bytes = readFileIfExists(file_, smallFileByteLimit());
  confirmWitnessAfterRead(witness, file_);
  // No file is a valid start: the state is empty at the current version, and nothing is written
  // until the first commit.
  if (!bytes) {
    state_.emplace();
    witness_ = witness;
    return *state_;
  }
  NativeAlertState decoded = decodeJsonText<NativeAlertState>(*bytes);
  // Checked before the state is stored. A file of another version leaves state_ empty, so later
  // operations refuse it too instead of writing over it.
  if (decoded.version != kAlertFileVersion)
    throw NativeAlertError::unsupportedSchema(decoded.version);
  state_ = std::move(decoded);
  witness_ = witness;
  return *state_;
}

void NativeAlertService::commit(NativeAlertState next) {
  // Encoding fails whole on a non-finite number, before anything touches the disk.
  const std::string bytes = SelectionHash::data(toJson(next));
  try {
    writeWitnessedFile(file_, witness_, FileChunks{bytes}, smallFileByteLimit());
  } catch (const FileError &) {
    // Another writer changed it: their rules are read before the next change.
    if (!fileStillWitnessed(witness_, file_))
      state_.reset();
    throw;
  }
  // Reached only once the write has returned. After a failed one, memory keeps the earlier state,
  // or none if another writer changed the file.
  state_ = std::move(next);
}

bool NativeAlertService::holdsCurrentFile() {
  const std::lock_guard lock(mutex_);
  // A file that has vanished still counts as current, in line with loadedState(), which then keeps
  // the rules in memory.
  return state_ && (witnessVouchesForFile(witness_, file_) || !fileStampOf(file_));
}

AlertCenterSnapshot NativeAlertService::snapshot() {
  const std::lock_guard lock(mutex_);
  const NativeAlertState &state = loadedState();
  AlertCenterSnapshot result{state.alerts, state.checks, state.events};
  // The sorts work on the snapshot's copies, so the stored order stays oldest first. Rules created
  // within the same second have equal texts and keep their stored order.
  std::stable_sort(result.alerts.begin(), result.alerts.end(),
                   [](const PriceAlert &a, const PriceAlert &b) { return a.createdAt > b.createdAt; });
  std::stable_sort(result.events.begin(), result.events.end(),
                   [](const AlertTriggerEvent &a, const AlertTriggerEvent &b) { return a.triggeredAt > b.triggeredAt; });
  return result;
}

PriceAlert NativeAlertService::create(std::string_view ticker, std::string_view metric, std::string_view condition,
                                      double threshold, std::string_view interval, std::string_view note) {
  const std::string symbol = upperCased(trimmed(ticker));
  if (!isAlertSymbol(symbol))
    throw NativeAlertError::invalidRule("ticker \"" + std::string(ticker) + "\" is not a valid symbol");
  if (metric != "price" && metric != "rsi" && metric != "volume")
    throw NativeAlertError::invalidRule("unknown metric " + std::string(metric));
  if (condition != "above" && condition != "below")
    throw NativeAlertError::invalidRule("condition must be above or below");
  if (!std::isfinite(threshold))
    throw NativeAlertError::invalidRule("threshold must be a number");
  checkThresholdForMetric(metric, threshold);
  // Only an RSI rule uses the caller's interval. For price and volume it is neither checked nor
  // kept, and "1d" is stored.
  std::string storedInterval = "1d";
  if (metric == "rsi") {
    if (!isRsiInterval(interval))
      throw NativeAlertError::invalidRule("RSI interval must be one of " + joinedRsiIntervals());
    storedInterval = std::string(interval);
  }

  const std::string storedNote = trimmed(note);
  if (!alertNoteFits(storedNote))
    throw NativeAlertError::invalidRule("the note may take at most " + std::to_string(kAlertNoteByteLimit) +
                                        " bytes of text");

  const std::lock_guard lock(mutex_);
  // Edited as a copy, so a refusal or a failed commit leaves state_ alone. The count is checked
  // under the same lock as the commit, so two callers cannot both take the 200th place.
  NativeAlertState next = loadedState();
  if (next.alerts.size() >= kAlertRuleLimit)
    throw NativeAlertError::invalidRule("at most 200 alert rules are supported");
  PriceAlert rule;
  rule.id = prefixedId("alert-");
  rule.ticker = symbol;
  rule.condition = std::string(condition);
  rule.targetPrice = threshold;
  rule.metric = std::string(metric);
  rule.interval = std::move(storedInterval);
  rule.note = storedNote;
  rule.status = "active";
  rule.createdAt = formatIso8601(clock_->now());
  next.alerts.push_back(rule);
  commit(std::move(next));
  return rule;
}

void NativeAlertService::remove(std::string_view id) {
  const std::lock_guard lock(mutex_);
  NativeAlertState next = loadedState();
  const auto found = findById(next.alerts, id);
  if (found == next.alerts.end())
    throw NativeAlertError::notFound(std::string(id));
  // The check goes first: its key is read through the iterator that the next erase invalidates.
  next.checks.erase(found->id);
  next.alerts.erase(found);
  commit(std::move(next));
}

PriceAlert NativeAlertService::rearm(std::string_view id) {
  const std::lock_guard lock(mutex_);
  NativeAlertState next = loadedState();
  const auto found = findById(next.alerts, id);
  if (found == next.alerts.end())
    throw NativeAlertError::notFound(std::string(id));
  found->status = "active";
  found->triggeredAt.reset();
  // Copied out before the commit, because next is moved away there and found must not be used
  // afterwards.
  const PriceAlert rule = *found;
  commit(std::move(next));
  return rule;
}

void NativeAlertService::recordNotificationStatus(std::string_view eventID, std::string_view status) {
  const std::lock_guard lock(mutex_);
  NativeAlertState next = loadedState();
  const auto found = findById(next.events, eventID);
  if (found == next.events.end())
    return;
  found->notificationStatus = boundedAlertText(std::string(status));
  commit(std::move(next));
}

} // namespace lv
