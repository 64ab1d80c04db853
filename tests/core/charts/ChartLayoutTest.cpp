// Chart layouts: the JSON form and the stored list on a real defaults file, with its fallbacks.
#include "core/charts/ChartLayout.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

// Checks that chart layouts survive JSON and a real defaults file, and which fallback runs when
// the stored data is damaged. Layouts built by fullLayout are encoded, edited, written under the
// record and name keys, and read back through loadChartLayouts or decodeChartLayoutList. Each
// storage case gets its own temporary folder, so no key carries over from another case. A log sink
// held for a scope captures the messages, and a fresh UserDefaults on the same path shows what
// reached the disk.
class LayoutDefaultsFolder {
public:
  LayoutDefaultsFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable, named
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-layouts-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~LayoutDefaultsFolder() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor, which
    // would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path file() const { return path / "defaults.json"; }
  std::filesystem::path path;
};

// Collects the log lines written while it lives.
class LayoutLogLines {
public:
  LayoutLogLines() {
    // The sink captures this, so the object has to stay where it was built until the destructor
    // puts the earlier sink back. Only the message text is kept; the level and the first argument
    // are dropped.
    previous_ = setLogSink([this](const std::string &, LogLevel, const std::string &message) { lines.push_back(message); });
  }
  ~LayoutLogLines() { setLogSink(previous_); }
  std::vector<std::string> lines;

private:
  LogSink previous_;
};

// The default colour passes the drawing check while "red" and "#12345" do not, so a test makes an
// invalid drawing by changing the colour alone.
ChartDrawing layoutDrawing(std::string id, std::string color = "#f5b85b") {
  ChartDrawing drawing;
  drawing.id = std::move(id);
  drawing.start = {"2024-05-01", 200};
  drawing.end = {"2024-05-08", 190};
  drawing.color = std::move(color);
  return drawing;
}

// Area and log differ from the candles and linear that decoding falls back to, and the lists are
// filled, so a key lost in a round trip shows up as an inequality.
ChartLayout fullLayout(std::string name) {
  ChartLayout layout;
  layout.name = std::move(name);
  layout.ticker = "MSFT";
  layout.interval = "1h";
  layout.presentation = ChartPresentation::area;
  layout.scale = ChartScale::log;
  layout.indicators = {ChartIndicator::rsi, ChartIndicator::ema20};
  ChartStudyConfig study;
  study.id = "study-1";
  study.kind = ChartStudyKind::macd;
  layout.studies = {study};
  layout.drawings = {layoutDrawing("D1")};
  layout.supportLevels = {101.5, 99};
  layout.benchmarkOverlay = "QQQ";
  layout.showRecommendationMarkers = false;
  layout.trendLines = {{"trend-1", "Close trend", "2024-05-01", 100, "2024-05-09", 110}};
  layout.fibonacciRetracements = {{"fib-1", "Range", 90, 120}};
  return layout;
}

// Takes layouts that are already encoded, so a test can damage one element before the array is
// joined into the stored text.
std::string storedRecords(const std::vector<Json> &layouts) {
  Json array = Json::array();
  for (const auto &layout : layouts)
    array.push_back(layout);
  return writeJsonCompact(array);
}

TEST(ChartLayout, JsonWritesEveryKeyAndDefaultsOnlyTheOptionalOnes) {
  const ChartLayout layout = fullLayout("Swing");
  const Json encoded = encodeJson(layout);
  // The fixed count catches a key that both the encoder and the decoder forgot, which the round
  // trip below would not notice.
  EXPECT_EQ(encoded.size(), 14u);
  EXPECT_EQ(JsonReader(encoded).as<ChartLayout>(), layout);

  Json bare = encodeJson(ChartLayout::legacyDefault("Bare"));
  for (const char *key : {"presentation", "scale", "studies", "drawings", "trendLines", "fibonacciRetracements"})
    bare.erase(key);
  // The erased keys cover absence; this one covers an explicit null, which must also decode to the
  // default, here false.
  bare["migratedFromLegacyNameOnly"] = nullptr;
  const auto decoded = JsonReader(bare).as<ChartLayout>();
  EXPECT_EQ(decoded.presentation, ChartPresentation::candles);
  EXPECT_EQ(decoded.scale, ChartScale::linear);
  EXPECT_TRUE(decoded.studies.empty() && decoded.drawings.empty() && decoded.trendLines.empty() &&
              decoded.fibonacciRetracements.empty());
  EXPECT_FALSE(decoded.migratedFromLegacyNameOnly);

  struct Case {
    const char *description;
    std::function<void(Json &)> edit;
  };
  // Each edit breaks exactly one thing in an otherwise valid layout, so a case that fails to throw
  // names the check that is gone.
  const Case failing[] = {
      {"no supportLevels", [](Json &j) { j.erase("supportLevels"); }},
      {"no name", [](Json &j) { j.erase("name"); }},
      {"null ticker", [](Json &j) { j["ticker"] = nullptr; }},
      {"no indicators", [](Json &j) { j.erase("indicators"); }},
      {"no benchmarkOverlay", [](Json &j) { j.erase("benchmarkOverlay"); }},
      {"no showRecommendationMarkers", [](Json &j) { j.erase("showRecommendationMarkers"); }},
      {"unknown scale", [](Json &j) { j["scale"] = "Linear"; }},
      {"unknown indicator", [](Json &j) { j["indicators"] = Json::array({"SMA 20"}); }},
      {"presentation of the wrong kind", [](Json &j) { j["presentation"] = 3; }},
      {"study without kind", [](Json &j) { j["studies"][0].erase("kind"); }},
  };
  for (const auto &c : failing) {
    SCOPED_TRACE(c.description);
    Json json = encoded;
    c.edit(json);
    EXPECT_THROW(JsonReader(json).as<ChartLayout>(), JsonDecodeError);
    // The same damage inside a list fails the whole list. Only an invalid drawing is tolerated
    // there, as the lines below show.
    EXPECT_THROW(decodeChartLayoutList(writeJsonCompact(Json::array({json}))), JsonDecodeError);
  }
  // A single layout's decoding refuses an invalid drawing; the stored list leaves only it out.
  Json withBadDrawing = encoded;
  // The bad drawing goes in after the valid D1, so the list result can be compared with the
  // untouched layout.
  withBadDrawing["drawings"].push_back(encodeJson(layoutDrawing("BAD", "red")));
  EXPECT_THROW(JsonReader(withBadDrawing).as<ChartLayout>(), NativeStrategyError);
  const auto list = decodeChartLayoutList(writeJsonCompact(Json::array({withBadDrawing})));
  ASSERT_EQ(list.layouts.size(), 1u);
  EXPECT_EQ(list.layouts[0], layout);
  ASSERT_EQ(list.leftOutDrawings.size(), 1u);
  EXPECT_EQ(list.leftOutDrawings[0],
            "ChartLayout \"Swing\" left out drawing BAD: Invalid strategy: Invalid drawing anchors or style.");
}

TEST(ChartLayout, LoadingFallsBackAsStoredDataRequires) {
  const Json good = encodeJson(fullLayout("Swing"));
  Json noLevels = good;
  noLevels.erase("supportLevels");
  struct Case {
    const char *description;
    // An empty optional means the key is never written, which differs from a key holding an empty
    // list.
    std::optional<std::string> records;
    std::optional<std::vector<std::string>> names;
    std::vector<std::string> expectedNames;
    bool expectedLegacy;
    bool expectedBackup;
    std::vector<std::string> expectedLogPrefixes;
  };
  // The decoder's own error text follows this prefix, so a case can match it with or without the
  // detail.
  const std::string decodeFailed = "[Quillmerek] ChartLayout decode failed (chart layouts may need migration): ";
  // One bad record discards all of them: in the missing key case the intact first layout is
  // dropped too, and both come back from the names, the blank name included. The last two cases
  // have no names to rebuild from, so they log only the decode failure.
  const Case cases[] = {
      {"neither key", std::nullopt, std::nullopt, {}, false, false, {}},
      {"records win over names", storedRecords({good}), std::vector<std::string>{"Old"}, {"Swing"}, false, false, {}},
      {"an empty record list gives none despite names", "[]", std::vector<std::string>{"A", "B"}, {}, false, false, {}},
      {"names only", std::nullopt, std::vector<std::string>{"Daily", "Daily"}, {"Daily", "Daily"}, true, false,
       {"[Quillmerek] Rebuilding 2 chart layout(s) from legacy name-only storage \u2014 all settings reset to defaults"}},
      {"a missing required key", storedRecords({good, noLevels}), std::vector<std::string>{"Swing", ""}, {"Swing", ""}, true, true,
       {decodeFailed + "expected value at [1].supportLevels", "[Quillmerek] Rebuilding 2 chart layout(s)"}},
      {"bytes that are not JSON", "{not json", std::nullopt, {}, false, true, {decodeFailed}},
      {"an empty name list after a failure", "{}", std::vector<std::string>{}, {}, false, true, {decodeFailed}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    LayoutDefaultsFolder folder;
    {
      // The inner scope destroys the writer before the next UserDefaults opens the file, so
      // loading starts from the disk and not from the writer's memory.
      UserDefaults writer(folder.file());
      if (c.records)
        writer.set(kChartLayoutRecordsKey, DefaultsBytes{*c.records});
      if (c.names)
        writer.set(kChartLayoutNamesKey, *c.names);
    }
    UserDefaults defaults(folder.file());
    LayoutLogLines log;
    const auto layouts = loadChartLayouts(defaults);
    // The backup is checked through another instance further down, so pending writes have to be on
    // disk first.
    defaults.flush();
    std::vector<std::string> names;
    for (const auto &layout : layouts) {
      names.push_back(layout.name);
      EXPECT_EQ(layout.migratedFromLegacyNameOnly, c.expectedLegacy);
      if (c.expectedLegacy) {
        EXPECT_EQ(layout, ChartLayout::legacyDefault(layout.name));
      }
    }
    EXPECT_EQ(names, c.expectedNames);
    ASSERT_EQ(log.lines.size(), c.expectedLogPrefixes.size());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    for (std::size_t i = 0; i < log.lines.size(); ++i)
      EXPECT_EQ(log.lines[i].rfind(c.expectedLogPrefixes[i], 0), 0u) << log.lines[i];
    // The backup is what a new process finds on disk; the records themselves stay as they were.
    UserDefaults reread(folder.file());
    EXPECT_EQ(reread.bytesValue(kChartLayoutBackupKey), c.expectedBackup ? c.records : std::nullopt);
    EXPECT_EQ(reread.bytesValue(kChartLayoutRecordsKey), c.records);
  }
}

TEST(ChartLayout, AnInvalidDrawingIsLeftOutOfItsLayoutAndTheBytesBackedUp) {
  Json swing = encodeJson(fullLayout("Swing"));
  // The invalid drawing sits between two valid ones, so the test also shows that the survivors
  // keep their order.
  swing["drawings"] = Json::array({encodeJson(layoutDrawing("KEEP-1")), encodeJson(layoutDrawing("BAD", "#12345")),
                                   encodeJson(layoutDrawing("KEEP-2"))});
  const std::string records = storedRecords({swing, encodeJson(fullLayout("Other"))});
  LayoutDefaultsFolder folder;
  {
    UserDefaults writer(folder.file());
    writer.set(kChartLayoutRecordsKey, DefaultsBytes{records});
    // With names stored too, a wrong fall back to legacy storage would still give two layouts; the
    // migrated flag and the kept drawings tell the two paths apart.
    writer.set(kChartLayoutNamesKey, std::vector<std::string>{"Swing", "Other"});
  }
  UserDefaults defaults(folder.file());
  LayoutLogLines log;
  const auto layouts = loadChartLayouts(defaults);
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_FALSE(layouts[0].migratedFromLegacyNameOnly);
  ASSERT_EQ(layouts[0].drawings.size(), 2u);
  EXPECT_EQ(layouts[0].drawings[0].id, "KEEP-1");
  EXPECT_EQ(layouts[0].drawings[1].id, "KEEP-2");
  EXPECT_EQ(layouts[0].ticker, "MSFT");
  EXPECT_EQ(layouts[1], fullLayout("Other"));
  defaults.flush();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[Quillmerek] ChartLayout \"Swing\" left out drawing BAD: Invalid strategy: "
                                                 "Invalid drawing anchors or style."}));
  // The records decoded, yet their bytes are backed up, since the loaded layouts no longer hold
  // BAD and persisting them would write the list without it.
  EXPECT_EQ(UserDefaults(folder.file()).bytesValue(kChartLayoutBackupKey), records);
}

TEST(ChartLayout, PersistingWritesBothKeysOrNothing) {
  LayoutDefaultsFolder folder;
  UserDefaults defaults(folder.file());
  // B comes before A, so a sorted result would fail the checks on stored order.
  const std::vector<ChartLayout> layouts = {fullLayout("B"), fullLayout("A")};
  EXPECT_EQ(persistChartLayouts(defaults, layouts), std::nullopt);
  // Nothing flushes here and the first instance is still alive, so persistChartLayouts itself must
  // have brought the values to disk.
  UserDefaults reread(folder.file());
  EXPECT_EQ(reread.textListValue(kChartLayoutNamesKey), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(loadChartLayouts(reread), layouts);

  auto broken = layouts;
  broken.push_back(fullLayout("Broken"));
  // JSON has no form for infinity, so encoding this last layout fails after two good ones, and
  // neither key may change.
  broken.back().supportLevels = {std::numeric_limits<double>::infinity()};
  LayoutLogLines log;
  const auto error = persistChartLayouts(defaults, broken);
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[Quillmerek] Unable to persist chart layouts: " + *error}));
  UserDefaults afterFailure(folder.file());
  EXPECT_EQ(afterFailure.textListValue(kChartLayoutNamesKey), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(loadChartLayouts(afterFailure), layouts);
}

} // namespace
} // namespace lv
