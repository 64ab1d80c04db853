// A watch hit's notice delivered to a stub desktop notification server: outside text stays plain.
#include "app/core/SessionBusNotificationManager.hpp"
#include "core/foundation/Clock.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "tests/support/NotificationStub.hpp"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lv {
namespace {

TEST(WatchNotification, MarkupInTheTitleAndSourceReachesTheDesktopAsText) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
    GTEST_FAIL() << "no session bus: run this test under dbus-run-session (CTest does)";
  testing::NotificationStub stub;
  ASSERT_TRUE(stub.isRegistered());
  stub.setCapabilities({"body", "body-markup"});

  std::string pattern = (std::filesystem::temp_directory_path() / "lv-watch-XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  auto manager = std::make_shared<SessionBusNotificationManager>();
  IntelligenceWorkbenchStore::Seams seams;
  seams.clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  seams.notify = [manager](const std::string &title, const std::string &body) {
    return manager->deliverAlert(title, body);
  };
  IntelligenceWorkbenchStore store(folder, seams);
  store.addRule({"r", IntelligenceVertical::prediction, "", "outcome price: Yes", 0.5, "above", true});

  IntelligenceEvent event;
  event.id = "pm-1";
  event.vertical = IntelligenceVertical::prediction;
  event.title = "Will <b>rates</b> fall & stay low?";
  event.occurredAt = "2025-12-31T00:00:00Z";
  event.publishedAt = "2025-12-31T00:00:00Z";
  event.sourceURL = "https://polymarket.com/market/rates";
  event.sourceName = "Gamma <i>&</i>";
  event.measures = {{"outcome price: Yes", 0.7, "ratio", "observed"}};
  store.importEvents({event});

  const std::vector<testing::ReceivedNotification> received = stub.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].summary, QString::fromStdString(event.title)) << "the summary is plain text as sent";
  EXPECT_EQ(received[0].body, QString::fromUtf8("Gamma &lt;i&gt;&amp;&lt;/i&gt; \u00B7 2025-12-31T00:00:00Z"));
  const IntelligenceArchive archive = store.load();
  ASSERT_EQ(archive.hits.size(), 1u);
  EXPECT_EQ(archive.hits[0].notificationStatus, std::string(kAlertAcceptedStatus));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace lv
