// A mutation fuzzer of the chat-template reader and renderer, meant for a sanitizer build.
//   fuzz_chat_template SECONDS RANDOM_SEED FINDINGS_DIR SEED_FILE...   mutate the seeds for SECONDS
//     (a .jinja seed is one template, a .json one a list of cases with a "template" each)
//   fuzz_chat_template --replay FILE...                                 read and render each file once
// A template may be refused (TemplateError) but nothing else: any other exception, a render taking
// more than kSlowRender of CPU, or a sanitizer report is a finding. Findings are written as finding-N.jinja.
#include "core/foundation/Clock.hpp"
#include "core/llm/ChatTemplate.hpp"
#include "core/llm/Generator.hpp"
#include "core/llm/JinjaValue.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// CPU time, so a machine that stalls the fuzzer makes no finding.
constexpr auto kSlowRender = std::chrono::seconds(10);

std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
constexpr std::size_t kMaxSourceBytes = 16 << 10;

// Pieces of the language a mutation inserts, so mutants reach past the lexer.
const char *const kPieces[] = {
    "{{ ", " }}", "{% ", " %}", "{#", "#}", "{%- ", " -%}", "[", "]", "(", ")", "{", "}", ":", ",", ".", "|", "~", "+", "-",
    "*", "**", "/", "//", "%", "==", "!=", "<", ">", " and ", " or ", " not ", " in ", " is ", " if ", " else ", "for ",
    "endfor", "if ", "endif", "elif ", "else", "set ", "endset", "macro ", "endmacro", "call ", "endcall", "filter ",
    "endfilter", "break", "continue", "namespace(", "range(", "loop.", "messages", "message", "ns.", "caller()",
    "'x'", "\"y\"", "0", "1", "-1", "9223372036854775807", "9223372036854775808", "1e308", "1e400", "0.5", "none",
    "true", "false", "[]", "{}", "()", "tojson", "join", "length", "list", "map(", "select(", "selectattr(", "items()",
    "keys()", "split(", "replace(", "strip()", "upper", "default(", "trim", "indent(", "int", "float", "string", "abs",
    "first", "last", "reverse", "sort", "unique", "dictsort", "batch(", "slice(", "sum", "max", "min", "round",
    "format(", "center(", "truncate(", "wordcount", "attr(", "strftime_now(", "raise_exception(", "dict(", "\n",
};

class Fuzzer {
public:
  explicit Fuzzer(std::uint64_t seed) : random_(seed) {}

  std::string mutate(const std::vector<std::string> &seeds) {
    std::string text = seeds[pick(seeds.size())];
    const std::size_t rounds = 1 + pick(6);
    for (std::size_t round = 0; round < rounds; ++round) {
      switch (pick(6)) {
      case 0:
        if (!text.empty())
          text[pick(text.size())] = static_cast<char>(pick(256));
        break;
      case 1:
        text.insert(pick(text.size() + 1), kPieces[pick(std::size(kPieces))]);
        break;
      case 2:
        if (!text.empty()) {
          const std::size_t at = pick(text.size());
          text.erase(at, 1 + pick(std::min<std::size_t>(32, text.size() - at)));
        }
        break;
      case 3: {
        const std::string &other = seeds[pick(seeds.size())];
        if (!other.empty()) {
          const std::size_t from = pick(other.size());
          text.insert(pick(text.size() + 1), other.substr(from, 1 + pick(64)));
        }
        break;
      }
      case 4:
        if (!text.empty()) {
          const std::size_t from = pick(text.size());
          const std::string piece = text.substr(from, 1 + pick(48));
          text.insert(pick(text.size() + 1), piece);
        }
        break;
      default:
        if (!text.empty()) {
          const std::size_t at = pick(text.size());
          text.insert(at, 1, text[at]);
        }
      }
    }
    if (text.size() > kMaxSourceBytes)
      text.resize(kMaxSourceBytes);
    return text;
  }

private:
  std::size_t pick(std::size_t count) { return count == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
  std::mt19937_64 random_;
};

nlohmann::ordered_json variables() {
  using Json = nlohmann::ordered_json;
  Json tool = Json::parse(R"({"type": "function", "function": {"name": "lookup", "description": "Finds a quote.",
      "parameters": {"type": "object", "properties": {"ticker": {"type": "string"}}, "required": ["ticker"]}}})");
  return Json{{"messages",
               Json::array({Json{{"role", "system"}, {"content", "Be brief."}}, Json{{"role", "user"}, {"content", "Hi"}},
                            Json{{"role", "assistant"}, {"content", "Hello."}}, Json{{"role", "user"}, {"content", "AAPL?"}}})},
              {"tools", Json::array({tool})},
              {"add_generation_prompt", true},
              {"bos_token", "<s>"},
              {"eos_token", "</s>"}};
}

// Reads and renders one source; returns the finding, empty when there is none. `refusal`, when
// given, receives the template error's text.
std::string tryTemplate(const std::string &source, const lv::WallClock &clock, std::string *refusal = nullptr) {
  static const nlohmann::ordered_json input = variables();
  const auto started = threadCpuTime();
  try {
    const lv::ChatTemplate chatTemplate(source);
    chatTemplate.render(input, clock);
  } catch (const lv::jinja::TemplateError &error) {
    if (refusal)
      *refusal = error.what();
  } catch (const std::exception &error) {
    return std::string("exception ") + typeid(error).name() + ": " + error.what();
  } catch (...) {
    return "exception of an unknown type";
  }
  const auto spent = threadCpuTime() - started;
  if (spent > kSlowRender)
    return "slow: " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(spent).count()) + " s of CPU";
  return {};
}

std::string readFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

int main(int argc, char **argv) {
  const lv::ManualClock clock;
  if (argc >= 3 && std::string(argv[1]) == "--replay") {
    int found = 0;
    for (int i = 2; i < argc; ++i) {
      const auto started = Clock::now();
      std::string refusal;
      const std::string finding = tryTemplate(readFile(argv[i]), clock, &refusal);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      std::cout << argv[i] << ": " << (finding.empty() ? "ok" : finding) << " (" << ms << " ms)";
      std::cout << (refusal.empty() ? "" : ", refused: " + refusal.substr(0, 200)) << "\n";
      found += finding.empty() ? 0 : 1;
    }
    return found == 0 ? 0 : 1;
  }
  if (argc < 5) {
    std::cerr << "usage: fuzz_chat_template SECONDS RANDOM_SEED FINDINGS_DIR SEED_FILE...\n"
                 "       fuzz_chat_template --replay FILE...\n";
    return 2;
  }
  const auto until = Clock::now() + std::chrono::seconds(std::stoll(argv[1]));
  Fuzzer fuzzer(std::stoull(argv[2]));
  const std::string findings = argv[3];
  std::vector<std::string> seeds;
  for (int i = 4; i < argc; ++i) {
    const std::string text = readFile(argv[i]);
    // A .json seed is a list of cases, each with its "template", as the template tests keep them.
    if (!std::string(argv[i]).ends_with(".json")) {
      seeds.push_back(text);
      continue;
    }
    for (const auto &entry : nlohmann::json::parse(text))
      if (entry.contains("template") && entry.at("template").is_string())
        seeds.push_back(entry.at("template").get<std::string>());
  }
  std::uint64_t runs = 0;
  int found = 0;
  while (Clock::now() < until) {
    const std::string source = fuzzer.mutate(seeds);
    // Written before the run, so a crash leaves its input behind.
    {
      std::ofstream current(findings + "/current.jinja", std::ios::binary | std::ios::trunc);
      current << source;
    }
    ++runs;
    const std::string finding = tryTemplate(source, clock);
    if (finding.empty())
      continue;
    const std::string path = findings + "/finding-" + std::to_string(++found) + ".jinja";
    std::ofstream(path, std::ios::binary) << source;
    std::cout << path << ": " << finding << "\n" << std::flush;
  }
  std::cout << runs << " runs, " << found << " findings\n";
  return found == 0 ? 0 : 1;
}
