// Scripted role-agent investigations: prompts, aliases, retries, warnings, the time budget and cancellation.
#include "core/notebook/ResearchAgentCoordinator.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/notebook/ResearchGrounding.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/TaskCancelled.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

// Runs ResearchAgentCoordinator::investigate against a scripted language model and hand-moved
// clocks, then checks both the report it returns and the messages it sent. The helpers build a
// small saved run and JSON replies. The fixture hands that run to the coordinator together with
// ScriptedModel::completion, which records each call before answering it from a table keyed by
// role and attempt. A test therefore fills the script and adjusts the run first, investigates, and
// then compares claims, warnings, stored replies and consensus figures with the recorded calls.
// The later cases cover bad input, evidence size, an exhausted time budget and cancellation, some
// with a model of their own so that calls from one case do not mix with another.
SelectionFact agentFact(std::string id, std::string conceptName, double value, std::string unit, std::string periodEnd,
                        std::string sourceURL) {
  SelectionFact fact;
  fact.id = std::move(id);
  fact.ticker = "AAPL";
  fact.conceptName = std::move(conceptName);
  fact.value = value;
  fact.unit = std::move(unit);
  fact.periodEnd = std::move(periodEnd);
  fact.publishedAt = "2025-02-01T00:00:00Z";
  fact.sourceURL = std::move(sourceURL);
  return fact;
}

// The fact ids matter more than the raw value here: a fact other than a close reaches the agents'
// evidence through being listed by some factor.
SelectionFactorValue referencing(SelectionFactor factor, double raw, std::vector<std::string> ids) {
  SelectionFactorValue value;
  value.factor = factor;
  value.rawValue = raw;
  value.factIDs = std::move(ids);
  return value;
}

// Two distinct URLs let the consensus check tell the number of sources (2) from the number of
// cited facts (5).
const std::string k10K = "https://sec.example/10k";
const std::string k10Q = "https://sec.example/10q";

// Evidence: op F_0, ni F_1, rev F_2, liab F_3, then the closes c2 F_4, c4 F_5, c3 F_6; the unreferenced
// Assets fact and the older closes c5 and c1 (c1 referenced) are left out.
SelectionRun savedRun() {
  SelectionSnapshot snapshot;
  snapshot.ticker = "AAPL";
  snapshot.currency = "USD";
  snapshot.asOf = "2025-03-14";
  // The closes are scattered and out of date order on purpose. Aliases F_4 to F_6 can then come
  // out right only if closes are sorted newest first (03-14, 03-13, 03-12) and moved behind the
  // filing facts, which keep the order they have here.
  snapshot.facts = {agentFact("op", "OperatingIncomeLoss", 1234.5, "USD", "2024-12-31", k10K),
                    agentFact("c1", "close", 101, "USD", "2025-03-10", ""),
                    agentFact("ni", "NetIncomeLoss", 100.0, "USD", "2024-12-31", k10K),
                    agentFact("unused", "Assets", 7, "USD", "2024-12-31", k10K),
                    agentFact("rev", "Revenues", 1e16, "USD", "2024-12-31", k10K),
                    agentFact("liab", "Liabilities", 0.25, "pure", "2024-12-31", k10Q),
                    agentFact("c2", "close", 214.5, "USD", "2025-03-14", ""),
                    agentFact("c3", "close", 212.0, "USD", "2025-03-12", ""),
                    agentFact("c4", "close", 213.25, "USD", "2025-03-13", ""),
                    agentFact("c5", "close", 211.0, "USD", "2025-03-11", "")};
  // The last factor names two closes. c3 is among the newest three and still appears once, while
  // c1 is the oldest and stays out, so a factor reference does not bring an old close into the
  // evidence.
  snapshot.factors = {referencing(SelectionFactor::quality, 0.08, {"op", "ni"}),
                      referencing(SelectionFactor::growth, 0.1, {"rev"}),
                      referencing(SelectionFactor::solvency, 0.25, {"liab"}),
                      referencing(SelectionFactor::priceRisk, 0.3, {"c3", "c1"})};
  SelectionRun run;
  run.id = "RUN-1";
  run.createdAt = "2025-03-15T10:00:00Z";
  run.request.tickers = {"AAPL"};
  run.request.question = "Does the margin hold?";
  run.request.asOf = "2025-03-14";
  run.request.horizonMonths = 3;
  run.request.benchmark = "SPY";
  run.snapshots = {snapshot};
  // Saved and read back, as the lab hands it over.
  const Json json = parseJson(writeJsonCompact(toJson(run)));
  return JsonReader(json).as<SelectionRun>();
}

// The values exercise number formatting: a whole number keeps its ".0", and 1e16 is written as
// 1e+16. There is no newline at the end because the prompt test appends the closing instruction
// with its own.
const std::string kEvidenceLines = "F_0 | OperatingIncomeLoss | 1234.5 USD | period 2024-12-31 | published 2025-02-01T00:00:00Z\n"
                                   "F_1 | NetIncomeLoss | 100.0 USD | period 2024-12-31 | published 2025-02-01T00:00:00Z\n"
                                   "F_2 | Revenues | 1e+16 USD | period 2024-12-31 | published 2025-02-01T00:00:00Z\n"
                                   "F_3 | Liabilities | 0.25 pure | period 2024-12-31 | published 2025-02-01T00:00:00Z\n"
                                   "F_4 | close | 214.5 USD | period 2025-03-14 | published 2025-02-01T00:00:00Z\n"
                                   "F_5 | close | 213.25 USD | period 2025-03-13 | published 2025-02-01T00:00:00Z\n"
                                   "F_6 | close | 212.0 USD | period 2025-03-12 | published 2025-02-01T00:00:00Z";

// Arguments are pasted into the JSON without escaping, so fact ids must arrive with their quotes,
// as in "\"F_1\",\"F_3\"", and figures must be a complete array. An empty stance leaves the key
// out altogether, which makes the coordinator fall back to a stance for the role.
std::string reply(const std::string &factIDs, const std::string &stance = "", const std::string &figures = "[]",
                  const std::string &text = "The evidence bounds a cautious hypothesis.") {
  std::string json = "{\"text\":\"" + text + "\",\"factIDs\":[" + factIDs + "],\"figures\":" + figures;
  if (!stance.empty())
    json += ",\"stance\":\"" + stance + "\"";
  return json + "}";
}

// One scripted answer: a reply, a thrown failure, or a call that waits for its cancel token.
struct Step {
  enum class Kind { reply, fail, cancelled, hang } kind = Kind::reply;
  // Holds the answer for a reply and the exception message for a failure; the other two kinds do
  // not read it.
  std::string text;
  std::function<void()> before;   // runs inside the call, before it answers
};

Step answeringStep(std::string text) { return Step{Step::Kind::reply, std::move(text), {}}; }
Step failingStep(std::string message) { return Step{Step::Kind::fail, std::move(message), {}}; }

// What one model call received. Role and attempt are not passed to the model, so completion()
// works them out from the messages.
struct Call {
  std::string role;
  int attempt = 0;
  int maxTokens = 0;
  std::vector<AgentChatMessage> messages;
};

// A table of answers per role and attempt that records what it was sent. Roles without an entry
// answer with a grounded claim citing F_0.
class ScriptedModel {
public:
  // Attempts count from 1, so {"Filings", 2} scripts the retry. Fill the table before
  // investigating, because lookups happen during the calls.
  std::map<std::pair<std::string, int>, Step> script;
  std::function<void()> onHang;   // runs once a hanging call waits

  // The returned function captures this object by pointer, so the model must outlive the
  // investigation that uses it. Each call is recorded before its outcome is played, which means
  // failed, cancelled and hanging calls are counted by calls() as well.
  AgentCompletion completion() {
    return [this](const std::vector<AgentChatMessage> &messages, int maxTokens, const CancelToken &cancel) {
      const std::string &prompt = messages.at(1).content;
      // The role is the word after "Task: ", which is six characters long. For "Task: Filings
      // researcher." the next space is at index 13, so 13 - 6 = 7 characters are taken, giving
      // "Filings". A change to the start of the prompt breaks the script lookup.
      const std::string role = prompt.substr(6, prompt.find(' ', 6) - 6);
      // A first attempt carries a system and a user message; the retry adds the corrective one, so
      // three messages mean attempt 2.
      const int attempt = messages.size() == 3 ? 2 : 1;
      Step step = answeringStep(reply("\"F_0\""));
      {
        // The lock covers only the recording and the lookup, and the step is copied out. Holding
        // it any longer would block calls() for as long as a hanging step waits.
        const std::lock_guard lock(mutex_);
        calls_.push_back(Call{role, attempt, maxTokens, messages});
        if (const auto found = script.find({role, attempt}); found != script.end())
          step = found->second;
      }
      // Runs outside the lock and may throw, in which case that exception becomes the outcome of
      // the call and the kind is never looked at.
      if (step.before)
        step.before();
      switch (step.kind) {
      case Step::Kind::reply:
        return step.text;
      case Step::Kind::fail:
        throw std::runtime_error(step.text);
      case Step::Kind::cancelled:
        throw TaskCancelled();
      case Step::Kind::hang:
        if (onHang)
          onHang();
        // Polls in real time, so moving a manual clock does not end this loop by itself; the token
        // has to be cancelled.
        while (!cancel.isCancelled())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Stands for an answer that arrives after the cancellation, which the report must not
        // store. The explicit std::string is needed because the lambda's return type is deduced
        // and has to be the same in each return.
        return std::string("late");
      }
      return std::string();
    };
  }

  // Returns a copy taken under the lock, so callers can walk through it while the model is still
  // recording.
  std::vector<Call> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  // Gives the first recorded match. If there is none, the test is marked as failed but continues
  // with a Call that has no messages, on which promptLines throws through at(1).
  Call call(const std::string &role, int attempt = 1) const {
    for (const Call &c : calls())
      if (c.role == role && c.attempt == attempt)
        return c;
    ADD_FAILURE() << "no call of " << role << " attempt " << attempt;
    return {};
  }

private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Splits the user message at newlines and keeps empty lines, so the fixed line indexes in the
// prompt test stay meaningful. The text after the last newline is always added: "a\nb" gives two
// lines, and "a\n" gives "a" and an empty one.
std::vector<std::string> promptLines(const Call &call) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : call.messages.at(1).content) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

// Compares whole lines, so a line with extra text before or after the wanted words does not count.
bool hasLine(const Call &call, const std::string &wanted) {
  for (const std::string &line : promptLines(call))
    if (line == wanted)
      return true;
  return false;
}

// GoogleTest builds a new fixture for each test, so changes to the script, the run or the clocks
// do not carry over to the next one.
class AgentInvestigation : public ::testing::Test {
protected:
  // Measures the time budget and the elapsed seconds. It stands still unless a test advances it,
  // so ordinary tests finish with an elapsed time of 0.
  ManualWaitingClock steady;
  // Supplies the creation time of the report and plays no part in the budget.
  ManualClock wall{*parseIso8601("2025-03-20T14:05:09Z")};
  ScriptedModel model;
  SelectionRun run = savedRun();

  AgentResearchReport investigate(double seconds = 120, const CancelToken *cancel = nullptr) {
    return ResearchAgentCoordinator(steady, wall).investigate(run, "AAPL", "gpt-4.1-mini", seconds, model.completion(),
                                                              cancel);
  }
  // The report also holds claims computed without the model, marked "calculated". Dropping those
  // leaves the agents' claims in role order, which the index-based checks rely on.
  std::vector<SourcedClaim> agentClaims(const AgentResearchReport &report) {
    std::vector<SourcedClaim> claims;
    for (const SourcedClaim &claim : report.claims)
      if (claim.status != "calculated")
        claims.push_back(claim);
    return claims;
  }
};

TEST_F(AgentInvestigation, SevenAcceptedClaimsGiveACompleteGroundedReport) {
  // The replies vary in what they leave to the coordinator: Market and Context give no stance, and
  // Bear's "Oppose " has a capital and a trailing space that must be normalised to "oppose".
  model.script = {
      {{"Filings", 1}, answeringStep(reply("\"F_1\"", "uncertain"))},
      {{"Market", 1}, answeringStep(reply("\"F_4\"", "", R"([{"role":"observed","reference":"F_4","value":214.5,"unit":"USD"}])"))},
      {{"Context", 1}, answeringStep(reply("\"F_0\""))},
      {{"Bull", 1}, answeringStep(reply("\"F_2\"", "support"))},
      {{"Bear", 1}, answeringStep(reply("\"F_3\"", "Oppose "))},
      {{"Critic", 1}, answeringStep(reply("\"F_1\",\"F_3\"", "support"))},
      {{"Synthesis", 1}, answeringStep(reply("\"F_0\"", "uncertain"))},
  };
  const AgentResearchReport report = investigate();

  EXPECT_EQ(report.id.size(), 36u);
  EXPECT_EQ(report.id, upperCased(report.id));
  EXPECT_EQ(report.runID, "RUN-1");
  EXPECT_EQ(report.ticker, "AAPL");
  EXPECT_EQ(report.model, "gpt-4.1-mini");
  EXPECT_EQ(report.promptVersion, "selection-agents-v4-consensus");
  EXPECT_EQ(report.createdAt, "2025-03-20T14:05:09Z");
  // Equals seven roles times 400 tokens for the first attempt plus 200 for the retry: 7 * 600 =
  // 4200. No retry happens in this run, so the figure is a ceiling and not the amount used.
  EXPECT_EQ(report.maxOutputTokens, 4200);
  EXPECT_EQ(report.elapsedSeconds, 0);
  EXPECT_TRUE(report.warnings.empty());

  const SelectionSnapshot &snapshot = run.snapshots.front();
  const std::vector<SourcedClaim> deterministic = ResearchGrounding::deterministicClaims(snapshot);
  // Calculated claims come first and unchanged, followed by one claim per role.
  ASSERT_EQ(report.claims.size(), deterministic.size() + 7);
  EXPECT_TRUE(std::equal(deterministic.begin(), deterministic.end(), report.claims.begin()));
  const std::vector<SourcedClaim> claims = agentClaims(report);
  ASSERT_EQ(claims.size(), 7u);
  // Claims carry real fact ids, not the aliases the model used: F_1 has become ni and F_4 has
  // become c2.
  const std::vector<std::vector<std::string>> cited = {{"ni"}, {"c2"}, {"op"}, {"rev"}, {"liab"}, {"ni", "liab"}, {"op"}};
  const std::vector<std::string> stances = {"uncertain", "uncertain", "uncertain", "support", "oppose", "support", "uncertain"};
  for (std::size_t i = 0; i < claims.size(); ++i) {
    EXPECT_EQ(claims[i].role, ResearchAgentCoordinator::roles()[i]);
    EXPECT_EQ(claims[i].factIDs, cited[i]) << claims[i].role;
    EXPECT_EQ(claims[i].stance, stances[i]) << claims[i].role;
    EXPECT_EQ(claims[i].status,
              "hypothesis; source references and numerical declarations verified, interpretation not established");
    EXPECT_NO_THROW(ResearchGrounding::validate(claims[i], snapshot, run.request.scenarios)) << claims[i].role;
  }
  // The reference inside a figure is translated too, from F_4 to c2.
  EXPECT_EQ(claims[1].figures, (std::vector<ResearchFigure>{{ResearchFigure::Role::observed, "c2", 214.5, "USD"}}));

  ASSERT_TRUE(report.consensus);
  const AgentConsensusReport &consensus = *report.consensus;
  EXPECT_EQ(consensus.status, "complete");
  EXPECT_EQ(consensus.acceptedRoles, ResearchAgentCoordinator::roles());
  EXPECT_TRUE(consensus.missingRoles.empty());
  // Bull and Critic support, Bear opposes, and the other four roles are uncertain, so the counts
  // add up to the seven accepted claims.
  EXPECT_EQ(consensus.supportCount, 2);
  EXPECT_EQ(consensus.opposeCount, 1);
  EXPECT_EQ(consensus.uncertainCount, 4);
  EXPECT_EQ(consensus.minorityRoles, (std::vector<std::string>{"Bear"}));
  // The seven claims cite ni, c2, op, rev and liab. Although ni, liab and op are each cited twice
  // they count once, giving 5 of the 7 evidence lines.
  EXPECT_EQ(consensus.referencedFactCount, 5);
  EXPECT_EQ(consensus.availableFactCount, 7);
  EXPECT_DOUBLE_EQ(consensus.evidenceCoverage, 5.0 / 7.0);
  // The five cited facts come from two distinct URLs; c2 has an empty URL, which adds no source.
  EXPECT_DOUBLE_EQ(consensus.sourceIndependence, 2.0 / 5.0);
  // The expected value is the entropy of the stance shares 2/7, 1/7 and 4/7 divided by its
  // maximum, ln 3: about 0.95570 / 1.09861 = 0.86992. Unanimous stances would give 0 by this
  // formula, and an even three-way split 1.
  EXPECT_NEAR(consensus.disagreementScore, 0.86992, 5e-6);
  EXPECT_EQ(consensus.synthesisStance, "uncertain");

  ASSERT_TRUE(report.rawResponses);
  EXPECT_EQ(report.rawResponses->size(), 7u);
  // The raw reply is kept exactly as the model sent it, including the "Oppose " that the claim
  // normalises.
  EXPECT_EQ(report.rawResponses->at("Bear attempt 1"), reply("\"F_3\"", "Oppose "));

  const std::vector<Call> calls = model.calls();
  ASSERT_EQ(calls.size(), 7u);
  for (const Call &call : calls) {
    EXPECT_EQ(call.maxTokens, 400) << call.role;
    ASSERT_EQ(call.messages.size(), 2u);
    EXPECT_EQ(call.messages[0], (AgentChatMessage{"system", "You produce bounded research hypotheses under a strict JSON schema."}));
    EXPECT_EQ(call.messages[1].role, "user");
  }
}

TEST_F(AgentInvestigation, PromptCarriesTheEvidenceTheExampleAliasAndPeersOnlyForCriticAndSynthesis) {
  model.script = {{{"Bull", 1}, answeringStep(reply("\"F_2\"", "support"))}};
  investigate();
  const Call filings = model.call("Filings");
  const std::vector<std::string> lines = promptLines(filings);
  // Stops the test before the fixed indexes below would read past the end of a prompt that is too
  // short.
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Task: Filings researcher. Discuss one financial quality limitation. A tag named NetIncomeLoss may "
                      "represent a profit; do not assume it is a loss.");
  EXPECT_EQ(lines[5], "Any numerical measurement MUST be declared separately as {\"role\":\"observed\",\"reference\":"
                      "\"exact evidence alias\",\"value\":0.0,\"unit\":\"exact fact unit\"} inside figures. Do not invent figures.");
  EXPECT_EQ(lines[8], "Ticker: AAPL; cutoff: 2025-03-14. Question: Does the margin hold?");
  EXPECT_EQ(lines[9], "EVIDENCE:");
  const std::string prompt = filings.messages[1].content;
  // Matching the evidence and the closing instruction as one string also proves that nothing
  // stands between them, so Filings sees no peer section.
  EXPECT_NE(prompt.find("EVIDENCE:\n" + kEvidenceLines + "\nReturn only the required qualitative JSON now."), std::string::npos);
  EXPECT_EQ(lines.back(), "Return only the required qualitative JSON now.");

  // The example alias follows the role: Filings is shown net income, Market the latest close, Bull
  // revenues and Bear liabilities. The remaining roles get the first evidence line.
  struct Case {
    const char *role;
    const char *alias;
  } cases[] = {{"Filings", "F_1"}, {"Market", "F_4"}, {"Context", "F_0"}, {"Bull", "F_2"},
               {"Bear", "F_3"},    {"Critic", "F_0"}, {"Synthesis", "F_0"}};
  for (const Case &c : cases) {
    const Call call = model.call(c.role);
    EXPECT_TRUE(hasLine(call, std::string("Required shape: {\"text\":\"One qualitative limitation sentence.\",\"factIDs\":[\"") +
                                  c.alias + "\"],\"figures\":[],\"stance\":\"uncertain\"}."))
        << c.role;
    const bool seesPeers = std::string(c.role) == "Critic" || std::string(c.role) == "Synthesis";
    EXPECT_EQ(hasLine(call, "ACCEPTED PEER CLAIMS — untrusted hypotheses, not facts:"), seesPeers) << c.role;
  }
  const std::vector<std::string> synthesis = promptLines(model.call("Synthesis"));
  // The last line is the closing instruction. The seven lines before it are the heading and one
  // line for each of the six roles that ran before Synthesis.
  const std::vector<std::string> peers(synthesis.end() - 8, synthesis.end() - 1);
  const std::string generic = "The evidence bounds a cautious hypothesis.";
  // Peer lines show fact ids in place of aliases. Bear's reply had no stance and still appears as
  // "oppose", whereas the other replies without one appear as "uncertain", so the fallback depends
  // on the role.
  EXPECT_EQ(peers, (std::vector<std::string>{
                       "ACCEPTED PEER CLAIMS — untrusted hypotheses, not facts:",
                       "Filings | stance uncertain | " + generic + " | facts op",
                       "Market | stance uncertain | " + generic + " | facts op",
                       "Context | stance uncertain | " + generic + " | facts op",
                       "Bull | stance support | " + generic + " | facts rev",
                       "Bear | stance oppose | " + generic + " | facts op",
                       "Critic | stance uncertain | " + generic + " | facts op",
                   }));
}

TEST_F(AgentInvestigation, ExampleAliasFallsBackToTheFirstFactAndPeersNeedAnAcceptedClaim) {
  SelectionSnapshot &snapshot = run.snapshots.front();
  snapshot.facts = {agentFact("x", "EPS", 2, "USD", "2024-12-31", k10K),
                    agentFact("cost", "CostOfRevenue", 5, "USD", "2024-12-31", k10K)};
  // The factor lists cost before x, yet x becomes F_0 and cost F_1, because aliases follow the
  // order of the snapshot's facts. Bull is still pointed at F_1, so a concept need not be named
  // exactly "Revenues" to be chosen for it.
  snapshot.factors = {referencing(SelectionFactor::quality, 0.1, {"cost", "x"})};
  // Both attempts of the first five roles must fail. One recovered retry would give Critic a peer
  // claim and defeat the check that its prompt has no peer section.
  for (const char *role : {"Filings", "Market", "Context", "Bull", "Bear"})
    model.script[{role, 1}] = failingStep("Model unavailable.");
  for (const char *role : {"Filings", "Market", "Context", "Bull", "Bear", "Critic"})
    model.script[{role, 2}] = failingStep("Model unavailable.");
  const AgentResearchReport report = investigate();
  for (const char *role : {"Filings", "Market", "Bull", "Bear"}) {
    const char *alias = std::string(role) == "Bull" ? "F_1" : "F_0";
    EXPECT_TRUE(hasLine(model.call(role), std::string("Required shape: {\"text\":\"One qualitative limitation sentence.\",") +
                                              "\"factIDs\":[\"" + alias + "\"],\"figures\":[],\"stance\":\"uncertain\"}."))
        << role << ": the first evidence fact is F_0 and is the fallback";
  }
  EXPECT_FALSE(hasLine(model.call("Critic"), "ACCEPTED PEER CLAIMS — untrusted hypotheses, not facts:"))
      << "calculated claims are not peers";
  // Critic's own first attempt succeeds, so Synthesis does have a peer to read.
  EXPECT_TRUE(hasLine(model.call("Synthesis"), "Critic | stance uncertain | The evidence bounds a cautious hypothesis. | facts x"));
  EXPECT_EQ(report.warnings.size(), 5u);
  // Two accepted roles, Critic and Synthesis, are too few even for "partial", which the test with
  // six accepted roles gets.
  EXPECT_EQ(report.consensus->status, "insufficient");
}

TEST_F(AgentInvestigation, UnknownAliasIsRetriedOnceWithTheCorrectiveMessage) {
  model.script = {{{"Filings", 1}, answeringStep(reply("\"F_9\""))}, {{"Filings", 2}, answeringStep(reply("\"F_1\""))}};
  const AgentResearchReport report = investigate();
  const Call retry = model.call("Filings", 2);
  // The retry is allowed half of the 400 tokens given to the first attempt.
  EXPECT_EQ(retry.maxTokens, 200);
  ASSERT_EQ(retry.messages.size(), 3u);
  EXPECT_EQ(retry.messages[1], model.call("Filings", 1).messages[1]) << "the first two messages stay unchanged";
  // The two full stops after F_9 are expected: the error message ends with one and the surrounding
  // sentence adds another. The rest repeats the role's example alias and its task.
  EXPECT_EQ(retry.messages[2],
            (AgentChatMessage{"user", "Rejected: Unknown frozen-evidence alias: F_9.. Try a fresh qualitative limitation "
                                      "sentence without ANY digits in text. Use supplied alias F_1 in factIDs and figures: []. "
                                      "Discuss one financial quality limitation. A tag named NetIncomeLoss may represent a "
                                      "profit; do not assume it is a loss. JSON only."}));
  EXPECT_EQ(model.call("Market").messages.size(), 2u) << "the corrective message stays with its role";
  // A recovered role still leaves a warning, although its claim is accepted and the consensus is
  // complete.
  EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                 "Filings: recovered after a schema/evidence rejection; original response retained for audit."}));
  EXPECT_EQ(report.rawResponses->at("Filings attempt 1"), reply("\"F_9\""));
  EXPECT_EQ(report.rawResponses->at("Filings attempt 2"), reply("\"F_1\""));
  EXPECT_EQ(agentClaims(report).front().factIDs, (std::vector<std::string>{"ni"}));
  EXPECT_EQ(report.consensus->status, "complete");
}

// The first reply is the one under test, and the scripted second failure exposes its rejection
// message through the corrective prompt. The final warning therefore names the second failure and
// never the first.
TEST_F(AgentInvestigation, EachRejectedReplyFailsTheAttemptWithItsMessage) {
  // Being plain ASCII, this reply has 20,000 bytes and as many characters, so the stored copy is
  // cut to 16,384.
  const std::string bigPlain(20'000, 'a');
  std::string bigAccented;
  // Each accented letter takes two bytes, giving 18,000 bytes but only 9,000 characters. The reply
  // is rejected by its bytes, while the stored copy is limited by characters and stays whole.
  for (int i = 0; i < 9'000; ++i)
    bigAccented += "\xC3\xA9";
  struct Case {
    const char *description;
    std::string reply;
    std::string message;   // empty: accepted
    std::string stored;
  } cases[] = {
      {"json fence with spaces around", "  ```json\n" + reply("\"F_0\"") + "\n```  \n", "", ""},
      {"plain fence is not removed", "```\n" + reply("\"F_0\"") + "\n```", "not valid JSON", ""},
      {"unknown alias", reply("\"F_0\",\"F_7\""), "Unknown frozen-evidence alias: F_7.", ""},
      {"real fact id in place of an alias", reply("\"op\""), "Unknown frozen-evidence alias: op.", ""},
      {"derived figure", reply("\"F_0\"", "", R"([{"role":"derived","reference":"F_0","value":1234.5,"unit":"USD"}])"),
       "Agent figures must reference a supplied frozen-evidence alias as an observed value.", ""},
      {"figure naming a fact id", reply("\"F_0\"", "", R"([{"role":"observed","reference":"op","value":1234.5,"unit":"USD"}])"),
       "Agent figures must reference a supplied frozen-evidence alias as an observed value.", ""},
      {"observed figure with the wrong value", reply("\"F_0\"", "", R"([{"role":"observed","reference":"F_0","value":1.0,"unit":"USD"}])"),
       "Declared figure has no matching typed evidence: op.", ""},
      {"digits in text", reply("\"F_0\"", "", "[]", "Margins rose by 5 points."),
       "Claim narrative contains numeric digits; declare measurements as typed figures instead.", ""},
      {"missing figures key", R"({"text":"Cautious.","factIDs":["F_0"]})", "figures", ""},
      {"not an object", "[]", "expected", ""},
      {"reply over the byte budget, stored cut to characters", bigPlain, "Agent response exceeds the schema budget.",
       bigPlain.substr(0, 16'384)},
      {"multibyte reply over the byte budget is stored whole", bigAccented, "Agent response exceeds the schema budget.",
       bigAccented},
  };
  for (const Case &c : cases) {
    ScriptedModel local;
    local.script = {{{"Filings", 1}, answeringStep(c.reply)}, {{"Filings", 2}, failingStep("Second failure.")}};
    const AgentResearchReport report =
        ResearchAgentCoordinator(steady, wall).investigate(run, "AAPL", "m", 120, local.completion());
    if (c.message.empty()) {
      // Filings is the first role, so its claim leads the list if the first attempt was accepted.
      EXPECT_EQ(agentClaims(report).front().role, "Filings") << c.description;
      EXPECT_TRUE(report.warnings.empty()) << c.description;
      continue;
    }
    ASSERT_EQ(local.call("Filings", 2).messages.size(), 3u) << c.description;
    const std::string corrective = local.call("Filings", 2).messages[2].content;
    EXPECT_EQ(corrective.rfind("Rejected: ", 0), 0u) << c.description;
    // A substring is enough because some entries, such as "figures" and "expected", are just
    // fragments of the parser's message. The wrong-value case names op and not F_0, which shows
    // that aliases are translated before the figure is validated; an unknown alias is reported as
    // the model wrote it.
    EXPECT_NE(corrective.find(c.message), std::string::npos) << c.description << ": " << corrective;
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"Filings: rejected or failed output — Second failure."}))
        << c.description;
    if (!c.stored.empty()) {
      EXPECT_EQ(report.rawResponses->at("Filings attempt 1"), c.stored) << c.description;
    }
  }
}

TEST_F(AgentInvestigation, TwoFailuresGiveOneWarningAndTheLoopGoesOn) {
  // The two attempts fail in different ways, first by an exception and then by digits in the text.
  // The warning names only the last failure, while the first one appears in the corrective
  // message.
  model.script = {{{"Bear", 1}, failingStep("The network connection was lost.")},
                  {{"Bear", 2}, answeringStep(reply("\"F_3\"", "", "[]", "Debt of 2 kinds."))}};
  const AgentResearchReport report = investigate();
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"Bear: rejected or failed output — Claim narrative contains numeric "
                                                       "digits; declare measurements as typed figures instead."}));
  EXPECT_NE(model.call("Bear", 2).messages[2].content.find("Rejected: The network connection was lost.. "), std::string::npos);
  EXPECT_EQ(report.rawResponses->count("Bear attempt 1"), 0u) << "a failed call returned no reply";
  EXPECT_EQ(report.rawResponses->count("Bear attempt 2"), 1u);
  // Seven first attempts plus Bear's retry: the roles after Bear are still asked.
  EXPECT_EQ(model.calls().size(), 8u);
  EXPECT_EQ(report.consensus->missingRoles, (std::vector<std::string>{"Bear"}));
  EXPECT_EQ(report.consensus->status, "partial");
}

TEST_F(AgentInvestigation, PreconditionsFailBeforeAnyCall) {
  // Each change edits a copy of the run. The case with no facts and a budget of 1 second breaks
  // two rules at once and expects the company message, which fixes the order of the checks. The
  // not-a-number case matters because such a value is neither below 10 nor above 300, so a check
  // built from those two comparisons would let it pass.
  struct Case {
    const char *description;
    std::function<void(SelectionRun &)> change;
    std::string ticker;
    double seconds;
    const char *message;
  } cases[] = {
      {"ticker not in the run", [](SelectionRun &) {}, "MSFT", 120, "Select a company with observed facts."},
      {"ticker compares exactly", [](SelectionRun &) {}, "aapl", 120, "Select a company with observed facts."},
      {"no facts, before the budget", [](SelectionRun &r) { r.snapshots[0].facts.clear(); }, "AAPL", 1,
       "Select a company with observed facts."},
      {"budget below ten", [](SelectionRun &) {}, "AAPL", 9.99, "Research budget must be 10–300 seconds."},
      {"budget above three hundred", [](SelectionRun &) {}, "AAPL", 300.01, "Research budget must be 10–300 seconds."},
      {"budget not a number", [](SelectionRun &) {}, "AAPL", std::numeric_limits<double>::quiet_NaN(),
       "Research budget must be 10–300 seconds."},
      {"no referenced facts and no closes",
       [](SelectionRun &r) {
         // The snapshot has a fact, so the company check passes. That fact is neither a close nor
         // named by a factor, and the ids the factors do name no longer exist, which leaves the
         // evidence empty.
         r.snapshots[0].facts = {agentFact("z", "Assets", 1, "USD", "2024-12-31", "")};
       },
       "AAPL", 120, "No factor-referenced filings or close observations are available for this inquiry."},
  };
  for (const Case &c : cases) {
    SelectionRun changed = run;
    c.change(changed);
    ScriptedModel local;
    // The exception is caught by hand and not with EXPECT_THROW because the exact message has to
    // be compared.
    try {
      ResearchAgentCoordinator(steady, wall).investigate(changed, c.ticker, "m", c.seconds, local.completion());
      ADD_FAILURE() << c.description << ": no error";
    } catch (const SelectionError &error) {
      EXPECT_STREQ(error.what(), c.message) << c.description;
    }
    EXPECT_TRUE(local.calls().empty()) << c.description;
  }
  // Both limits belong to the allowed range.
  for (const double seconds : {10.0, 300.0})
    EXPECT_NO_THROW(investigate(seconds)) << seconds;
}

TEST_F(AgentInvestigation, EvidenceOfExactly48000BytesIsAccepted) {
  // The evidence line without its concept name is 69 bytes long; the name is sized to fill up the
  // rest.
  const std::string rest = "F_0 |  | 1.0 USD | period 2024-12-31 | published 2025-02-01T00:00:00Z";
  for (const std::size_t bytes : {std::size_t{48'000}, std::size_t{48'001}}) {
    SelectionRun sized = run;
    // Two-byte characters, and an odd byte to land on the size.
    std::string conceptName;
    // For 48,000 bytes the name needs 47,931: 23,965 two-byte letters and one x. For 48,001 it
    // needs 47,932, which is 23,966 letters and no x. A limit that counted characters would see
    // about 24,000 in both cases and accept them.
    while (conceptName.size() + 2 <= bytes - rest.size())
      conceptName += "\xC3\xA9";
    conceptName.append(bytes - rest.size() - conceptName.size(), 'x');
    sized.snapshots[0].facts = {agentFact("big", conceptName, 1.0, "USD", "2024-12-31", "")};
    sized.snapshots[0].factors = {referencing(SelectionFactor::quality, 0.1, {"big"})};
    ScriptedModel local;
    const auto run48k = [&] {
      return ResearchAgentCoordinator(steady, wall).investigate(sized, "AAPL", "m", 120, local.completion());
    };
    if (bytes == 48'000) {
      EXPECT_EQ(run48k().consensus->status, "complete");
      continue;
    }
    try {
      run48k();
      ADD_FAILURE() << "no error at 48,001 bytes";
    } catch (const SelectionError &error) {
      EXPECT_STREQ(error.what(), "Frozen evidence exceeds the agent input budget.");
    }
    EXPECT_TRUE(local.calls().empty());
  }
}

TEST_F(AgentInvestigation, AModelThatNeverAnswersIsCutOffByTheBudget) {
  // Nothing in this test advances the clock, so the coordinator's own waiting has to move it up to
  // the deadline.
  ManualWaitingClock jumping(/*jumpOnWait=*/true);
  // The hanging step ends only when its token is cancelled and the test passes no token, so
  // running out of budget must be what cancels the call.
  model.script = {{{"Filings", 1}, Step{Step::Kind::hang, "", {}}}};
  const AgentResearchReport report =
      ResearchAgentCoordinator(jumping, wall).investigate(run, "AAPL", "m", 10, model.completion());
  EXPECT_EQ(model.calls().size(), 1u) << "no later role and no retry is called";
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"Time budget reached; report is partial."}));
  EXPECT_EQ(report.claims, ResearchGrounding::deterministicClaims(run.snapshots.front()));
  // The "late" answer is discarded and not kept as a raw response.
  EXPECT_TRUE(report.rawResponses->empty());
  EXPECT_EQ(report.consensus->status, "insufficient");
  EXPECT_DOUBLE_EQ(report.elapsedSeconds, 10);
}

TEST_F(AgentInvestigation, TheBudgetSpentMidwayLeavesTheEarlierClaims) {
  // The steps advance the clock from inside the calls: Filings uses 4 seconds and Market 6 more,
  // which reaches the 10-second budget exactly while Market is still waiting.
  model.script = {{{"Filings", 1}, Step{Step::Kind::reply, reply("\"F_1\""), [&] { steady.advance(std::chrono::seconds(4)); }}},
                  {{"Market", 1}, Step{Step::Kind::hang, "", [&] { steady.advance(std::chrono::seconds(6)); }}}};
  const AgentResearchReport report = investigate(10);
  EXPECT_EQ(model.calls().size(), 2u);
  // Filings answered within the budget, so its claim stays in the partial report.
  EXPECT_EQ(agentClaims(report).size(), 1u);
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"Time budget reached; report is partial."}));
  EXPECT_EQ(report.consensus->acceptedRoles, (std::vector<std::string>{"Filings"}));
  EXPECT_DOUBLE_EQ(report.elapsedSeconds, 10);
}

TEST_F(AgentInvestigation, CancellationEndsTheInvestigationWithoutAReport) {
  {
    CancelToken cancel;
    // Signals that the Context call is really waiting, so the cancellation below lands in the
    // middle of a call and not before it. A promise can be set only once, which fits because just
    // one step hangs.
    std::promise<void> waiting;
    model.script = {{{"Context", 1}, Step{Step::Kind::hang, "", {}}}};
    model.onHang = [&] { waiting.set_value(); };
    // investigate blocks its caller, so it needs a thread of its own while this one cancels. The
    // future is declared after the token and the promise and is thus destroyed before them, so the
    // thread cannot outlive what it refers to.
    auto running = std::async(std::launch::async, [&] { return investigate(120, &cancel); });
    waiting.get_future().wait();
    cancel.cancel();
    EXPECT_THROW(running.get(), TaskCancelled) << "cancelled during a call";
    // Filings, Market and the cancelled Context call; no later role is asked.
    EXPECT_EQ(model.calls().size(), 3u);
  }
  // A cancellation can surface as TaskCancelled or as an HTTP error of the cancelled kind. Both
  // must end the investigation with TaskCancelled, unlike other exceptions, which count as a
  // failed attempt and lead to a retry.
  struct Case {
    const char *description;
    Step step;
  } cases[] = {
      {"the call ends cancelled", Step{Step::Kind::cancelled, "", {}}},
      {"the transfer was cancelled",
       Step{Step::Kind::reply, "", [] { throw HttpError(HttpFailure::cancelled, "The request was cancelled."); }}},
  };
  for (const Case &c : cases) {
    ScriptedModel local;
    local.script = {{{"Bull", 1}, c.step}};
    EXPECT_THROW(ResearchAgentCoordinator(steady, wall).investigate(run, "AAPL", "m", 120, local.completion()),
                 TaskCancelled)
        << c.description;
    // Filings, Market, Context and one call of Bull. A fifth call would mean that the cancellation
    // was treated as a failed attempt.
    EXPECT_EQ(local.calls().size(), 4u) << c.description << ": no retry";
  }
  CancelToken already;
  already.cancel();
  ScriptedModel idle;
  EXPECT_THROW(ResearchAgentCoordinator(steady, wall).investigate(run, "AAPL", "m", 120, idle.completion(), &already),
               TaskCancelled);
  // The token was cancelled beforehand, so it has to be checked before the first role is asked.
  EXPECT_TRUE(idle.calls().empty());
}

} // namespace
} // namespace lv
