// Chart answer decoding and bar building against a plain nlohmann parse of the same bytes.
#include "core/marketdata/NativeMarketDataService.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>

namespace {

// A daily answer shaped like the provider's: float32-rounded prices, adjusted closes,
// quarterly dividends and one split, compact.
std::string syntheticDailyAnswer(int bars, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0.0003, 0.018);
  std::uniform_int_distribution<std::int64_t> volume(5'000'000, 120'000'000);
  nlohmann::json timestamps = nlohmann::json::array();
  nlohmann::json open = nlohmann::json::array(), high = nlohmann::json::array(), low = nlohmann::json::array(),
                 close = nlohmann::json::array(), volumes = nlohmann::json::array(),
                 adjclose = nlohmann::json::array();
  nlohmann::json dividends = nlohmann::json::object();
  std::int64_t time = 1'725'543'000 - static_cast<std::int64_t>(bars) * 86'400;
  double price = 40.0;
  const auto f32 = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  for (int i = 0; i < bars; ++i) {
    const double previous = price;
    price *= 1.0 + step(random);
    timestamps.push_back(time);
    open.push_back(f32(previous));
    high.push_back(f32(std::max(previous, price) * 1.006));
    low.push_back(f32(std::min(previous, price) * 0.994));
    close.push_back(f32(price));
    volumes.push_back(volume(random));
    adjclose.push_back(f32(price * 0.97));
    if (i % 63 == 40)
      dividends[std::to_string(time)] = {{"amount", 0.24}, {"date", time}};
    time += 86'400;
  }
  const std::int64_t splitTime = 1'598'880'600;
  nlohmann::json meta = {{"currency", "USD"},        {"symbol", "AAPL"},          {"exchangeName", "NMS"},
                         {"instrumentType", "EQUITY"}, {"firstTradeDate", 345479400}, {"regularMarketPrice", price},
                         {"gmtoffset", -14400},        {"timezone", "EDT"},         {"dataGranularity", "1d"},
                         {"range", ""},
                         {"validRanges", {"1d", "5d", "1mo", "3mo", "6mo", "1y", "2y", "5y", "10y", "ytd", "max"}}};
  nlohmann::json result = {
      {"meta", meta},
      {"timestamp", timestamps},
      {"events",
       {{"dividends", dividends},
        {"splits",
         {{std::to_string(splitTime),
           {{"date", splitTime}, {"numerator", 4.0}, {"denominator", 1.0}, {"splitRatio", "4:1"}}}}}}},
      {"indicators",
       {{"quote", nlohmann::json::array({{{"open", open}, {"high", high}, {"low", low}, {"close", close},
                                          {"volume", volumes}}})},
        {"adjclose", nlohmann::json::array({{{"adjclose", adjclose}}})}}}};
  return nlohmann::json{{"chart", {{"result", nlohmann::json::array({result})}, {"error", nullptr}}}}.dump();
}

const std::string &answer(int bars) {
  static std::map<int, std::string> answers;
  auto &text = answers[bars];
  if (text.empty())
    text = syntheticDailyAnswer(bars, 2024);
  return text;
}

void setCounters(benchmark::State &state, int bars, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bars/s"] = benchmark::Counter(static_cast<double>(bars), benchmark::Counter::kIsIterationInvariantRate);
}

void PlainParse(benchmark::State &state) {
  const int bars = static_cast<int>(state.range(0));
  const std::string &text = answer(bars);
  for (auto _ : state) {
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  setCounters(state, bars, text.size());
}

void ClientDecode(benchmark::State &state) {
  const int bars = static_cast<int>(state.range(0));
  const std::string &text = answer(bars);
  const std::optional<std::string> interval = "1d";
  for (auto _ : state) {
    auto decoded = lv::NativeMarketDataService::decodeChart(text, interval);
    benchmark::DoNotOptimize(decoded);
  }
  setCounters(state, bars, text.size());
}

// CPU time of this thread, so time spent preempted on a busy machine counts for neither side.
double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Both in every iteration, so the two share whatever else the machine is doing at the time.
void ClientVersusParse(benchmark::State &state) {
  const int bars = static_cast<int>(state.range(0));
  const std::string &text = answer(bars);
  const std::optional<std::string> interval = "1d";
  double plain = 0;
  double client = 0;
  for (auto _ : state) {
    const double start = threadMilliseconds();
    {
      auto document = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(document);
    }
    const double parsed = threadMilliseconds();
    {
      auto decoded = lv::NativeMarketDataService::decodeChart(text, interval);
      benchmark::DoNotOptimize(decoded);
    }
    const double done = threadMilliseconds();
    plain += parsed - start;
    client += done - parsed;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = plain / iterations;
  state.counters["client_ms"] = client / iterations;
  state.counters["adds_pct"] = (client / plain - 1) * 100;
}

// Ten years of daily bars and a "max" history.
BENCHMARK(PlainParse)->Arg(2600)->Arg(11000)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientDecode)->Arg(2600)->Arg(11000)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientVersusParse)->Arg(2600)->Arg(11000)->Unit(benchmark::kMillisecond);

// Prints the console table, then what the client adds on top of the plain parse per size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the size; a single run stands for itself.
    for (const auto &run : runs) {
      if (run.run_name.function_name != "ClientVersusParse")
        continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration)
        lines_[run.run_name.args] = {run.counters.at("client_ms"), run.counters.at("parse_ms"),
                                     run.counters.at("adds_pct")};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto &[bars, line] : lines_)
      std::printf("%6s bars (%zu bytes): client %.3f ms, plain parse %.3f ms, client adds %+.1f%% (target < +50%%)\n",
                  bars.c_str(), answer(std::stoi(bars)).size(), line.client, line.plain, line.adds);
  }

private:
  struct Line {
    double client = 0;
    double plain = 0;
    double adds = 0;
  };
  std::map<std::string, Line> lines_;
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
