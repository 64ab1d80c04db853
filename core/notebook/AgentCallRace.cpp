// One model call raced against the time left of an investigation.
#include "core/notebook/AgentCallRace.hpp"

#include "core/foundation/Http.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/sec/TaskCancelled.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace lv {

namespace {

// How often the waiting attempt looks at the caller's token; the budget never moves by it.
constexpr std::chrono::milliseconds kRaceCancelPoll{2};

// While a race runs, `none` means undecided. It outlasts the waiting loop only when the caller's
// token ended the wait.
enum class RaceWinner { none, call, timer };

// The two workers and the waiting thread share this under `mutex`. Once both workers are joined,
// reply and failure are read without the lock.
struct RaceState {
  std::mutex mutex;
  std::condition_variable settled;
  RaceWinner winner = RaceWinner::none;
  std::optional<std::string> reply;
  std::exception_ptr failure;

  // Only the first finisher is recorded, so a reply that lands after the deadline cannot replace
  // `timer`.
  void finish(RaceWinner who) {
    const std::lock_guard lock(mutex);
    if (winner == RaceWinner::none)
      winner = who;
    settled.notify_all();
  }
};

// An exception_ptr hides its type, so it is rethrown to be sorted by the handlers. It must not be
// null; the caller tests `state.failure` first.
bool isCancellation(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TaskCancelled &) {
    return true;
  } catch (const HttpError &error) {
    return error.failure == HttpFailure::cancelled;
  } catch (...) {
    return false;
  }
}

} // namespace

std::string raceAgentCall(const AgentCompletion &completion, const std::vector<AgentChatMessage> &messages,
                          int maxTokens, const WaitingSteadyClock &clock, SteadyTime deadline,
                          const CancelToken *cancel) {
  RaceState state;
  // Separate tokens let the loser be stopped alone. The call sees `callCancel`, not the caller's
  // own token.
  CancelToken callCancel;
  CancelToken timerCancel;

  std::thread call([&] {
    try {
      std::string reply = completion(messages, maxTokens, callCancel);
      // This lock ends with the try block, before `finish` takes the same non-recursive mutex.
      const std::lock_guard lock(state.mutex);
      state.reply = std::move(reply);
    } catch (...) {
      const std::lock_guard lock(state.mutex);
      // An exception leaving a std::thread would terminate the process, so it is carried to the
      // caller.
      state.failure = std::current_exception();
    }
    state.finish(RaceWinner::call);
  });
  std::thread timer([&] {
    try {
      // A wait may return early; only the clock reaching the deadline counts.
      while (clock.now() < deadline)
        clock.waitUntil(deadline, &timerCancel);
    } catch (const TaskCancelled &) {
      return;
    }
    state.finish(RaceWinner::timer);
  });

  RaceWinner winner = RaceWinner::none;
  bool callerCancelled = false;
  {
    std::unique_lock lock(state.mutex);
    while (state.winner == RaceWinner::none) {
      if (cancel == nullptr) {
        state.settled.wait(lock);
        continue;
      }
      if (cancel->isCancelled()) {
        callerCancelled = true;
        break;
      }
      // The wait releases the mutex, and its timeout brings the loop back to the token check.
      state.settled.wait_for(lock, kRaceCancelPoll);
    }
    winner = state.winner;
  }
  // Both tokens must be set before the joins, or a quick reply would still wait for the deadline.
  timerCancel.cancel();
  if (winner != RaceWinner::call)
    callCancel.cancel();
  call.join();
  timer.join();

  // Cancellation outranks the result: a token set during the joins discards even a finished reply.
  if (callerCancelled || (cancel != nullptr && cancel->isCancelled()))
    throw TaskCancelled();
  switch (winner) {
  case RaceWinner::none:
    break;
  case RaceWinner::timer:
    throw SelectionError::invalid("Agent time budget reached.");
  case RaceWinner::call:
    if (state.failure) {
      if (isCancellation(state.failure))
        throw TaskCancelled();
      std::rethrow_exception(state.failure);
    }
    if (state.reply)
      return *state.reply;
    break;
  }
  throw SelectionError::invalid("No agent output.");
}

} // namespace lv
