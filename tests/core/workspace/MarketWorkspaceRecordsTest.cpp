// The pane, sync event and workspace records: JSON forms, defaults and validation order.
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/workspace/ChartSyncEvent.hpp"
#include "core/workspace/MarketPaneConfiguration.hpp"
#include "core/workspace/MarketWorkspaceConfiguration.hpp"
#include "tests/core/workspace/MarketWorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::sampleDrawing;
using testing::samplePane;
using testing::sampleStudy;
using testing::sampleWorkspace;

// Checks the records in two separate stages. Decoding judges the shape of a document and names the
// path of the value it stops at, while validate() judges the content and throws
// NativeStrategyError, so a lower-case ticker decodes and is refused only later. The failure
// tables start from a valid sample, break it with a small edit, and compare the resulting text
// with the expected message. The encoders build a new Json on each call, so one case's edit cannot
// reach the next.
Json encodedPane() { return encodeJson(samplePane("P1", "AAPL")); }
Json encodedWorkspace() { return encodeJson(sampleWorkspace({"AAPL"})); }
Json encodedEvent() { return encodeJson(ChartSyncEvent::make("P1", 1.0, 2.0, 1.5, "E1")); }

// Turns the result into text so that a table row can compare it. A document that is wrongly
// accepted gives "decoded", which then shows up as a mismatch. Only JsonDecodeError is caught;
// another exception type leaves the helper and fails the test.
std::string decodeFailure(const std::function<void()> &decode) {
  try {
    decode();
  } catch (const JsonDecodeError &error) {
    return error.what();
  }
  return "decoded";
}

TEST(MarketWorkspaceRecordsTest, MalformedDocumentsFailWithTheirPath) {
  struct Case {
    const char *description;
    std::function<void()> decode;
    std::string expected;
  };
  // Wraps an edit in a closure that encodes, edits and decodes when the row is run, not when the
  // table is built. The edit is captured by value because the parameter is gone once this lambda
  // returns.
  const auto pane = [](const std::function<void(Json &)> &edit) {
    return [edit] {
      Json json = encodedPane();
      edit(json);
      (void)JsonReader(json).as<MarketPaneConfiguration>();
    };
  };
  // The sample holds one pane, so an edit may reach into panes[0]. A fault there must be reported
  // with the outer path in front, as in panes[0].scale.
  const auto workspace = [](const std::function<void(Json &)> &edit) {
    return [edit] {
      Json json = encodedWorkspace();
      edit(json);
      (void)JsonReader(json).as<MarketWorkspaceConfiguration>();
    };
  };
  // The encoded event has its times and crosshair set, so each edit changes a complete document
  // and the fault it makes is the only one.
  const auto event = [](const std::function<void(Json &)> &edit) {
    return [edit] {
      Json json = encodedEvent();
      edit(json);
      (void)JsonReader(json).as<ChartSyncEvent>();
    };
  };
  // The rows cover absent keys, wrong types and unknown names. A null id gives the same message as
  // a missing one. Names are matched by case, so "Linear" and "Log" are refused. An empty object
  // as a drawing fails at drawings[0].id, which shows that the index and the key are both part of
  // the path. A fault in the document itself has no path and is reported "at the top level".
  const std::vector<Case> cases = {
      {"pane without benchmark", pane([](Json &j) { j.erase("benchmark"); }), "expected value at benchmark"},
      {"pane without drawings", pane([](Json &j) { j.erase("drawings"); }), "expected value at drawings"},
      {"pane with a null id", pane([](Json &j) { j["id"] = nullptr; }), "expected value at id"},
      {"presentation ohlc", pane([](Json &j) { j["presentation"] = "ohlc"; }),
       R"(expected one of the known values, not "ohlc" at presentation)"},
      {"scale Linear", pane([](Json &j) { j["scale"] = "Linear"; }),
       R"(expected one of the known values, not "Linear" at scale)"},
      {"ticker as a number", pane([](Json &j) { j["ticker"] = 7; }), "expected string at ticker"},
      {"studies as an object", pane([](Json &j) { j["studies"] = Json::object(); }), "expected array at studies"},
      {"a broken drawing", pane([](Json &j) { j["drawings"] = Json::array({Json::object()}); }),
       "expected value at drawings[0].id"},
      {"a pane as an array", [] { (void)decodeJsonText<MarketPaneConfiguration>("[]"); },
       "expected object at the top level"},
      {"event without source", event([](Json &j) { j.erase("source"); }), "expected value at source"},
      {"event crosshair as text", event([](Json &j) { j["crosshair"] = "now"; }), "expected number at crosshair"},
      {"workspace without syncTime", workspace([](Json &j) { j.erase("syncTime"); }), "expected value at syncTime"},
      {"workspace version as text", workspace([](Json &j) { j["version"] = "1"; }), "expected integer at version"},
      {"workspace columns 1.5", workspace([](Json &j) { j["columns"] = 1.5; }), "expected integer at columns"},
      {"workspace linkGroup as a number", workspace([](Json &j) { j["linkGroup"] = 3; }),
       "expected string at linkGroup"},
      {"panes as an object", workspace([](Json &j) { j["panes"] = Json::object(); }), "expected array at panes"},
      {"a pane's scale in a workspace", workspace([](Json &j) { j["panes"][0]["scale"] = "Log"; }),
       R"(expected one of the known values, not "Log" at panes[0].scale)"},
      {"a workspace as an array", [] { (void)decodeJsonText<MarketWorkspaceConfiguration>("[]"); },
       "expected object at the top level"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(decodeFailure(c.decode), c.expected) << c.description;
}

TEST(MarketWorkspaceRecordsTest, OptionalKeysAreLeftOutAndNullReadsAsAbsent) {
  // A new pane has no presentation, and the key is left out instead of being written as null,
  // which leaves seven keys.
  const Json pane = encodeJson(MarketPaneConfiguration::makeNew());
  EXPECT_EQ(pane.size(), 7u);
  EXPECT_FALSE(pane.contains("presentation"));
  EXPECT_TRUE(isUuidText(pane.at("id").get<std::string>()));
  const std::string id = pane.at("id").get<std::string>();
  // Pane ids use upper-case hex digits, so none of the letters a to f may appear. The watchlist
  // ids of the workspace store are lower-case instead.
  EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;

  // One document holds four things the decoder must let through: a null optional, an unknown key,
  // a lower-case ticker and an interval outside the accepted set. The last two come back
  // unchanged, because decoding neither corrects nor judges them; validate() refuses both.
  Json withNull = encodedPane();
  withNull["presentation"] = nullptr;
  withNull["unknown"] = "ignored";
  withNull["ticker"] = "aapl";
  withNull["interval"] = "15m";
  const auto decoded = JsonReader(withNull).as<MarketPaneConfiguration>();
  EXPECT_FALSE(decoded.presentation);
  EXPECT_EQ(decoded.ticker, "aapl");
  EXPECT_EQ(decoded.interval, "15m");

  const Json event = encodeJson(ChartSyncEvent::make("P1", std::nullopt, std::nullopt, std::nullopt, "E1"));
  // The whole object is compared, so a stray null for one of the three unset numbers would fail
  // here.
  EXPECT_EQ(event, Json({{"id", "E1"}, {"source", "P1"}}));
  const auto bare = decodeJsonText<ChartSyncEvent>(R"({"id":"E1","source":"P1","from":null})");
  EXPECT_EQ(bare, ChartSyncEvent::make("P1", std::nullopt, std::nullopt, std::nullopt, "E1"));
  // A crosshair of 0.0 is a real position and must differ from no crosshair, so an absent value
  // may not be read as zero.
  EXPECT_NE(bare, ChartSyncEvent::make("P1", std::nullopt, std::nullopt, 0.0, "E1"));
  // When the last argument is left out, make() supplies a fresh UUID as the id.
  EXPECT_TRUE(isUuidText(ChartSyncEvent::make("P1", 1.0, 2.0, std::nullopt).id));

  EXPECT_FALSE(encodedWorkspace().contains("linkGroup"));
}

TEST(MarketWorkspaceRecordsTest, NewRecordsHaveTheirDefaults) {
  const auto first = MarketPaneConfiguration::makeNew();
  // Not const, because its id is overwritten below. Once the ids agree the two panes must be
  // equal, which shows that nothing but the id varies between new panes.
  auto second = MarketPaneConfiguration::makeNew();
  EXPECT_NE(first.id, second.id);
  second.id = first.id;
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.ticker, "AAPL");
  EXPECT_EQ(first.interval, "1d");
  EXPECT_EQ(first.benchmark, "SPY");
  EXPECT_EQ(first.scale, ChartScale::linear);

  const auto workspace = MarketWorkspaceConfiguration::makeNew();
  EXPECT_TRUE(isUuidText(workspace.id));
  EXPECT_EQ(workspace.name, "Market workspace");
  EXPECT_EQ(workspace.version, 1);
  EXPECT_EQ(workspace.columns, 1);
  ASSERT_EQ(workspace.panes.size(), 1u);
  // Interval and crosshair start out linked, ticker and time do not.
  EXPECT_FALSE(workspace.syncTicker);
  EXPECT_TRUE(workspace.syncInterval);
  EXPECT_FALSE(workspace.syncTime);
  EXPECT_TRUE(workspace.syncCrosshair);
  EXPECT_FALSE(workspace.linkGroup);
  EXPECT_NO_THROW(workspace.validate());
}

TEST(MarketWorkspaceRecordsTest, ValidConfigurationsSurviveEncodeDecodeValidate) {
  // Six tickers make sampleWorkspace choose 3 columns, and between them they use the marks . ^ =
  // and - that a symbol may contain. The lines below give each pane a different non-default value,
  // so a field lost in encoding or decoding breaks the equality check.
  auto full = sampleWorkspace({"AAPL", "BRK.B", "^GSPC", "EURUSD=X", "BTC-USD", "MSFT"});
  full.linkGroup = "Alpha";
  full.syncTicker = true;
  full.panes[0].presentation = ChartPresentation::baseline;
  full.panes[1].scale = ChartScale::indexed;
  full.panes[2].studies = {sampleStudy("S1"), sampleStudy("S2")};
  // One drawing has a scope without a symbol and the other has both, so the optional symbol is
  // tested absent and present.
  full.panes[3].drawings = {sampleDrawing("D1", ChartDrawingSyncScope::workspace),
                            sampleDrawing("D2", ChartDrawingSyncScope::symbol, "EURUSD=X")};
  full.panes[4].interval = "5m";
  full.panes[5].interval = "1wk";
  for (const auto &workspace : {MarketWorkspaceConfiguration::makeNew(), full}) {
    // Checked before encoding, so that an invalid sample stops the test here and is not mistaken
    // for a fault in the JSON round trip.
    ASSERT_NO_THROW(workspace.validate());
    const auto decoded = decodeJsonText<MarketWorkspaceConfiguration>(encodeJsonText(workspace));
    EXPECT_EQ(decoded, workspace);
    EXPECT_NO_THROW(decoded.validate());
  }
}

// Returns the message of the rule that failed, or "valid" when nothing is thrown. The kind is
// checked with EXPECT, which does not stop the test, so the caller still gets a message to
// compare.
std::string validationFailure(const MarketWorkspaceConfiguration &workspace) {
  try {
    workspace.validate();
  } catch (const NativeStrategyError &error) {
    EXPECT_EQ(error.kind, NativeStrategyError::Kind::invalid);
    return error.message;
  }
  return "valid";
}

// Pins the order of the checks as well as the rules. The grid comes first, then the panes in turn,
// and within a pane the studies come before the drawings. Rows with two faults expect the message
// of the one met first.
TEST(MarketWorkspaceRecordsTest, ValidationReportsTheFirstBrokenRule) {
  const std::string grid(kInvalidWorkspaceGridMessage);
  const std::string pane(kInvalidPaneMessage);
  const std::string drawing(kInvalidChartDrawingMessage);
  const std::string study(kInvalidStudyParametersMessage);
  struct Case {
    const char *description;
    std::function<void(MarketWorkspaceConfiguration &)> edit;
    std::string expected;
  };
  // Gives the panes distinct ids from "P0" up, so the rule on repeated ids cannot be what refuses
  // a row. The 2 columns of the sample stay as they are. Together with the sample's four panes,
  // the rows show that 1, 4 and 6 panes pass, while 0, 2, 3, 5 and 7 do not.
  const auto panes = [](std::size_t count) {
    return [count](MarketWorkspaceConfiguration &w) {
      w.panes.clear();
      for (std::size_t i = 0; i < count; ++i)
        w.panes.push_back(samplePane("P" + std::to_string(i), "AAPL"));
    };
  };
  // Edits the second pane and leaves the first one valid, so the check has to go past the first
  // pane to find the fault.
  const auto ticker = [](std::string text) {
    return [text](MarketWorkspaceConfiguration &w) { w.panes[1].ticker = text; };
  };
  const auto interval = [](std::string text) {
    return [text](MarketWorkspaceConfiguration &w) { w.panes[1].interval = text; };
  };
  // The studies are copies with the same id. As 50 of them pass, repeated study ids are not
  // refused, and the 51st fails on the count alone, with the pane message and not the study
  // message.
  const auto studies = [](std::size_t count) {
    return [count](MarketWorkspaceConfiguration &w) {
      w.panes[0].studies.assign(count, sampleStudy("S"));
    };
  };
  // Link group length is counted in graphemes, not bytes: 31 letters and one two-byte character
  // make 33 bytes but 32 graphemes, and pass. An empty link group is accepted although an empty
  // name is not, and a name of blanks passes because it is not trimmed. The row with repeated ids
  // also changes the ticker, which shows that the id alone must be unique.
  const std::vector<Case> cases = {
      {"the sample", [](auto &) {}, "valid"},
      {"version 2", [](auto &w) { w.version = 2; }, grid},
      {"0 columns", [](auto &w) { w.columns = 0; }, grid},
      {"4 columns", [](auto &w) { w.columns = 4; }, grid},
      {"3 columns with 1 pane", [&](auto &w) { panes(1)(w), w.columns = 3; }, "valid"},
      {"no panes", panes(0), grid},
      {"2 panes", panes(2), grid},
      {"3 panes", panes(3), grid},
      {"5 panes", panes(5), grid},
      {"6 panes with 2 columns", panes(6), "valid"},
      {"7 panes", panes(7), grid},
      {"empty name", [](auto &w) { w.name = ""; }, grid},
      {"a name of blanks", [](auto &w) { w.name = "   "; }, "valid"},
      {"empty link group", [](auto &w) { w.linkGroup = ""; }, "valid"},
      {"32 graphemes", [](auto &w) { w.linkGroup = std::string(31, 'A') + "\xC3\xA9"; }, "valid"},
      {"32 flags", [](auto &w) {
         // Each flag is two code points of four bytes, so 32 flags are 256 bytes and 64 code
         // points but only 32 graphemes. Counting either of the other units would refuse this row.
         std::string flags;
         for (int i = 0; i < 32; ++i)
           flags += "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
         w.linkGroup = flags;
       }, "valid"},
      {"33 graphemes", [](auto &w) { w.linkGroup = std::string(33, 'A'); }, grid},
      {"repeated pane ids", [](auto &w) { w.panes[2].id = w.panes[0].id, w.panes[2].ticker = "MSFT"; }, grid},
      {"grid before pane", [](auto &w) { w.version = 2, w.panes[0].ticker = "aapl"; }, grid},
      {"BRK.B", ticker("BRK.B"), "valid"},
      {"^GSPC", ticker("^GSPC"), "valid"},
      {"EURUSD=X", ticker("EURUSD=X"), "valid"},
      {"BTC-USD", ticker("BTC-USD"), "valid"},
      {"aapl", ticker("aapl"), pane},
      {"empty ticker", ticker(""), pane},
      {"padded ticker", ticker(" AAPL"), pane},
      {"17-character ticker", ticker(std::string(17, 'A')), pane},
      {"1wk", interval("1wk"), "valid"},
      {"1w", interval("1w"), pane},
      {"15m", interval("15m"), pane},
      {"1D", interval("1D"), pane},
      {"50 studies", studies(50), "valid"},
      {"51 studies", studies(51), pane},
      {"a broken study", [](auto &w) { w.panes[0].studies = {sampleStudy("S")}, w.panes[0].studies[0].version = 2; },
       study},
      {"a broken drawing", [](auto &w) { w.panes[0].drawings = {sampleDrawing("D")}, w.panes[0].drawings[0].width = 0; },
       drawing},
      {"pane 1's drawing before pane 2's ticker", [](auto &w) {
         // Both panes are broken. The drawing message must win because the first pane is checked
         // to its end before the second is looked at.
         w.panes[0].drawings = {sampleDrawing("D")};
         w.panes[0].drawings[0].start.price = -1;
         w.panes[1].ticker = "aapl";
       }, drawing},
      {"pane 1's study before its drawing", [](auto &w) {
         // Both the study and the drawing are broken, and the study is reported.
         w.panes[0].studies = {sampleStudy("S")};
         w.panes[0].studies[0].period = -5;
         w.panes[0].drawings = {sampleDrawing("D")};
         w.panes[0].drawings[0].color = "red";
       }, study},
  };
  for (const auto &c : cases) {
    // Each row gets a new sample of four panes in 2 columns, so edits do not add up. The first row
    // leaves it alone and shows that it is valid to begin with.
    auto workspace = sampleWorkspace({"AAPL", "MSFT", "NVDA", "SPY"});
    c.edit(workspace);
    EXPECT_EQ(validationFailure(workspace), c.expected) << c.description;
  }
}

} // namespace
} // namespace lv
