// Strict JSON forms and memberwise identity of the deep review and debate records.
#include "core/research/DeepReviewRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

constexpr const char *kSide = R"({"argument":"a","confidence":0.7,"keyPoint":"k"})";
constexpr const char *kRound = R"({"round":1,"bull":{"argument":"up","confidence":0.7,"keyPoint":"k"},
                                   "bear":{"argument":"down","confidence":0.4,"keyPoint":"q"}})";
constexpr const char *kDebate = R"({"ticker":"AAPL","verdict":"BUY","confidence":0.66,"synthesis":"s",
  "bullStrength":0.7,"bearStrength":0.4,"roundCount":3,
  "rounds":[{"round":1,"bull":{"argument":"up","confidence":0.7,"keyPoint":"k"},
             "bear":{"argument":"down","confidence":0.4,"keyPoint":"q"}}]})";
constexpr const char *kReview = R"({"ticker":"AAPL","consensus":"Bullish","consensusStrength":0.8,
  "averageConfidence":71.5,"finalDecision":{"action":"BUY","confidence":0.75,"quantity":12,"reasoning":"r"},
  "verdicts":[{"agentKey":"value","action":"BUY","confidence":0.8,"reasoning":"v"},
              {"agentKey":"risk","action":"hold","confidence":0.5,"reasoning":"w"}],
  "agentCount":5,"notes":["n"],
  "debate":{"ticker":"AAPL","verdict":"BUY","confidence":0.66,"synthesis":"s","bullStrength":0.7,
            "bearStrength":0.4,"roundCount":1,
            "rounds":[{"round":1,"bull":{"argument":"up","confidence":0.7,"keyPoint":"k"},
                       "bear":{"argument":"down","confidence":0.4,"keyPoint":"q"}}]}})";

TEST(DeepReviewRecords, ComponentKeys) {
  test::checkRecordShape<DeepReviewVerdict>({
      .sample = parseJson(R"({"agentKey":"value","action":"BUY","confidence":0.8,"reasoning":"v"})"),
      .required = {"agentKey", "action", "confidence", "reasoning"},
      .wrongValues = {{"confidence as text", "/confidence", "\"0.8\"", "expected number at confidence"}},
  });
  test::checkRecordShape<DeepReviewFinalDecision>({
      .sample = parseJson(R"({"action":"BUY","confidence":0.75,"quantity":12,"reasoning":"r"})"),
      .required = {"action", "confidence", "quantity", "reasoning"},
      .wrongValues = {{"fractional quantity", "/quantity", "12.5", "expected integer at quantity"}},
  });
  test::checkRecordShape<DebateRoundSide>({
      .sample = parseJson(kSide),
      .required = {"argument", "confidence", "keyPoint"},
      .wrongValues = {{"key point as bool", "/keyPoint", "true", "expected string at keyPoint"}},
  });
  test::checkRecordShape<DebateRound>({
      .sample = parseJson(kRound),
      .required = {"round", "bull", "bear"},
      .wrongValues = {{"side as list", "/bull", "[]", "expected object at bull"},
                      {"side missing a key", "/bear/keyPoint", "null", "expected value at bear.keyPoint"}},
  });
}

TEST(DeepReviewRecords, DebateAndReviewKeys) {
  test::checkRecordShape<DebateResult>({
      .sample = parseJson(kDebate),
      .required = {"ticker", "verdict", "confidence", "synthesis", "bullStrength", "bearStrength", "rounds", "roundCount"},
      .wrongValues = {{"round number as text", "/rounds/0/round", "\"1\"", "expected integer at rounds[0].round"}},
  });
  test::checkRecordShape<DeepReviewResult>({
      .sample = parseJson(kReview),
      .required = {"ticker", "consensus", "consensusStrength", "averageConfidence", "finalDecision", "verdicts",
                   "agentCount", "notes"},
      .optional = {"debate"},
      .wrongValues =
          {
              {"one bad verdict", "/verdicts/1/confidence", "\"0.8\"", "expected number at verdicts[1].confidence"},
              {"debate without roundCount", "/debate/roundCount", "null", "expected value at debate.roundCount"},
              {"fractional decision quantity", "/finalDecision/quantity", "12.5",
               "expected integer at finalDecision.quantity"},
          },
  });
}

TEST(DeepReviewRecords, ValuesAreStoredAsGiven) {
  const auto review = decodeJsonText<DeepReviewResult>(kReview);
  EXPECT_EQ(review.verdicts.at(0).action, "BUY");
  EXPECT_EQ(review.agentCount, 5);
  const auto debate = decodeJsonText<DebateResult>(kDebate);
  EXPECT_EQ(debate.roundCount, 3);
  EXPECT_EQ(debate.rounds.size(), 1u);
  auto noNotes = test::withPointer(parseJson(kReview), "/notes", Json::array());
  EXPECT_TRUE(JsonReader(noNotes).as<DeepReviewResult>().notes.empty());
}

TEST(DeepReviewRecords, IdentityIsMemberwise) {
  test::expectIdentity<DeepReviewResult>(parseJson(kReview));
  test::expectIdentity<DebateResult>(parseJson(kDebate));
  auto review = decodeJsonText<DeepReviewResult>(kReview);
  auto swapped = review;
  std::swap(swapped.verdicts[0], swapped.verdicts[1]);
  EXPECT_NE(review, swapped);
  auto withoutDebate = review;
  withoutDebate.debate.reset();
  EXPECT_NE(review, withoutDebate);
}

} // namespace
} // namespace lv
