// The settings, portfolio, runtime, scenario and world-intelligence stores: initial state and one change per write.
#include "app/core/NativeFeatureStore.hpp"
#include "app/core/PortfolioStore.hpp"
#include "app/core/RuntimeStore.hpp"
#include "app/core/ScenarioStore.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/WorldIntelStore.hpp"

#include "core/foundation/UserDefaults.hpp"
#include "core/settings/InMemorySecretStore.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace lv {
namespace {

// Builds each small store on its own, with no coordinator, and checks what it holds at first and
// how it announces writes. A value is read by calling its member, as in store.secrets(), and
// written through set or modify on the same member; a QSignalSpy on the store's changed signal
// counts the announcements. The settings tests take a fresh fixture for each case, because the
// store starts from what the defaults hold, so stored values have to be seeded first.
struct SettingsFixture {
  UserDefaults defaults;
  InMemorySecretStore secretStore;
  // Kept below secretStore: members are built in declaration order, and this one is initialised
  // from the secret store, so it must come later and is destroyed first.
  KeychainManager keychain{secretStore};
};

TEST(SettingsStore, StartsFromItsDefaults) {
  struct Case {
    const char *description;
    std::optional<DefaultsValue> stored;
    bool expected;
  };
  // A value counts only when it is stored as a bool. The text "true" and the integer 1 both read
  // as false, with no conversion, the same result as a missing key.
  const Case cases[] = {
      {"missing", std::nullopt, false},
      {"stored true", DefaultsValue(true), true},
      {"stored false", DefaultsValue(false), false},
      {"text of another kind", DefaultsValue(std::string("true")), false},
      {"integer of another kind", DefaultsValue(std::int64_t{1}), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    SettingsFixture fixture;
    if (c.stored)
      fixture.defaults.set("hasCompletedOnboarding", *c.stored);
    // Taken after the seeding and before the store is built, so the comparison below shows that
    // construction adds or removes no key, not even for a missing value.
    const auto keysBefore = fixture.defaults.keys();
    SettingsStore store(fixture.defaults, fixture.keychain);
    EXPECT_EQ(store.hasCompletedOnboarding(), c.expected);
    EXPECT_EQ(fixture.defaults.keys(), keysBefore);
    EXPECT_TRUE(fixture.secretStore.operations().empty());
  }
  SettingsFixture fixture;
  SettingsStore store(fixture.defaults, fixture.keychain);
  EXPECT_EQ(store.persistedSettings(), SettingsState{});
  EXPECT_EQ(store.secrets(), KeychainSecrets{});
  EXPECT_EQ(store.healthStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Not yet checked"}));
  EXPECT_EQ(store.lightpandaStatus(), "unknown");
  EXPECT_EQ(store.keychainStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "No keys saved yet"}));
  EXPECT_FALSE(store.backendSecretsStatus().has_value());
  EXPECT_EQ(store.notificationStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Not yet requested"}));
}

TEST(SettingsStore, MergeSelectionsRecomputesTheKeyFlag) {
  struct Case {
    const char *description;
    std::string openAIKey;
    bool flagBefore;
    std::optional<std::string> watchlist;
    std::optional<std::string> strategy;
  };
  const Case cases[] = {
      {"no key though the state said one", "", true, std::nullopt, std::nullopt},
      {"key though the state said none", "sk-1", false, std::nullopt, std::nullopt},
      {"identifiers taken as given", "sk-1", true, "w1", "s9"},
      {"only a strategy", "", false, std::nullopt, "s1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    SettingsFixture fixture;
    SettingsStore store(fixture.defaults, fixture.keychain);
    store.persistedSettings.set({c.flagBefore, "old-w", "old-s"});
    store.secrets.modify([&](KeychainSecrets &secrets) { secrets.openAIKey = c.openAIKey; });
    // Attached after the two seeding writes, which would otherwise be counted with the one change
    // expected from the merge.
    QSignalSpy changes(&store, &ObservableStore::changed);
    // The flag comes from the key alone: an empty key gives false even where the state held true,
    // as in the first case. The identifiers replace the old ones outright, so with only a strategy
    // {false, "old-w", "old-s"} becomes {false, none, "s1"}.
    const SettingsState expected{!c.openAIKey.empty(), c.watchlist, c.strategy};
    EXPECT_EQ(store.mergeSelections(c.watchlist, c.strategy), expected);
    EXPECT_EQ(store.persistedSettings(), expected);
    EXPECT_EQ(changes.count(), 1);
  }
}

TEST(SmallStores, StartWithTheirPlaceholders) {
  const PortfolioStore portfolio;
  EXPECT_EQ(portfolio.portfolio().dataStatus, "not_loaded");
  EXPECT_EQ(portfolio.portfolio().dataWarning, "Local paper portfolio has not loaded; no balance is available yet.");
  EXPECT_EQ(portfolio.portfolio().cash, 0);
  EXPECT_EQ(portfolio.portfolio().equity, 0);
  EXPECT_TRUE(portfolio.portfolio().holdings.empty());
  EXPECT_EQ(portfolio.publicTrackRecord(), PublicTrackRecord::empty());
  EXPECT_EQ(portfolio.publicTrackRecordStatus(),
            (DiagnosticStatus{DiagnosticSeverity::info, "Public track record not refreshed"}));
  EXPECT_TRUE(portfolio.orders().empty());
  EXPECT_EQ(portfolio.manualOrderTicker(), "AAPL");
  EXPECT_EQ(portfolio.manualOrderAction(), "buy");
  EXPECT_EQ(portfolio.manualOrderQuantity(), "10");
  EXPECT_FALSE(portfolio.isPlacingManualOrder());

  const RuntimeStore runtime;
  EXPECT_EQ(runtime.runtimeStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Research engine not started yet"}));
  EXPECT_EQ(runtime.availability(), (RuntimeActionAvailability{false, std::nullopt, "Runtime discovery pending"}));

  const WorldIntelStore world;
  EXPECT_TRUE(world.worldEvents().empty());
  EXPECT_TRUE(world.geoRiskEntries().empty());
  EXPECT_TRUE(world.maritimeChokepoints().empty());

  // A null client is accepted and kept as given.
  const NativeFeatureStore feature(nullptr);
  EXPECT_EQ(feature.client, nullptr);
}

TEST(SmallStores, EveryWriteAnnouncesOneChange) {
  PortfolioStore portfolio;
  RuntimeStore runtime;
  WorldIntelStore world;
  ScenarioStore scenario;
  QSignalSpy portfolioChanges(&portfolio, &ObservableStore::changed);
  QSignalSpy runtimeChanges(&runtime, &ObservableStore::changed);
  QSignalSpy worldChanges(&world, &ObservableStore::changed);
  QSignalSpy scenarioChanges(&scenario, &ObservableStore::changed);

  portfolio.manualOrderTicker.set("AAPL"); // same value: still a write
  portfolio.isPlacingManualOrder.set(true);
  // An edit in place through modify counts as one change, the third on this store after the two
  // set calls.
  portfolio.orders.modify([](auto &orders) { orders.push_back(ExecutionOrder{}); });
  runtime.runtimeStatus.set({DiagnosticSeverity::success, "Native workspace active"});
  // The list is already empty, and the write is announced all the same.
  world.worldEvents.set({});
  scenario.announceChange();

  EXPECT_EQ(portfolioChanges.count(), 3);
  EXPECT_EQ(portfolio.orders().size(), 1u);
  EXPECT_EQ(runtimeChanges.count(), 1);
  EXPECT_EQ(worldChanges.count(), 1);
  EXPECT_EQ(scenarioChanges.count(), 1);
}

} // namespace
} // namespace lv
