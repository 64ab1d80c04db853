// The bridge's handling of page messages, without a page: malformed bodies, clicks, viewport,
// drawing edits, sync, errors and the new-window policy.
#include "app/webchart/InteractiveChartBridge.hpp"

#include "core/foundation/JsonKit.hpp"
#include "tests/app/webchart/WebChartTestSupport.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lv {
namespace {

// Records everything the bridge reports, so a test can compare both what was called and how often.
// The callbacks hold the rig's address, so it must stay where it was built, and the bridge is
// declared last so that the members they write to exist first.
struct BridgeRig {
  // An entry without a value means the bridge cleared the error; an entry with text means it
  // reported one.
  std::vector<std::optional<QString>> loadErrors;
  bool following = true;
  // Counts the writes, because writing the value that is already there would not show in
  // "following".
  int followWrites = 0;
  int readies = 0;
  std::vector<ChartAnchor> clicks;
  std::vector<ChartDrawing> edits;
  std::vector<ChartSyncEvent> syncs;
  InteractiveChartBridge bridge{InteractiveChartBindings{
      .setLoadError = [this](const std::optional<QString> &error) { loadErrors.push_back(error); },
      .followingLive = [this] { return following; },
      .setFollowingLive =
          [this](bool value) {
            following = value;
            ++followWrites;
          },
      .pageReady = [this] { ++readies; },
  }};

  BridgeRig() {
    bridge.onChartClick = [this](const ChartAnchor &anchor) { clicks.push_back(anchor); };
    bridge.onDrawingEdit = [this](const ChartDrawing &drawing) { edits.push_back(drawing); };
    bridge.onSync = [this](const ChartSyncEvent &event) { syncs.push_back(event); };
  }

  // Events are processed after the message is handed over, so callbacks that arrive through the
  // event loop have run before the test looks.
  void send(const QJsonValue &body) {
    bridge.receive(body);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // Builds the usual form of a page message, an object whose values are all text, numbers and
  // flags included.
  void send(std::initializer_list<std::pair<const char *, const char *>> fields) {
    QJsonObject object;
    for (const auto &[key, value] : fields)
      object.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    send(QJsonValue(object));
  }
  // True only if no callback of any kind has run and the bridge is still not ready, so it fits a
  // fresh rig and not one that has already had a valid message.
  bool unchanged() const {
    return loadErrors.empty() && followWrites == 0 && readies == 0 && clicks.empty() && edits.empty() &&
           syncs.empty() && !bridge.isReady();
  }
};

// Wraps the text in an array and takes its first element, because QJsonDocument reads only an
// array or an object at the top level and some cases are a bare text, number or null.
QJsonValue jsonValue(const char *text) {
  const auto document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  return document.array().at(0);
}

// A message counts only if it is an object with nothing but text values. One nested value is
// enough to drop an otherwise good "ready", and a click needs a date and a finite price above
// zero.
TEST(InteractiveChartBridge, MalformedMessagesChangeNothing) {
  const struct {
    const char *name;
    const char *body;
  } cases[] = {
      {"a text", R"("ready")"},
      {"a number", "3"},
      {"an array", R"([{"type":"ready"}])"},
      {"null", "null"},
      {"a numeric value", R"({"type":"click","date":"2025-01-02","price":12})"},
      {"a nested value", R"({"type":"ready","extra":{"a":"b"}})"},
      {"a boolean type", R"({"type":true})"},
      {"no type", R"({"message":"boom"})"},
      {"an unknown type", R"({"type":"navigate","url":"https://example.com"})"},
      {"a click price of zero", R"({"type":"click","date":"2025-01-02","price":"0"})"},
      {"a negative click price", R"({"type":"click","date":"2025-01-02","price":"-3"})"},
      {"a click price that is no number", R"({"type":"click","date":"2025-01-02","price":"12abc"})"},
      {"an infinite click price", R"({"type":"click","date":"2025-01-02","price":"inf"})"},
      {"an empty click price", R"({"type":"click","date":"2025-01-02","price":""})"},
      {"a click without date", R"({"type":"click","price":"12"})"},
  };
  for (const auto &c : cases) {
    // A new rig for each case, so that one message taken by mistake cannot spoil the cases after
    // it.
    BridgeRig rig;
    rig.send(jsonValue(c.body));
    EXPECT_TRUE(rig.unchanged()) << c.name;
  }
}

// The price becomes a number, while the date is passed on as text, letter for letter, without
// being read as a time.
TEST(InteractiveChartBridge, ClickCarriesTheDateTextUnchanged) {
  BridgeRig rig;
  rig.send({{"type", "click"}, {"date", "2025-02-25T14:30:00Z"}, {"price", "247.04"}});
  ASSERT_EQ(rig.clicks.size(), 1u);
  EXPECT_EQ(rig.clicks[0], (ChartAnchor{"2025-02-25T14:30:00Z", 247.04}));
  // With the callback removed a valid click is dropped quietly, so the count stays at one.
  rig.bridge.onChartClick = nullptr;
  rig.send({{"type", "click"}, {"date", "2025-02-25T14:30:00Z"}, {"price", "250"}});
  EXPECT_EQ(rig.clicks.size(), 1u);
}

// The flag starts out true, so the first message changes nothing. Of the four that follow, only
// the first of each pair causes a write, which makes two.
TEST(InteractiveChartBridge, ViewportWritesFollowLiveOnlyWhenItDiffers) {
  BridgeRig rig;
  rig.send({{"type", "viewport"}, {"atPresent", "true"}});
  EXPECT_EQ(rig.followWrites, 0);
  rig.send({{"type", "viewport"}, {"atPresent", "false"}});
  rig.send({{"type", "viewport"}, {"atPresent", "false"}});
  EXPECT_EQ(rig.followWrites, 1);
  EXPECT_FALSE(rig.following);
  rig.send({{"type", "viewport"}, {"atPresent", "true"}});
  rig.send({{"type", "viewport"}, {"atPresent", "true"}});
  EXPECT_EQ(rig.followWrites, 2);
  EXPECT_TRUE(rig.following);
  // Without "atPresent" the view counts as not at the present, so following goes from true to
  // false.
  rig.send({{"type", "viewport"}});
  EXPECT_FALSE(rig.following);
}

// The drawing travels as JSON inside a text field and is decoded separately from the message. A
// failure there is reported as a load error, unlike the malformed messages above, which leave no
// trace.
TEST(InteractiveChartBridge, DrawingEditsDecodeOrReportTheDecoder) {
  BridgeRig rig;
  const char *drawing = R"({"id":"D1","kind":"ray","start":{"date":"2025-03-03T14:30:00Z","price":236.5},)"
                        R"("end":{"date":"2025-03-10T13:30:00Z","price":240},"label":"Säule ↗","color":"#f5b85b",)"
                        R"("width":2,"locked":false,"zIndex":4})";
  rig.send({{"type", "drawing"}, {"drawing", drawing}});
  ASSERT_EQ(rig.edits.size(), 1u);
  EXPECT_EQ(rig.edits[0].kind, ChartDrawingKind::ray);
  EXPECT_EQ(rig.edits[0].label, "Säule ↗");
  EXPECT_EQ(rig.edits[0].end, (ChartAnchor{"2025-03-10T13:30:00Z", 240}));
  EXPECT_EQ(rig.edits[0].zIndex, 4);

  const struct {
    const char *name;
    const char *text;
    // The expected start of the message; null where only the common "Invalid drawing edit: " is
    // checked.
    const char *error;
  } bad[] = {
      {"not JSON", "{nope", nullptr},
      {"no kind", R"({"id":"D1","start":{"date":"a","price":1},"end":{"date":"a","price":1},"label":"","color":"#000000","width":1,"locked":false})",
       "Invalid drawing edit: expected "},
      {"an unknown kind", R"({"id":"D1","kind":"circle","start":{"date":"a","price":1},"end":{"date":"a","price":1},"label":"","color":"#000000","width":1,"locked":false})",
       "Invalid drawing edit: expected one of the known values"},
  };
  for (const auto &c : bad) {
    BridgeRig failing;
    failing.send({{"type", "drawing"}, {"drawing", c.text}});
    EXPECT_TRUE(failing.edits.empty()) << c.name;
    ASSERT_EQ(failing.loadErrors.size(), 1u) << c.name;
    ASSERT_TRUE(failing.loadErrors[0].has_value()) << c.name;
    EXPECT_TRUE(failing.loadErrors[0]->startsWith(QStringLiteral("Invalid drawing edit: "))) << c.name;
    if (c.error) {
      EXPECT_TRUE(failing.loadErrors[0]->startsWith(QString::fromUtf8(c.error))) << failing.loadErrors[0]->toStdString();
    }
  }

  BridgeRig unhandled;
  // The callback is looked at before the text is decoded, so even broken JSON gives no error when
  // nobody listens for edits.
  unhandled.bridge.onDrawingEdit = nullptr;
  unhandled.send({{"type", "drawing"}, {"drawing", "{nope"}});
  EXPECT_TRUE(unhandled.unchanged()) << "no callback: not even decoded";
}

// Each of the three values is optional by itself. Empty text, "nan" and "x" all become no value,
// and the event is still delivered with whatever could be read.
TEST(InteractiveChartBridge, SyncMessagesBecomeRendererEvents) {
  BridgeRig rig;
  rig.send({{"type", "sync"}, {"from", "1740493800"}, {"to", "1756139915.5"}, {"crosshair", ""}});
  rig.send({{"type", "sync"}, {"from", ""}, {"to", ""}, {"crosshair", ""}});
  // Both ends of the range are unusable here, yet the crosshair must still arrive.
  rig.send({{"type", "sync"}, {"from", "nan"}, {"to", "x"}, {"crosshair", "1740493800"}});
  ASSERT_EQ(rig.syncs.size(), 3u);
  EXPECT_EQ(rig.syncs[0].source, "renderer");
  EXPECT_EQ(rig.syncs[0].from, 1740493800.0);
  EXPECT_EQ(rig.syncs[0].to, 1756139915.5);
  EXPECT_EQ(rig.syncs[0].crosshair, std::nullopt);
  EXPECT_EQ(rig.syncs[1].from, std::nullopt);
  EXPECT_EQ(rig.syncs[1].to, std::nullopt);
  EXPECT_EQ(rig.syncs[2].from, std::nullopt);
  EXPECT_EQ(rig.syncs[2].crosshair, 1740493800.0);
  // Each event gets its own id, so two events from the same source can be told apart.
  EXPECT_NE(rig.syncs[0].id, rig.syncs[1].id);
  rig.bridge.onSync = nullptr;
  rig.send({{"type", "sync"}, {"from", "1"}, {"to", "2"}, {"crosshair", ""}});
  EXPECT_EQ(rig.syncs.size(), 3u);
}

// Walks one bridge through its states: "ready" makes it ready and clears the error, while an error
// or a stopped process takes the readiness away and leaves a message.
TEST(InteractiveChartBridge, ReadinessFollowsReadyErrorAndProcessStop) {
  BridgeRig rig;
  rig.send({{"type", "ready"}});
  EXPECT_TRUE(rig.bridge.isReady());
  EXPECT_EQ(rig.readies, 1);
  ASSERT_EQ(rig.loadErrors.size(), 1u);
  // Being ready is reported as a load error without a value, which clears any message from before.
  EXPECT_EQ(rig.loadErrors[0], std::nullopt);
  rig.send({{"type", "error"}, {"message", "Invalid chart date: yesterday"}});
  EXPECT_FALSE(rig.bridge.isReady());
  EXPECT_EQ(rig.loadErrors.back(), QStringLiteral("Invalid chart date: yesterday"));
  rig.send({{"type", "ready"}});
  // An error without a message still has to tell the user something, so a fixed text takes its
  // place.
  rig.send({{"type", "error"}});
  EXPECT_EQ(rig.loadErrors.back(), QStringLiteral("Interactive chart failed to load"));
  rig.send({{"type", "ready"}});
  rig.bridge.processStopped();
  EXPECT_FALSE(rig.bridge.isReady());
  EXPECT_EQ(rig.loadErrors.back(), QString::fromLatin1(kChartProcessStoppedMessage));
  // The load the stop ends fails as well, whenever the engine gets round to saying so.
  rig.bridge.pageLoadFailed(QStringLiteral("net::ERR_FAILED"));
  // The later failure must not replace the message about the stopped process, which names the real
  // cause.
  EXPECT_EQ(rig.loadErrors.back(), QString::fromLatin1(kChartProcessStoppedMessage));
}

// The scheme has to be https and the host an exact match; path and query are free. The cases
// include the name without "www", the name as the beginning of a longer host, and the name in the
// path of another one.
TEST(InteractiveChartBridge, OnlyHttpsLinksToTheLibraryMakerLeaveThePage) {
  const struct {
    const char *url;
    bool opens;
  } cases[] = {
      {"https://www.tradingview.com/", true},
      {"https://www.tradingview.com/lightweight-charts/?utm_source=x", true},
      {"http://www.tradingview.com/", false},
      {"https://tradingview.com/", false},
      {"https://www.tradingview.com.example.net/", false},
      {"https://example.net/www.tradingview.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  // Collects the links that would be opened, so the test can count them.
  testing::UrlCatcher catcher;
  BridgeRig rig;
  for (const auto &c : cases) {
    const QUrl url(QString::fromLatin1(c.url));
    // Checks the decision and then the action: newWindowRequested must open exactly the links that
    // opensExternally accepts.
    EXPECT_EQ(InteractiveChartBridge::opensExternally(url), c.opens) << c.url;
    catcher.opened.clear();
    rig.bridge.newWindowRequested(url);
    EXPECT_EQ(catcher.opened.size(), c.opens ? 1u : 0u) << c.url;
  }
}

} // namespace
} // namespace lv
