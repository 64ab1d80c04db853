// The alert rule store: the only reader and writer of "alerts.json", and its check pass.
#pragma once

#include "core/alerts/AlertCenterSnapshot.hpp"
#include "core/alerts/AlertRecords.hpp"
#include "core/alerts/NativeAlertError.hpp"
#include "core/foundation/FileStamp.hpp"
#include "core/records/PriceAlert.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class CancelToken;
class NativeMarketDataService;
class WallClock;

inline constexpr std::size_t kAlertRuleLimit = 200;
inline constexpr std::size_t kAlertJournalLimit = 500;
// What the file holds at its fullest stays well inside the cap (8 MiB) its reader takes, so a check
// pass is never refused for room: 200 rules whose notes take at most 4 KiB of the file each, their 200
// checks and the 500 journaled triggers, whose texts of outside origin take at most 2 KiB each, come
// to under 4 MiB.
inline constexpr std::size_t kAlertNoteByteLimit = 4096; // the note as written in the file, escapes counted
// True when the note, trimmed as the rule keeps it, fits kAlertNoteByteLimit; the form holds its
// entry to the same bound.
bool alertNoteFits(std::string_view note);
inline constexpr std::size_t kAlertCheckTextByteLimit = 1024;
// A check's error and source and a trigger's delivery status come from outside (a provider's refusal,
// say): control characters become spaces, and a text of more bytes is cut at a character boundary to
// the limit with "…" at its end.
std::string boundedAlertText(std::string text);

// The triggers and the failed observations of one pass, each in stored rule order.
struct AlertCheckResult {
  std::vector<AlertTriggerEvent> triggered;
  std::vector<AlertCheckFailure> failures;
  std::size_t activeRules = 0;   // the active rules the pass found to check
};

// One mutex guards the in-memory copy of the file; it is held across each read-change-write and
// released while check() waits for observations, so other operations may run in between. The copy
// stands for the file only while the file keeps the stamp it had when read or written: a file another
// writer changed is read again before a change is made, so the change lands on top of theirs.
class NativeAlertService {
public:
  // Observes one rule's key (ticker, metric, interval); throws when there is no usable value, and
  // stops with the cancellation once `cancel` turns true. Called from whichever thread runs check(),
  // without the service's lock.
  using Observe = std::function<AlertObservation(const std::string &ticker, const std::string &metric,
                                                 const std::string &interval, const CancelToken *cancel)>;

  static constexpr std::array<std::string_view, 3> rsiIntervals{"1h", "1d", "1wk"};

  // Reads nothing yet. `file` empty: "alerts.json" in the application support folder.
  NativeAlertService(std::filesystem::path file, Observe observe, std::shared_ptr<const WallClock> clock);
  NativeAlertService(const NativeAlertService &) = delete;
  NativeAlertService &operator=(const NativeAlertService &) = delete;

  // The application's instance: the default file, market observations through a chart client of its
  // own (the default HTTP client and origin) and the system clock; made on first use.
  static NativeAlertService &shared();

  const std::filesystem::path &file() const { return file_; }

  // Rules newest first and the journal most recent first (both stable), the checks as stored.
  // Throws what loading throws (FileError, JsonSyntaxError, JsonDecodeError, unsupportedSchema).
  AlertCenterSnapshot snapshot();
  // Whether the rules in memory still stand for the file: read once, and not changed by another writer
  // since. A stamp check, no read; false before the first read. Never throws.
  bool holdsCurrentFile();
  // Validates before the file is read (invalidRule), then appends an active rule and writes.
  PriceAlert create(std::string_view ticker, std::string_view metric, std::string_view condition, double threshold,
                    std::string_view interval, std::string_view note);
  // Removes the rule and its check; the journal keeps its events. notFound when absent.
  void remove(std::string_view id);
  // Makes the rule active again (an active rule is written back unchanged). notFound when absent.
  PriceAlert rearm(std::string_view id);
  // Stores the text on the journaled event; an event no longer in the journal is ignored, unwritten.
  void recordNotificationStatus(std::string_view eventID, std::string_view status);
  // The evaluation pass: observes each distinct key of the active rules once, without the lock, then
  // re-reads the state, records checks, fires rules, bounds the journal and commits. A failed
  // observation is a check error, never a failure of the pass; an observation older than
  // currentObservationAge at the clock's now is recorded with its value and time and a
  // staleObservation error, and neither fires nor counts as evaluated; a failed load or commit throws and
  // leaves the file and the state as before. Once `cancel` turns true the pass ends with HttpError
  // cancelled before it commits anything.
  AlertCheckResult check(const CancelToken *cancel = nullptr);

  // The default observation: the last 5-minute close, the last daily volume or Wilder RSI(14) on
  // the interval, through `market`. Throws staleObservation when no usable bar arrives, a transport
  // failure as HttpError "Market data (<host>): <sentence>" (cancellation unchanged), and the market
  // client's other errors unchanged.
  static AlertObservation marketObservation(NativeMarketDataService &market, const std::string &ticker,
                                            const std::string &metric, const std::string &interval,
                                            const CancelToken *cancel = nullptr);
  // The bar interval an observation of the metric reads: "5m" for price, "1d" for volume, the
  // rule's own interval for RSI.
  static std::string observedBarInterval(std::string_view metric, std::string_view interval);
  // How old the last bar of that interval may be and still be current: intraday bars four days,
  // daily six and weekly twelve, so weekends and holidays never make a closed market's last bar stale.
  static std::chrono::seconds currentObservationAge(std::string_view barInterval);

  // Wilder's relative strength index over the whole series; nothing when there are not more closes
  // than `period` (or the period is below 1). Rising only: 100; flat: 50; falling only: 0.
  static std::optional<double> rsi(const std::vector<double> &closes, int period);

private:
  // Both with mutex_ held. loadedState reads the file again when another writer changed it; commit
  // throws changedByAnotherWriter's FileError, writing nothing, when that happened since the read.
  NativeAlertState &loadedState();
  void commit(NativeAlertState next);

  std::filesystem::path file_;
  Observe observe_;
  std::shared_ptr<const WallClock> clock_;
  std::mutex mutex_;
  std::optional<NativeAlertState> state_;
  FileWitness witness_; // the file as state_ was read from or written to it
};

} // namespace lv
