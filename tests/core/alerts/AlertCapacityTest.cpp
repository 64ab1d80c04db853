// The alerts file at its fullest through the user's own path: the longest notes the store takes on
// every rule it takes, then the program's own writes (check passes, triggers, journal entries,
// delivery statuses) on top, none refused for room.
#include "core/alerts/NativeAlertService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace lv::alert_capacity_test {
namespace {

namespace fs = std::filesystem;

std::string threeByteCharacters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += "\u20ac";
  return text;
}

TEST(AlertCapacity, TheLongestNotesOnEveryRuleLeaveRoomForEveryCheckPass) {
  const testing::ScratchFolder folder("lv-alert-capacity");
  const fs::path file = folder.path / "alerts.json";
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'772'462'100));
  int pass = 0;
  // Every other pass fails each observation with a long provider text; the others fire every rule.
  const NativeAlertService::Observe observe = [&](const std::string &, const std::string &, const std::string &,
                                                  const CancelToken *) -> AlertObservation {
    if (pass % 2 == 1)
      throw std::runtime_error("Market data refused: " + std::string(20'000, '\x01'));
    return AlertObservation{500, clock->now(), "Scripted " + std::string(20'000, '"')};
  };
  NativeAlertService alerts(file, observe, clock);

  struct Refused {
    const char *description;
    std::string note;
  } refused[] = {
      {"the edit field's own limit in three-byte characters", threeByteCharacters(32'767)},
      {"one byte past the note's bound", std::string(kAlertNoteByteLimit + 1, 'n')},
      {"control characters that take six bytes each in the file",
       "n" + std::string(kAlertNoteByteLimit / 6 + 1, '\x01') + "n"},
  };
  for (const Refused &c : refused) {
    SCOPED_TRACE(c.description);
    try {
      alerts.create("AAPL", "price", "above", 100, "1d", c.note);
      ADD_FAILURE() << "a note the file cannot hold on every rule was taken";
    } catch (const NativeAlertError &error) {
      EXPECT_EQ(error.kind, NativeAlertError::Kind::invalidRule);
      EXPECT_NE(std::string(error.what()).find("at most 4096 bytes"), std::string::npos) << error.what();
    }
  }

  // The longest note, in three-byte characters and a mark the file escapes.
  const std::string longest = threeByteCharacters((kAlertNoteByteLimit - 2) / 3) + "\"";
  for (std::size_t i = 0; i < kAlertRuleLimit; ++i)
    ASSERT_NO_THROW(alerts.create("AAPL", "price", "above", 100, "1d", longest)) << "rule " << i;
  EXPECT_THROW(alerts.create("AAPL", "price", "above", 100, "1d", "one more"), NativeAlertError);

  // A pass that fails every observation with a long provider text, then one that fires every rule
  // with a long source, then the user re-arms one rule and it fires again: each is written whole.
  for (pass = 1; pass >= 0; --pass) {
    clock->advance(std::chrono::minutes(5));
    AlertCheckResult result;
    ASSERT_NO_THROW(result = alerts.check()) << "pass " << pass;
    EXPECT_EQ(pass == 1 ? result.failures.size() : result.triggered.size(), kAlertRuleLimit);
  }
  const AlertCenterSnapshot fired = alerts.snapshot();
  ASSERT_NO_THROW(alerts.recordNotificationStatus(fired.events.front().id, std::string(20'000, '\x02')));
  ASSERT_NO_THROW(alerts.rearm(fired.events.front().alertID));
  clock->advance(std::chrono::minutes(5));
  ASSERT_NO_THROW(alerts.check());

  const AlertCenterSnapshot snapshot = NativeAlertService(file, observe, clock).snapshot();
  ASSERT_EQ(snapshot.events.size(), kAlertRuleLimit + 1);
  // The journal's other entries, up to its bound, are triggers as large as the largest written.
  const std::uintmax_t written = fs::file_size(file);
  // Each text of outside origin takes at most twice its bound once escaped; the rest of a trigger is
  // a few hundred bytes of names and times.
  const std::uintmax_t perEvent = 2 * 2 * kAlertCheckTextByteLimit + 512;
  for (const AlertTriggerEvent &event : snapshot.events)
    EXPECT_LE(event.source.size() + event.notificationStatus.size(), 2 * kAlertCheckTextByteLimit);
  EXPECT_LE(written + (kAlertJournalLimit - snapshot.events.size()) * perEvent, kSmallFileByteLimit)
      << "a full journal would not fit beside the fullest rules and checks";
}

} // namespace
} // namespace lv::alert_capacity_test
