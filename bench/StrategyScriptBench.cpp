// Evaluations per second of strategy scripts against the same formulas written in C++.
#include "core/strategy/NativeStrategyScript.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using lv::NativeStrategyScript;

struct Bar {
  double change, volatility, confidence, delta, quantity;
};

const std::vector<Bar> &bars() {
  static const std::vector<Bar> values = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> change(-6, 6), volatility(5, 80), confidence(40, 95), delta(-8, 8),
        quantity(0, 500);
    std::vector<Bar> list(4096);
    for (auto &bar : list)
      bar = {change(random), volatility(random), confidence(random), delta(random), quantity(random)};
    return list;
  }();
  return values;
}

double clampValue(double x, double lo, double hi) {
  const double m = hi < x ? hi : x;
  return lo <= m ? m : lo;
}

const char *kDraftScript = "signal momentum = price_change_24h > 0 ? 1.12 : 0.94\n"
                           "let risk = clamp(1.25 - (volatility_30d / 100), 0.75, 1.25)\n"
                           "score = clamp(momentum * risk, 0, 1)";

double draftDirect(const Bar &bar) {
  const double momentum = bar.change > 0 ? 1.12 : 0.94;
  const double risk = clampValue(1.25 - (bar.volatility / 100), 0.75, 1.25);
  return clampValue(momentum * risk, 0, 1);
}

const char *kLongScript = "signal up = price_change_24h > 0 ? 1.1 : 0.92\n"
                          "signal big = abs(price_change_24h) > 2.5 ? 1.08 : 0.97\n"
                          "signal calm = volatility_30d < 30 ? 1.06 : 0.9\n"
                          "let inv_vol = clamp(25 / max(volatility_30d, 8), 0.5, 1.5)\n"
                          "let conviction = confidence / 75\n"
                          "let strong = confidence > 80 && price_change_24h > 1 ? 1.1 : 1\n"
                          "let stretch = abs(score_delta) > 4 ? 0.9 : 1.04\n"
                          "let drift = score_delta > 0 ? 1.05 : 0.95\n"
                          "let size = quantity > 100 ? 0.97 : 1.02\n"
                          "let blend = mean(up, calm, conviction)\n"
                          "let tilt = min(big, stretch, 1.05)\n"
                          "let cap = max(inv_vol, 0.8)\n"
                          "let t1 = blend * tilt\n"
                          "let t2 = t1 * cap\n"
                          "let t3 = t2 - (volatility_30d / 400)\n"
                          "let t4 = t3 + (price_change_24h / 200)\n"
                          "let t5 = clamp(t4, 0.3, 2.2)\n"
                          "let t6 = t5 * drift * size\n"
                          "let t7 = strong > 1 ? t6 * 1.02 : t6\n"
                          "let t8 = !(volatility_30d > 60) ? t7 : t7 * 0.85\n"
                          "let t9 = mean(t8, t5)\n"
                          "let t10 = t9 >= 1 ? t9 - 0.01 : t9 + 0.01\n"
                          "let t11 = clamp(t10 * conviction, 0.2, 2.5)\n"
                          "let t12 = t11 / (1 + abs(score_delta) / 20)\n"
                          "let t13 = max(t12, t5 * 0.5)\n"
                          "let t14 = t13 * (price_change_24h < -3 ? 1.07 : 1)\n"
                          "let t15 = t14 == t13 ? t14 : t14 * 0.99\n"
                          "let t16 = -t15 * -1\n"
                          "let t17 = t16 + 0\n"
                          "score = clamp(t17, 0.4, 1.9)";

double longDirect(const Bar &bar) {
  const double up = bar.change > 0 ? 1.1 : 0.92;
  const double big = std::fabs(bar.change) > 2.5 ? 1.08 : 0.97;
  const double calm = bar.volatility < 30 ? 1.06 : 0.9;
  const double invVol = clampValue(25 / std::max(bar.volatility, 8.0), 0.5, 1.5);
  const double conviction = bar.confidence / 75;
  const double strong = bar.confidence > 80 && bar.change > 1 ? 1.1 : 1;
  const double stretch = std::fabs(bar.delta) > 4 ? 0.9 : 1.04;
  const double drift = bar.delta > 0 ? 1.05 : 0.95;
  const double size = bar.quantity > 100 ? 0.97 : 1.02;
  const double blend = (up + calm + conviction) / 3;
  const double tilt = std::min({big, stretch, 1.05});
  const double cap = std::max(invVol, 0.8);
  const double t1 = blend * tilt;
  const double t2 = t1 * cap;
  const double t3 = t2 - (bar.volatility / 400);
  const double t4 = t3 + (bar.change / 200);
  const double t5 = clampValue(t4, 0.3, 2.2);
  const double t6 = t5 * drift * size;
  const double t7 = strong > 1 ? t6 * 1.02 : t6;
  const double t8 = !(bar.volatility > 60) ? t7 : t7 * 0.85;
  const double t9 = (t8 + t5) / 2;
  const double t10 = t9 >= 1 ? t9 - 0.01 : t9 + 0.01;
  const double t11 = clampValue(t10 * conviction, 0.2, 2.5);
  const double t12 = t11 / (1 + std::fabs(bar.delta) / 20);
  const double t13 = std::max(t12, t5 * 0.5);
  const double t14 = t13 * (bar.change < -3 ? 1.07 : 1);
  const double t15 = t14 == t13 ? t14 : t14 * 0.99;
  const double t16 = -t15 * -1;
  const double t17 = t16 + 0;
  return clampValue(t17, 0.4, 1.9);
}

struct Slots {
  std::optional<std::size_t> change, volatility, confidence, delta, quantity;
};

void fill(std::vector<double> &frame, const Slots &slots, const Bar &bar) {
  if (slots.change)
    frame[*slots.change] = bar.change;
  if (slots.volatility)
    frame[*slots.volatility] = bar.volatility;
  if (slots.confidence)
    frame[*slots.confidence] = bar.confidence;
  if (slots.delta)
    frame[*slots.delta] = bar.delta;
  if (slots.quantity)
    frame[*slots.quantity] = bar.quantity;
}

void runInterpreter(benchmark::State &state, const char *text) {
  const NativeStrategyScript script(text);
  const Slots slots{script.inputSlot("price_change_24h"), script.inputSlot("volatility_30d"),
                    script.inputSlot("confidence"), script.inputSlot("score_delta"), script.inputSlot("quantity")};
  std::vector<double> frame = script.makeFrame();
  const auto &data = bars();
  std::size_t i = 0;
  for (auto _ : state) {
    fill(frame, slots, data[i++ & 4095]);
    benchmark::DoNotOptimize(script.score(frame));
  }
  state.SetItemsProcessed(state.iterations());
}

void runDirect(benchmark::State &state, double (*formula)(const Bar &)) {
  const auto &data = bars();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formula(data[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}

void runMapInputs(benchmark::State &state, const char *text) {
  const NativeStrategyScript script(text);
  lv::StrategyInputs inputs{
      {"price_change_24h", 0}, {"volatility_30d", 0}, {"confidence", 0}, {"score_delta", 0}, {"quantity", 0}};
  double &change = inputs["price_change_24h"], &volatility = inputs["volatility_30d"],
         &confidence = inputs["confidence"], &delta = inputs["score_delta"], &quantity = inputs["quantity"];
  const auto &data = bars();
  std::size_t i = 0;
  for (auto _ : state) {
    const Bar &bar = data[i++ & 4095];
    change = bar.change;
    volatility = bar.volatility;
    confidence = bar.confidence;
    delta = bar.delta;
    quantity = bar.quantity;
    benchmark::DoNotOptimize(script.score(inputs));
  }
  state.SetItemsProcessed(state.iterations());
}

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Both forms in every iteration, each timed over the same 4096 bars one right after the
// other, so machine load and frequency changes hit both sides alike.
void runPaired(benchmark::State &state, const char *text, double (*formula)(const Bar &)) {
  const NativeStrategyScript script(text);
  const Slots slots{script.inputSlot("price_change_24h"), script.inputSlot("volatility_30d"),
                    script.inputSlot("confidence"), script.inputSlot("score_delta"), script.inputSlot("quantity")};
  std::vector<double> frame = script.makeFrame();
  const auto &data = bars();
  constexpr std::size_t kBatch = 4096;
  double interpreterSeconds = 0;
  double directSeconds = 0;
  std::size_t start = 0;
  for (auto _ : state) {
    const double t0 = nowSeconds();
    for (std::size_t i = 0; i < kBatch; ++i) {
      fill(frame, slots, data[(start + i) & 4095]);
      benchmark::DoNotOptimize(script.score(frame));
    }
    const double t1 = nowSeconds();
    for (std::size_t i = 0; i < kBatch; ++i)
      benchmark::DoNotOptimize(formula(data[(start + i) & 4095]));
    const double t2 = nowSeconds();
    interpreterSeconds += t1 - t0;
    directSeconds += t2 - t1;
    start += kBatch;
  }
  const double evaluations = static_cast<double>(state.iterations() * kBatch);
  state.counters["interpreter_ns"] = interpreterSeconds / evaluations * 1e9;
  state.counters["cpp_ns"] = directSeconds / evaluations * 1e9;
  state.counters["ratio"] = interpreterSeconds / directSeconds;
  state.counters["interpreter_evals_per_s"] = evaluations / interpreterSeconds;
}

void BM_DraftScript_Interpreter(benchmark::State &state) { runInterpreter(state, kDraftScript); }
void BM_DraftScript_InterpreterMapInputs(benchmark::State &state) { runMapInputs(state, kDraftScript); }
void BM_DraftScript_DirectCpp(benchmark::State &state) { runDirect(state, draftDirect); }
void BM_Script30_Interpreter(benchmark::State &state) { runInterpreter(state, kLongScript); }
void BM_Script30_InterpreterMapInputs(benchmark::State &state) { runMapInputs(state, kLongScript); }
void BM_Script30_DirectCpp(benchmark::State &state) { runDirect(state, longDirect); }

BENCHMARK(BM_DraftScript_Interpreter);
BENCHMARK(BM_DraftScript_InterpreterMapInputs);
BENCHMARK(BM_DraftScript_DirectCpp);
BENCHMARK(BM_Script30_Interpreter);
BENCHMARK(BM_Script30_InterpreterMapInputs);
BENCHMARK(BM_Script30_DirectCpp);

void BM_DraftScript_Paired(benchmark::State &state) { runPaired(state, kDraftScript, draftDirect); }
void BM_Script30_Paired(benchmark::State &state) { runPaired(state, kLongScript, longDirect); }

BENCHMARK(BM_DraftScript_Paired);
BENCHMARK(BM_Script30_Paired);

// The timings only mean something if both forms compute the same scores.
bool formulasAgree() {
  for (const auto &[text, formula] : {std::pair{kDraftScript, &draftDirect}, std::pair{kLongScript, &longDirect}}) {
    const NativeStrategyScript script(text);
    for (const Bar &bar : bars()) {
      const lv::StrategyInputs inputs{{"price_change_24h", bar.change},
                                      {"volatility_30d", bar.volatility},
                                      {"confidence", bar.confidence},
                                      {"score_delta", bar.delta},
                                      {"quantity", bar.quantity}};
      if (script.score(inputs) != formula(bar)) {
        std::fprintf(stderr, "script and C++ formula disagree\n");
        return false;
      }
    }
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (!formulasAgree())
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
