// Chat templates: the published templates against reference renderings, and the language's edges.
#include "core/llm/ChatTemplate.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/Generator.hpp"
#include "core/llm/JinjaValue.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <pthread.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

// The same recorded templates and renderings that the tokenizer's folder test reads; the build has
// to define LV_FIXTURES_DIR.
const std::filesystem::path kFixtures = std::filesystem::path(LV_FIXTURES_DIR) / "chat-templates";

// Gives each test a clock set to one moment and the UTC zone, so a template that prints the date
// gives the same text on any machine and at any time.
class ChatTemplateTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The C library takes up a changed TZ only through tzset, so the call has to follow the
    // setenv.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // The reference date of the recorded renderings: 2026-01-15 09:30.
  ManualClock clock{*parseIso8601("2026-01-15T09:30:00Z")};
};

// cases.json is joined by case name: a family names its template, its tokens and one outcome per
// case, while the messages of a case are stored once and shared by the families. An outcome points
// to a file with either the expected text or the expected error message, and both are compared in
// full.
TEST_F(ChatTemplateTest, PublishedTemplatesRenderAsTheReference) {
  const Json cases = Json::parse(readFile(kFixtures / "cases.json"));
  int checked = 0;
  for (const auto &[family, entry] : cases.at("families").items()) {
    const ChatTemplate chatTemplate(readFile(kFixtures / entry.at("template").get<std::string>()));
    for (const auto &[caseName, outcome] : entry.at("outputs").items()) {
      SCOPED_TRACE(family + "." + caseName);
      Json variables = {{"messages", cases.at("cases").at(caseName)}, {"add_generation_prompt", cases.at("add_generation_prompt")}};
      // A token the family lacks is left undefined rather than passed as null, because an
      // undefined name prints nothing while null prints "None".
      for (const char *token : {"bos_token", "eos_token"})
        if (!entry.at(token).is_null())
          variables[token] = entry.at(token);
      if (outcome.contains("error")) {
        const std::string expected = readFile(kFixtures / outcome.at("error").get<std::string>());
        try {
          chatTemplate.render(variables, clock);
          ADD_FAILURE() << "rendered instead of raising";
        } catch (const jinja::TemplateError &error) {
          EXPECT_EQ(error.what(), expected);
        }
      } else {
        EXPECT_EQ(chatTemplate.render(variables, clock), readFile(kFixtures / outcome.at("output").get<std::string>()));
      }
      ++checked;
    }
  }
  // Guards against a loop that checks too little, for example when the fixture loses entries.
  // Adding or removing a recorded case means changing this number.
  EXPECT_EQ(checked, 21);
}

// The bounds leave real conversations far inside them: a thousand long turns with thirty tools, and
// a message of 4 MB measured, sliced and indexed, render through every published template.
TEST_F(ChatTemplateTest, LongConversationsRenderWithinTheBounds) {
  const Json cases = Json::parse(readFile(kFixtures / "cases.json"));
  // One system turn, 500 pairs and a last user turn make 1002 messages. The pairs alone carry 1000
  // × 2000 = 2,000,000 characters.
  Json messages = Json::array({{{"role", "system"}, {"content", "Be brief."}}});
  for (int i = 0; i < 500; ++i) {
    messages.push_back({{"role", "user"}, {"content", std::string(2000, 'q')}});
    messages.push_back({{"role", "assistant"}, {"content", std::string(2000, 'a')}});
  }
  messages.push_back({{"role", "user"}, {"content", "last"}});
  const Json tool = Json::parse(R"({"type": "function", "function": {"name": "lookup", "description": "Finds a quote.",
      "parameters": {"type": "object", "properties": {"ticker": {"type": "string"}}, "required": ["ticker"]}}})");
  const Json tools = Json::array({tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool,
                                  tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool, tool});
  int rendered = 0;
  for (const auto &[family, entry] : cases.at("families").items()) {
    SCOPED_TRACE(family);
    const ChatTemplate chatTemplate(readFile(kFixtures / entry.at("template").get<std::string>()));
    try {
      // The filler is exactly 2,000,000 characters, so going beyond that shows that the long turns
      // were not cut short.
      EXPECT_GT(chatTemplate.render(Json{{"messages", messages}, {"tools", tools}, {"add_generation_prompt", true}}, clock).size(), 2'000'000u);
      ++rendered;
    } catch (const jinja::TemplateError &error) {
      // Templates that refuse a system turn or tools say so themselves; no bound is reached.
      EXPECT_EQ(std::string(error.what()).find("The chat template"), std::string::npos) << error.what();
    }
  }
  // Refusals are accepted above, so without this the test would pass even if no template rendered.
  EXPECT_GE(rendered, 4);
  const std::string big(4'000'000, 'z');
  // With "xyz" appended the text has 4,000,003 characters. The last three are xyz, the first is z,
  // the first two in reverse are zy, and the added "!" makes 4,000,004.
  EXPECT_EQ(ChatTemplate("{{ m | length }} {{ m[-3:] }} {{ m[0] }} {{ m[::-1][:2] }} {{ (m ~ '!') | length }}")
                .render(Json{{"m", big + "xyz"}}, clock),
            "4000003 xyz z zy 4000004");
}

// Each case of templates/cases.json against the reference engine's outcome in templates/expected.json
// (written by templates/generate.py): the output, the raise_exception message, a render-time error,
// or a refusal when the template is read.
TEST_F(ChatTemplateTest, ConstructsRenderAsTheReferenceEngine) {
  using Ordered = nlohmann::ordered_json;
  const std::filesystem::path folder(LV_TEMPLATE_CASES_DIR);
  // The ordered type keeps the variables' keys as written, which shows wherever a template loops
  // over a dict or prints it.
  const Ordered cases = Ordered::parse(readFile(folder / "cases.json"));
  const Ordered expected = Ordered::parse(readFile(folder / "expected.json"));
  // The cases are a list and the outcomes an object keyed by name. Equal sizes, together with the
  // lookup of each name below, leave no outcome without a case.
  ASSERT_EQ(cases.size(), expected.size());
  for (const Ordered &entry : cases) {
    const std::string name = entry.at("name").get<std::string>();
    SCOPED_TRACE(name);
    const Ordered &outcome = expected.at(name);
    const std::string source = entry.at("template").get<std::string>();
    // Here the constructor itself has to throw; nothing is rendered.
    if (outcome.contains("refused")) {
      EXPECT_THROW(ChatTemplate{source}, jinja::TemplateError);
      continue;
    }
    const Ordered variables = entry.value("variables", Ordered::object());
    try {
      // Reading happens in the outer try and rendering in the inner one, so a template refused too
      // early is not mistaken for the render error a case expects.
      const ChatTemplate chatTemplate(source);
      try {
        const std::string rendered = chatTemplate.render(variables, clock);
        if (outcome.contains("output"))
          EXPECT_EQ(rendered, outcome.at("output").get<std::string>());
        else
          ADD_FAILURE() << "rendered " << rendered;
      } catch (const jinja::TemplateError &error) {
        // A message passed to raise_exception is the template's own text and has to match exactly.
        // For other errors it is enough that rendering fails, as the wording is up to each engine.
        if (outcome.contains("raised"))
          EXPECT_EQ(error.what(), outcome.at("raised").get<std::string>());
        else
          EXPECT_TRUE(outcome.contains("error")) << error.what();
      }
    } catch (const jinja::TemplateError &error) {
      ADD_FAILURE() << "refused: " << error.what();
    }
  }
}

// Each case is a small template with its variables as JSON and the exact text expected. The cases
// are grouped by rule, and the whole table runs twice, the second time under a locale with a
// decimal comma.
TEST_F(ChatTemplateTest, LanguageSemantics) {
  struct Case {
    const char *description;
    const char *source;
    const char *variables;
    const char *expected;
  };
  // Some results follow from finer rules. In 'a' + ' b ' | trim + 'c' only ' b ' is trimmed,
  // giving abc. Division rounds down, so -7 // 2 is -4 and -7 % 3 is 2. "aé日b" is four characters
  // in seven bytes, so s[-4] is a, and an index outside the text prints nothing. The nine letters
  // sought at 1048570 start six bytes before 1,048,576 and end beyond it.
  const Case cases[] = {
      {"set inside for stays in the loop", "{% set x = 1 %}{% for i in [1,2] %}{% set x = i %}{% endfor %}{{ x }}", "{}", "1"},
      {"set inside if leaks out", "{% if true %}{% set x = 5 %}{% endif %}{{ x }}", "{}", "5"},
      {"namespace outlives the loop", "{% set ns = namespace(n=0) %}{% for i in [1,2,3] %}{% set ns.n = ns.n + i %}{% endfor %}{{ ns.n }}", "{}", "6"},
      {"loop variables", "{% for c in 'abc' %}{{ loop.index }}{{ c }}{% if not loop.last %},{% endif %}{% endfor %}", "{}", "1a,2b,3c"},
      {"loop filter and else", "{% for i in [1,2,3,4] if i % 2 == 0 %}{{ i }}{% else %}none{% endfor %}|{% for i in [] %}x{% else %}empty{% endfor %}", "{}", "24|empty"},
      {"tuple unpacking over items", "{% for k, v in d | items %}{{ k }}={{ v }};{% endfor %}", R"({"d":{"a":2,"b":1}})", "a=2;b=1;"},
      {"break and continue", "{% for i in [1,2,3,4] %}{% if i == 2 %}{% continue %}{% endif %}{% if i == 4 %}{% break %}{% endif %}{{ i }}{% endfor %}", "{}", "13"},
      {"filter binds tighter than plus", "{{ 'a' + ' b ' | trim + 'c' }}", "{}", "abc"},
      {"not binds looser than is", "{{ not x is defined }}", "{}", "True"},
      {"slices", "{{ [1,2,3,4][1:] }} {{ [1,2,3][::-1] }} {{ 'hello'[:-1] }} {{ [1,2,3][-1] }}", "{}", "[2, 3, 4] [3, 2, 1] hell 3"},
      {"string methods", "{{ '  x\n'.strip() }}|{{ 'a</think>b'.split('</think>')[-1] }}|{{ 'abc'.startswith('ab') }}|{{ '\nq\n'.lstrip('\n') }}", "{}", "x|b|True|q\n"},
      {"python printing", "{{ none }} {{ true }} {{ 1.5 }} {{ 2.0 }} {{ {'a': [1, 'x']} }}", "{}", "None True 1.5 2.0 {'a': [1, 'x']}"},
      {"integer arithmetic", "{{ 7 // 2 }} {{ -7 // 2 }} {{ -7 % 3 }} {{ 7 / 2 }} {{ 2 ** 3 }}", "{}", "3 -4 2 3.5 8"},
      {"tojson like json.dumps", R"({{ d | tojson }}|{{ d | tojson(indent=2) }})", R"({"d":{"k":"é\"","n":[1,null]}})",
       "{\"k\": \"é\\\"\", \"n\": [1, null]}|{\n  \"k\": \"é\\\"\",\n  \"n\": [\n    1,\n    null\n  ]\n}"},
      {"select, reject, join, length", R"({{ xs | reject('equalto', 'b') | join(', ') }} {{ ms | selectattr('role', 'equalto', 'user') | list | length }})",
       R"({"xs":["a","b","c"],"ms":[{"role":"user"},{"role":"bot"},{"role":"user"}]})", "a, c 2"},
      {"membership", "{{ 'k' in d }} {{ 'z' in d }} {{ 2 in [1,2] }} {{ 'ell' in 'hello' }} {{ 'x' not in 'abc' }}", R"({"d":{"k":1}})", "True False True True True"},
      {"undefined is falsy and prints nothing", "[{{ missing }}]{% if missing %}yes{% else %}no{% endif %}{% if d.nokey is not defined %}!{% endif %}", R"({"d":{}})", "[]no!"},
      {"conditional expression and default", "{{ 'y' if x else 'n' }}{{ missing | default('dflt') }}", R"({"x":0})", "ndflt"},
      {"whitespace control", "a  \n  {%- if true -%}  \n b {{- ' c ' -}}  d{% endif %}", "{}", "ab c d"},
      {"trim and lstrip blocks", "x\n    {% if true %}\n  y\n    {% endif %}\nz\n", "{}", "x\n  y\nz"},
      {"string containing a tag end", R"({{- "}}" }}{{ '%}' }})", "{}", "}}%}"},
      {"block set captures", "{% set x %}a{{ 1 + 1 }}{% endset %}{{ x }}", "{}", "a2"},
      {"dict methods", "{% for k, v in d.items() %}{{ k }}{{ v }}{% endfor %}{{ d.get('z', 9) }}", R"({"d":{"a":1}})", "a19"},
      {"strftime_now from the clock", R"({{ strftime_now("%d %b %Y %H:%M") }})", "{}", "15 Jan 2026 09:30"},
      {"text indexed and sliced by code point",
       "{{ s[0] }}{{ s[1] }}{{ s[-1] }}{{ s[-4] }}[{{ s[9] }}{{ s[-9] }}] {{ s[1:3] }} {{ s[:-1] }} {{ s[2:] }} {{ s[::-1] }} "
       "{{ s[::2] }} [{{ s[3:1] }}{{ s[5:] }}]",
       R"({"s":"aé日b"})", "aéba[] é日 aé日 日b b日éa a日 []"},
      {"searches, splits and replacements",
       "{{ 'abcabc'.find('ca') }} {{ 'abc'.find('') }} {{ 'abc'.find('x') }} {{ 'a,b,,c'.split(',') }} {{ 'a,b,c'.split(',', 1) }} "
       "{{ 'aXbXc' | replace('X', '-') }} {{ 'aXbXc'.replace('X', '', 1) }} {{ '' in 'a' }} {{ 'aab' in 'aaab' }}",
       "{}", "2 0 -1 ['a', 'b', '', 'c'] ['a', 'b,c'] a-b-c abXc True True"},
      {"searches across the megabytes of a long text",
       "{{ ('a' * 1048570 ~ 'bcdefghij').find('bcdefghij') }} {% set n = 'a' * 1100000 ~ 'b' %}{{ n in ('c' ~ n ~ 'c') }} "
       "{{ ('a' * 2100000 ~ 'b,c').split('b')[1] }} {{ ('x' * 3000000) | replace('xx', 'y') | length }}",
       "{}", "1048570 True ,c 1500000"},
      {"trim of a set of characters", "{{ 'é-aé-' | trim('-é') }}|{{ 'xyx' | trim('xy') }}|{{ '日a日' | trim('日') }}", "{}", "a||a"},
  };
  // Once more with the C library writing a decimal comma, as it does inside the desktop program.
  for (const bool comma : {false, true}) {
    // Left empty on the first pass. On the second it holds the locale only until the end of that
    // pass, so the setting is tied to the loop body.
    std::optional<test::ScopedNumberLocales> locales;
    if (comma) {
      locales.emplace("de_DE.UTF-8", "de_DE");
      // Without the locale the second pass would merely repeat the first and prove nothing. Cases
      // such as 1.5 and 7 / 2 are the ones that would print a comma.
      ASSERT_TRUE(locales->applied()) << "de_DE.UTF-8 is generated by scripts/setup.sh";
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.description) + (comma ? " under de_DE" : ""));
      // Catches any standard exception, so one broken case is reported under its name and the
      // others still run.
      try {
        EXPECT_EQ(ChatTemplate(c.source).render(Json::parse(c.variables), clock), c.expected);
      } catch (const std::exception &error) {
        ADD_FAILURE() << error.what();
      }
    }
  }
}

// Reading and rendering share one try, so it does not matter at which stage a template fails, only
// that it fails with a TemplateError and the expected words. An undefined name prints nothing by
// itself, but reading a field of it is an error.
TEST_F(ChatTemplateTest, FailuresAreTemplateErrors) {
  struct Case {
    const char *description;
    const char *source;
    const char *messagePrefix;
  };
  const Case cases[] = {
      {"raise_exception keeps its message", "{{ raise_exception('Roles must alternate') }}", "Roles must alternate"},
      {"unterminated tag", "{% if x %}", "Missing 'endif'"},
      {"unterminated string", "{{ 'abc }}", "Unterminated string literal"},
      {"unknown filter", "{{ 1 | frobnicate }}", "The chat template uses the filter 'frobnicate', which is not supported"},
      {"unsupported statement", "{% include 'other.jinja' %}", "Unsupported statement 'include'"},
      {"attribute of undefined", "{{ missing.field }}", "'missing' is undefined"},
      {"set attribute of a dict", "{% set d = {} %}{% set d.x = 1 %}", "Cannot assign attribute on non-namespace object"},
      {"iterate none", "{% for x in none %}{% endfor %}", "'NoneType' object is not iterable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      ChatTemplate(c.source).render(Json::object(), clock);
      ADD_FAILURE() << "no error";
    } catch (const jinja::TemplateError &error) {
      // Compares only the beginning, since a message may go on with details such as the line.
      EXPECT_TRUE(std::string(error.what()).starts_with(c.messagePrefix)) << error.what();
    }
  }
}

// Where the reference would fail only at render time, or even render, a construct the interpreter
// lacks is refused when the template is read, naming it.
TEST_F(ChatTemplateTest, UnsupportedConstructsAreRefusedWhenRead) {
  struct Case {
    const char *source;
    const char *message;
  };
  const Case cases[] = {
      {"{{ text | wordwrap(20) }}", "The chat template uses the filter 'wordwrap', which is not supported (line 1)"},
      {"\n{% if text is escaped %}{% endif %}", "The chat template uses the test 'escaped', which is not supported (line 2)"},
      {"{% if false %}{{ x is nosuchtest }}{% endif %}", "The chat template uses the test 'nosuchtest', which is not supported (line 1)"},
      {"{{ [] | select('nosuchtest') | list }}", "The chat template uses the test 'nosuchtest', which is not supported (line 1)"},
      {"{{ ms | selectattr('role', 'startingwith', 'u') | list }}", "The chat template uses the test 'startingwith', which is not supported (line 1)"},
      {"{{ xs | map('wordcount') | list }}", "The chat template uses the filter 'wordcount', which is not supported (line 1)"},
      {"{% filter center(80) %}x{% endfilter %}", "The chat template uses the filter 'center', which is not supported (line 1)"},
      {"{% macro f() %}{{ 'a,b'.rsplit(',') }}{% endmacro %}", "The chat template uses the method 'rsplit', which is not supported (line 1)"},
      {"{{ lipsum(2) }}", "The chat template uses the function 'lipsum', which is not supported (line 1)"},
      {"{% include 'tools.jinja' %}", "Unsupported statement 'include' (line 1)"},
      {"{% with a = 1 %}{{ a }}{% endwith %}", "Unsupported statement 'with' (line 1)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    try {
      // Only constructed, never rendered, so an error can only come from reading the template.
      const ChatTemplate chatTemplate(c.source);
      ADD_FAILURE() << "read";
    } catch (const jinja::TemplateError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

std::string repeated(const std::string &piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

// The CPU time this thread has used, in seconds.
double threadCpuSeconds() {
  timespec now{};
  // Counts the calling thread only, so time spent waiting or taken by other threads is left out.
  // It works here because the render runs on the same thread.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each hostile template ends within a second of one core; the rest is room for a loaded machine
// and for this build's unoptimised string code.
constexpr double kHostileCpuSeconds = 3;

// The source is a std::string because many cases are put together at run time. The other two are
// plain pointers and must point to text that outlives the case, such as a literal.
struct HostileCase {
  const char *description;
  std::string source;
  const char *outcomePrefix;  // of the refusal, or of the rendered text
};

// Each ends, refused (or rendered, where its work is small once counted), within its CPU time.
void expectEachEndsSoon(const std::vector<HostileCase> &cases, const WallClock &clock) {
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.description);
    // Started before the template is constructed, so reading it counts against the limit as well
    // as rendering.
    const double start = threadCpuSeconds();
    std::string outcome;
    try {
      // The rendered text and the error message go into the same string, so a case can expect
      // either one with a single prefix.
      outcome = ChatTemplate(c.source).render(Json::object(), clock);
    } catch (const jinja::TemplateError &error) {
      outcome = error.what();
    }
    // An output may run to megabytes, so a failure prints only its first 200 characters.
    EXPECT_TRUE(outcome.starts_with(c.outcomePrefix)) << outcome.substr(0, 200);
    EXPECT_LT(threadCpuSeconds() - start, kHostileCpuSeconds);
  }
}

// Small templates that ask for huge amounts of nesting, text, items, steps or memory have to end
// with the message of the limit they reach, and soon. The checks after the table cover the other
// side: values right at a limit still work.
TEST_F(ChatTemplateTest, HostileTemplatesAreRefusedNotRun) {
  // The sizes go well past each limit. Replacing each of 4000 letters with 4000 letters makes
  // 16,000,000. The range from -9223372036854775807 to its opposite spans 2^64 - 2, more than a
  // signed 64-bit difference can hold. A list that holds one list twice, 40 deep, takes only 40
  // small lists in memory but prints 2^40 leaves, so the cost has to be counted while printing,
  // not while building.
  const std::vector<HostileCase> cases = {
      {"5,000 nested parentheses", "{{ " + repeated("(", 5000) + "1" + repeated(")", 5000) + " }}",
       "The chat template nests more than 512 deep"},
      {"5,000 nested lists", "{{ " + repeated("[", 5000) + repeated("]", 5000) + " }}", "The chat template nests more than 512 deep"},
      {"5,000 negations", "{{ " + repeated("not ", 5000) + "x }}", "The chat template nests more than 512 deep"},
      {"5,000 signs", "{{ " + repeated("- ", 5000) + "1 }}", "The chat template nests more than 512 deep"},
      {"a chain of 5,000 additions", "{{ 1" + repeated(" + 1", 5000) + " }}", "The chat template nests more than 512 deep"},
      {"5,000 nested ifs", repeated("{% if true %}", 5000) + repeated("{% endif %}", 5000), "The chat template nests more than 512 deep"},
      {"range of a hundred million", "{% for i in range(100000000) %}{% endfor %}",
       "The chat template asks range() for more than 100000 numbers."},
      {"range at the edge of 64 bits", "{{ range(-9223372036854775807, 9223372036854775807, 2) | length }}",
       "The chat template asks range() for more than 100000 numbers."},
      {"a text repeated a billion times", "{{ 'x' * 1000000000 }}", "The chat template builds a text longer than 8 MB"},
      {"a text doubled in a loop", "{% set ns = namespace(t='x') %}{% for i in range(40) %}{% set ns.t = ns.t ~ ns.t %}{% endfor %}",
       "The chat template builds a text longer than 8 MB."},
      {"a replacement that multiplies", "{% set t = 'a' * 4000 %}{{ t | replace('a', t) }}",
       "The chat template builds a text longer than 8 MB."},
      {"output past the cap", "{% for i in range(100000) %}" + std::string(100, 'y') + "{% endfor %}",
       "The chat template renders more than 8 MB"},
      {"a list nested 5,000 deep in a loop", "{% set ns = namespace(l=[]) %}{% for i in range(5000) %}{% set ns.l = [ns.l] %}{% endfor %}",
       "The chat template nests lists and dicts more than 512 deep."},
      {"a macro that calls itself forever", "{% macro f() %}{{ f() }}{% endmacro %}{{ f() }}",
       "The chat template calls macros more than 256 deep"},
      {"recursion through deep expressions", "{% macro f() %}{{ " + repeated("[", 400) + "f()" + repeated("]", 400) + " }}{% endmacro %}{{ f() }}",
       "The chat template nests more than 2048 deep while rendering"},
      {"a namespace that holds itself", "{% set ns = namespace() %}{% set ns.me = ns %}{{ ns }}",
       "The chat template nests lists and dicts more than 512 deep."},
      // Its integers are 64 bits: a result past them is refused, never wrapped round.
      {"a sum past 64 bits", "{{ 9223372036854775807 + 1 }}", "The chat template computes an integer past 64 bits (line 1)"},
      {"a difference past 64 bits", "{{ -9223372036854775807 - 2 }}", "The chat template computes an integer past 64 bits (line 1)"},
      {"a product past 64 bits", "{{ 4294967296 * 4294967296 }}", "The chat template computes an integer past 64 bits (line 1)"},
      {"a power past 64 bits", "{{ 2 ** 64 }}", "The chat template computes an integer past 64 bits (line 1)"},
      {"the lowest integer floor-divided by minus one", "{{ (-9223372036854775807 - 1) // -1 }}",
       "The chat template computes an integer past 64 bits (line 1)"},
      {"the lowest integer negated", "{{ -(-9223372036854775807 - 1) }}", "The chat template computes an integer past 64 bits (line 1)"},
      {"the lowest integer's absolute value", "{{ (-9223372036854775807 - 1) | abs }}",
       "The chat template computes an integer past 64 bits (line 1)"},
      {"a float past 64 bits made an integer", "{{ (10.0 ** 300) | int }}", "The chat template computes an integer past 64 bits."},
      {"a JSON indent that an int would wrap to one", "{{ [1] | tojson(indent=4294967297) }}",
       "The chat template builds a text longer than 8 MB"},
      {"an empty subscript", "{{ messages[] }}", "The chat template's subscript holds no index near ']' (line 1)"},
      {"an empty subscript after a call", "{% if x %}{{ f()[] }}{% endif %}", "The chat template's subscript holds no index"},
      {"an integer literal past 64 bits", "{{ 9223372036854775808 }}",
       "The chat template writes an integer past 64 bits near '9223372036854775808' (line 1)"},
      {"an integer literal of a hundred digits", "{{ " + repeated("9", 100) + " }}", "The chat template writes an integer past 64 bits"},
      {"a float literal past a double", "{{ 1e400 }}", "The chat template writes a number too large for a double near '1e400' (line 1)"},
      {"nested loops of 10^10 steps", "{% for a in range(100000) %}{% for b in range(100000) %}{% endfor %}{% endfor %}",
       "The chat template takes more than 5000000 steps to render."},
      {"a loop of loops that print nothing", "{% for a in range(100000) %}{% for b in range(1000) %}{{ '' }}{% endfor %}{% endfor %}",
       "The chat template takes more than 5000000 steps to render."},
      {"a list doubled 40 times", "{% set ns = namespace(l=[1]) %}{% for i in range(40) %}{% set ns.l = ns.l + ns.l %}{% endfor %}",
       "The chat template builds a list of more than 100000 items."},
      {"many lists of 8 MB texts held at once",
       "{% set ns = namespace(l=[]) %}{% set t = 'x' * 8000000 %}{% for i in range(100) %}{% set ns.l = ns.l + [t ~ i] %}{% endfor %}",
       "The chat template holds more than 256 MB of lists, dicts and texts."},
      {"a list holding one list twice, 40 deep, printed",
       "{% set ns = namespace(l=[]) %}{% for i in range(40) %}{% set ns.l = [ns.l, ns.l] %}{% endfor %}{{ ns.l }}",
       "The chat template builds a text longer than 8 MB."},
      {"a list holding one list twice, 60 deep, compared",
       "{% set ns = namespace(l=[], m=[]) %}{% for i in range(60) %}{% set ns.l = [ns.l, ns.l] %}{% set ns.m = [ns.m, ns.m] %}{% endfor %}"
       "{{ ns.l == ns.m }}",
       "The chat template takes more than 5000000 steps to render."},
      {"a list of 8 MB texts joined", "{% set t = 'x' * 8000000 %}{{ [t, t, t] | join }}", "The chat template builds a text longer than 8 MB."},
      {"a list of 8 MB texts as JSON", "{% set t = 'x' * 8000000 %}{{ [t, t, t] | tojson }}", "The chat template builds a text longer than 8 MB."},
      {"filter blocks rendering 8 MB each, nested",
       repeated("{% filter trim %}{{ 'x' * 7000000 }}", 20) + repeated("{% endfilter %}", 20),
       "The chat template renders more than 64 MB in all, its blocks counted each time"},
  };
  expectEachEndsSoon(cases, clock);
  // The loop runs up to and including 100000, which makes 100,001 keys, one more than allowed. The
  // dict comes from the caller's variables, so the limit holds for those as well as for what the
  // template builds.
  Json wide = Json::object();
  for (int i = 0; i <= 100000; ++i)
    wide["k" + std::to_string(i)] = i;
  try {
    ChatTemplate("{{ wide | length }}").render(Json{{"wide", wide}}, clock);
    ADD_FAILURE() << "a dict of 100001 keys was taken";
  } catch (const jinja::TemplateError &error) {
    EXPECT_STREQ(error.what(), "The chat template builds a dict of more than 100000 keys.");
  }
  // Nesting within the limit, and ranges within the cap, still run.
  EXPECT_EQ(ChatTemplate("{{ " + repeated("(", 300) + "7" + repeated(")", 300) + " }}").render(Json::object(), clock), "7");
  // The first range has exactly the largest size allowed. The second counts down by three and
  // stops before 0: 10, 7, 4, 1.
  EXPECT_EQ(ChatTemplate("{{ range(100000) | length }} {{ range(10, 0, -3) | join(',') }}").render(Json::object(), clock),
            "100000 10,7,4,1");
  // Counts at the edge of 64 bits that need no loop of that length, and a step that would wrap an index.
  EXPECT_EQ(ChatTemplate("[{{ '' * 9223372036854775807 }}] {{ (-9223372036854775807 - 1) % -1 }}").render(Json::object(), clock),
            "[] 0");
  // The slice takes index 1 and then steps by 2^63 - 1. Adding that to the index would not fit in
  // 64 bits, so the slice has to end after b without computing it.
  EXPECT_EQ(ChatTemplate("{{ 'abc'[1::9223372036854775807] }}").render(Json::object(), clock), "b");
  // Both ends of the 64-bit range can be reached; only a result beyond them is refused.
  EXPECT_EQ(ChatTemplate("{{ 9223372036854775806 + 1 }} {{ -9223372036854775807 - 1 }}").render(Json::object(), clock),
            "9223372036854775807 -9223372036854775808");
  EXPECT_EQ(ChatTemplate("{{ n > 0 }}").render(Json{{"n", std::numeric_limits<std::uint64_t>::max()}}, clock), "True")
      << "an unsigned number from the variables does not wrap to a negative one";
}

// No one operation runs long, whatever its inputs: searches read their text once, and each
// comparison counts the bytes and items it compares.
TEST_F(ChatTemplateTest, SearchesAndComparisonsAreCountedByWhatTheyTouch) {
  const std::string text8 = "{% set t = 'a' * 8000000 %}";
  // 65,535 a's and a final b, searched for in a's only. A plain search would match up to the last
  // letter at nearly each position, about 8,000,000 × 65,536 = 5 × 10^11 comparisons.
  const std::string needle64 = "{% set n = 'a' * 65535 ~ 'b' %}";
  // The same 8,000,000 letters as t, but put together separately, so that equality cannot be
  // settled merely because both names refer to one value.
  const std::string equalText8 = "{% set u = 'a' * 7999999 ~ 'a' %}";
  const std::string range100k = "{% set r = range(100000) %}";
  // 100,000 keys is the most a dict may have, so this is the widest one a template can build.
  const std::string wideDict = "{% set d = {}.fromkeys(range(100000), 1) %}";
  // Opens a loop that the case has to close itself with endfor.
  const std::string everyTurn = "{% for i in range(100000) %}";
  // Spread over the 100,000 turns of the loop above, 5,000,000 steps are 50 per turn. An operation
  // whose count grows with a long input therefore reaches the limit, while a small constant one
  // does not.
  const char *steps = "The chat template takes more than 5000000 steps to render.";
  // The single searches have to finish with the right answer, and the repeated ones have to run
  // out of steps. For unique, comparing each number with those before it would take about 5 × 10^9
  // comparisons. Two wide dicts with their keys in the same order are compared within the limit,
  // but with the order reversed the comparison runs out of steps.
  const std::vector<HostileCase> cases = {
      // Searches read the text once, whatever the needle.
      {"a 4 MB needle of many a's in 8 MB of a's", text8 + "{% set n = 'a' * 3999999 ~ 'b' %}{{ n in t }}", "False"},
      {"a 64 KB needle in 8 MB", text8 + needle64 + "{{ n in t }}", "False"},
      {"a 64 KB needle found", text8 + needle64 + "{{ t.find(n) }}", "-1"},
      {"a 64 KB needle replaced", text8 + needle64 + "{{ t | replace(n, 'x') | length }}", "8000000"},
      {"a 64 KB needle split on", text8 + needle64 + "{{ t.split(n) | length }}", "1"},
      {"a 200 byte needle searched for in 8 MB again and again",
       text8 + "{% set n = 'a' * 199 ~ 'b' %}" + everyTurn + "{% if n in t %}{% endif %}{% endfor %}", steps},
      {"a text split into 8 million pieces", "{{ (',' * 8000000).split(',') | length }}",
       "The chat template builds a list of more than 100000 items."},
      // Comparisons count what they compare.
      {"unique of 100000 numbers", "{{ range(100000) | unique | length }}", steps},
      {"two equal 8 MB texts compared a million times",
       text8 + equalText8 + "{% for i in range(1000) %}{% for j in range(1000) %}{% if t == u %}{% endif %}{% endfor %}{% endfor %}", steps},
      {"two equal 8 MB texts ordered again and again", text8 + equalText8 + everyTurn + "{% if t < u %}{% endif %}{% endfor %}", steps},
      {"an 8 MB prefix tested again and again", text8 + equalText8 + everyTurn + "{% if t.startswith(u) %}{% endif %}{% endfor %}", steps},
      {"a number looked for in a long list again and again", range100k + everyTurn + "{% if -1 in r %}{% endif %}{% endfor %}", steps},
      {"each key of a wide dict looked up", wideDict + "{% for k in d %}{{ d[k] }}{% endfor %}", steps},
      {"an 8 MB key looked up again and again",
       text8 + equalText8 + "{% set d = {t: 1} %}" + everyTurn + "{% if d[u] %}{% endif %}{% endfor %}", steps},
      {"two wide dicts built alike compared", wideDict + "{% set e = {}.fromkeys(range(100000), 1) %}{{ d == e }}", "True"},
      {"wide dicts of one key order and the other compared", wideDict + "{% set e = {}.fromkeys(range(99999, -1, -1), 1) %}{{ d == e }}",
       steps},
      {"a field of a wide namespace set again and again",
       "{% set ns = namespace({}.fromkeys(range(100000), 1)) %}" + everyTurn + "{% set ns.x = i %}{% endfor %}", steps},
  };
  expectEachEndsSoon(cases, clock);
}

// Walks over texts, lists and dicts, and the copies made of them, count what they touch.
TEST_F(ChatTemplateTest, WalksOfTextsListsAndDictsAreCountedByWhatTheyTouch) {
  const std::string text8 = "{% set t = 'a' * 8000000 %}";
  const std::string range100k = "{% set r = range(100000) %}";
  const std::string wideDict = "{% set d = {}.fromkeys(range(100000), 1) %}";
  const std::string everyTurn = "{% for i in range(100000) %}";
  const char *steps = "The chat template takes more than 5000000 steps to render.";
  std::string parameters;
  std::string arguments;
  // Builds "p0,p1,..." for the macro and "p0=1,p1=1,..." for the call; the first entry goes
  // without a comma.
  for (int i = 0; i < 20000; ++i) {
    parameters += (i > 0 ? ",p" : "p") + std::to_string(i);
    arguments += (i > 0 ? ",p" : "p") + std::to_string(i) + "=1";
  }
  // Finding each of 20,000 names by going through the 20,000 parameters would take about 2 × 10^8
  // comparisons per call, and there are 100 calls.
  const std::string manyParameters =
      "{% macro f(" + parameters + ") %}{% endmacro %}{% for i in range(100) %}{{ f(" + arguments + ") }}{% endfor %}";
  // Outputs are compared by their beginning: the last item, 99999, printed again and again starts
  // with a row of nines, and the length of the wide dict gives 100000100000. t[0] stays cheap
  // while t[-1] runs out of steps. In the trim cases the one matching character comes last in the
  // set, so a scan of the set for each letter would take about 4,000,000 × 4,000,000 steps.
  const std::vector<HostileCase> cases = {
      // A text is walked only as far as an operation needs, and each walk counts.
      {"the first character of 8 MB, again and again", text8 + everyTurn + "{{ t[0] }}{% endfor %}", "aaaaaaaaaa"},
      {"the first character of 8 MB sliced, again and again", text8 + everyTurn + "{{ t[:1] }}{% endfor %}", "aaaaaaaaaa"},
      {"the last character of 8 MB, again and again", text8 + everyTurn + "{{ t[-1] }}{% endfor %}", steps},
      {"8 MB reversed, again and again", text8 + everyTurn + "{% if t[::-1] %}{% endif %}{% endfor %}", steps},
      {"a method of 8 MB, again and again", text8 + everyTurn + "{{ t.startswith('a') }}{% endfor %}", "TrueTrue"},
      {"the length of 8 MB, again and again", text8 + everyTurn + "{% if t | length %}{% endif %}{% endfor %}", steps},
      {"8 MB upper-cased, again and again", text8 + everyTurn + "{% if t | upper %}{% endif %}{% endfor %}", steps},
      {"8 MB tested for lower case, again and again", text8 + everyTurn + "{% if t is lower %}{% endif %}{% endfor %}", steps},
      {"1 MB escaped, again and again", "{% set t = '<' * 1000000 %}" + everyTurn + "{% if t | e %}{% endif %}{% endfor %}", steps},
      {"8 MB of digits read as a number, again and again",
       "{% set t = '1' * 8000000 %}" + everyTurn + "{% if t | int %}{% endif %}{% endfor %}", steps},
      {"an 8 MB time format, again and again", text8 + everyTurn + "{% if strftime_now(t) %}{% endif %}{% endfor %}", steps},
      {"8 MB looped over by character", text8 + "{% for c in t %}{% endfor %}", steps},
      {"4 MB trimmed of a 4 MB set", "{% set t = 'a' * 4000000 %}{{ t | trim('b' * 4000000 ~ 'a') | length }}", "0"},
      {"4 MB trimmed of a 4 MB set past ASCII", "{% set t = 'a' * 4000000 %}{{ t | trim('é' * 2000000 ~ 'a') | length }}", steps},
      {"4 million lines indented 1024 wide", "{{ ('a\n' * 4000000) | indent(1024) | length }}",
       "The chat template builds a text longer than 8 MB"},
      // Lists and dicts are not copied or walked for free.
      {"the last of a long list, again and again", range100k + everyTurn + "{{ r | last }}{% endfor %}", "9999999999"},
      {"the length of a wide dict, again and again", wideDict + everyTurn + "{{ d | length }}{% endfor %}", "100000100000"},
      {"a long list rejected whole, again and again", range100k + everyTurn + "{{ r | reject('number') | length }}{% endfor %}", steps},
      {"a long list printed, again and again", range100k + everyTurn + "{% if r | string %}{% endif %}{% endfor %}", steps},
      {"a long list joined, again and again", range100k + everyTurn + "{% if r | join %}{% endif %}{% endfor %}", steps},
      {"a long list as JSON, again and again", range100k + everyTurn + "{% if r | tojson %}{% endif %}{% endfor %}", steps},
      {"a wide dict as sorted JSON, again and again", wideDict + everyTurn + "{% if d | tojson(sort_keys=true) %}{% endif %}{% endfor %}",
       steps},
      {"a macro of 20,000 parameters called by name, again and again", manyParameters, steps},
  };
  // The helper also holds the cases that do render to the CPU time, so an answer that comes too
  // late fails as well.
  expectEachEndsSoon(cases, clock);
}

// A namespace may hold itself, or a list that holds it; what it holds is freed when the render ends.
TEST_F(ChatTemplateTest, AFinishedRenderLeavesNoMemoryBehind) {
  // Adds the bytes in use on the heap to those in separately mapped blocks. The allocator may
  // place a text of 8 MB in such a block, so the heap figure alone could miss it.
  const auto inUse = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  // The namespace is reachable from itself in three ways: through me, through the list l, and
  // through other.back. Reference counts alone would never release such a ring. It holds two texts
  // of about 8 MB, t and the copy with y added.
  const ChatTemplate cycles("{% set ns = namespace(t='x' * 8000000, l=[]) %}{% set ns.me = ns %}{% set ns.l = [ns, ns.t ~ 'y'] %}"
                            "{% set other = namespace(back=ns) %}{% set ns.other = other %}{{ ns.t | length }}");
  // Measured after the template has been read, so its own memory is not taken for something a
  // render left behind.
  const std::size_t before = inUse();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(cycles.render(Json::object(), clock), "8000000");
  // Four renders with two texts of 8 MB each would leave about 64 MB. The allowance of 1 MB covers
  // small changes in the allocator but not a single text.
  EXPECT_LT(inUse(), before + (1u << 20)) << "64 MB of texts held in namespaces were not freed";
}

// What a render on a thread with a small stack ends with: its output, or the template error.
std::string renderOnSmallStack(const ChatTemplate &chatTemplate, const WallClock &clock, std::size_t stackBytes) {
  // The thread's function takes one pointer, so the inputs and the result travel together in this
  // struct. It lives in this function's frame and stays valid because the join comes before the
  // return.
  struct Job {
    const ChatTemplate &chatTemplate;
    const WallClock &clock;
    std::string outcome;
  } job{chatTemplate, clock, {}};
  // Plain pthreads are used because std::thread offers no way to choose the stack size.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  // Captures nothing, so it converts to the function pointer that pthread_create expects.
  const auto run = [](void *argument) -> void * {
    Job &self = *static_cast<Job *>(argument);
    // An exception that left the thread's function would end the whole program, so the template
    // error is turned into text here.
    try {
      self.outcome = self.chatTemplate.render(Json::object(), self.clock);
    } catch (const jinja::TemplateError &error) {
      self.outcome = error.what();
    }
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
  // The outcome may be read only after the join, when the thread has finished writing it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.outcome;
}

// Found by fuzzing: macros that recurse through loops reach their depth bound only after a 1 MB
// stack has overflowed. The stack the render runs on is a bound of its own.
TEST_F(ChatTemplateTest, DeepRecursionIsRefusedOnASmallThreadStack) {
  struct Case {
    const char *description;
    const char *source;
    const char *outcome;
  };
  // The variables are empty, so data is undefined in the first case. An undefined value is no
  // mapping and no string but passes as iterable, so each call of show reaches the loop and calls
  // show again. The third case recurses only until n is 0 and shows that ordinary recursion still
  // fits on the same stack.
  const Case cases[] = {
      {"a macro recursing through a loop and a branch",
       "{% macro show(v) %}{% if v is mapping %}{% for k, x in v.items() %}{{ show(x) }}{% endfor %}"
       "{% elif v is iterable and v is not string %}{% for x in [1] %}{{ show(data) }}{% endfor %}{% else %}{{ v }}{% endif %}"
       "{% endmacro %}{{ show(data) }}",
       "The chat template nests too deep for the stack of its thread while rendering (line 1)"},
      {"a macro that calls itself forever", "{% macro f() %}{% for i in [1] %}{% if true %}{{ f() }}{% endif %}{% endfor %}{% endmacro %}{{ f() }}",
       "The chat template nests too deep for the stack of its thread while rendering (line 1)"},
      {"a shallow macro still runs", "{% macro f(n) %}{% if n > 0 %}{{ n }}{{ f(n - 1) }}{% endif %}{% endmacro %}{{ f(5) }}", "54321"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // The template is read on the test's own thread; only the render runs on the 1 MB stack (2^20
    // bytes).
    EXPECT_EQ(renderOnSmallStack(ChatTemplate(c.source), clock, std::size_t{1} << 20), c.outcome);
  }
}

// The run's cancel token stops a render that is still going, as it stops generation.
TEST_F(ChatTemplateTest, RenderStopsWhenItsRunIsCancelled) {
  // The loops would take 10^10 turns, so this render cannot finish by itself before the token is
  // looked at.
  const ChatTemplate busy("{% for a in range(100000) %}{% for b in range(100000) %}{% endfor %}{% endfor %}");
  CancelToken cancel;
  // Cancelled before the render starts, so no timing is involved. The error is
  // GenerationCancelled, not the TemplateError that running out of steps would give.
  cancel.cancel();
  EXPECT_THROW(busy.render(Json::object(), clock, &cancel), GenerationCancelled);
  // A token that nobody cancels must leave the result as it is.
  const CancelToken idle;
  EXPECT_EQ(ChatTemplate("{% for m in messages %}{{ m }};{% endfor %}").render(Json{{"messages", {1, 2}}}, clock, &idle), "1;2;");
}

// A cancel lands soon however the render is busy, even within one operation over long inputs: a
// tenth of a second on an idle core, the rest is room for a loaded machine.
TEST_F(ChatTemplateTest, ACancelLandsWhileOneOperationIsBusy) {
  struct Case {
    const char *description;
    const char *source;
  };
  // Each of these is busy mostly inside searches or comparisons over long inputs rather than in
  // the template's own statements, so the token has to be looked at within such an operation too.
  // Left alone, a render ends in another outcome, which the test tells apart.
  const Case cases[] = {
      {"searching 8 MB again and again",
       "{% set t = 'a' * 8000000 %}{% set n = 'a' * 199 ~ 'b' %}{% for i in range(100000) %}{% if n in t %}{% endif %}{% endfor %}"},
      {"unique of 100000 numbers", "{{ range(100000) | unique | length }}"},
      {"a 64 KB needle searched for in 8 MB again and again",
       "{% set t = 'a' * 8000000 %}{% set n = 'a' * 65535 ~ 'b' %}{% for i in range(100) %}{% if n in t %}{% endif %}{% endfor %}"},
      {"wide dicts of one key order and the other compared",
       "{% set d = {}.fromkeys(range(100000), 1) %}{% set e = {}.fromkeys(range(99999, -1, -1), 1) %}{{ d == e }}"},
  };
  using Steady = std::chrono::steady_clock;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const ChatTemplate busy(c.source);
    CancelToken cancel;
    // Set by the render thread and read by this one while it waits, hence atomic. The other shared
    // values need no such care, because they are read only after the join.
    std::atomic<bool> started{false};
    std::string outcome;
    Steady::time_point ended;
    // The lambda refers to the locals of this turn of the loop, which is fine only because the
    // thread is joined before the turn ends.
    std::thread render([&] {
      started = true;
      // The three outcomes are kept apart: a render that finished or ran into a limit before the
      // cancel arrived must not count as cancelled.
      try {
        busy.render(Json::object(), clock, &cancel);
        outcome = "rendered";
      } catch (const GenerationCancelled &) {
        outcome = "cancelled";
      } catch (const jinja::TemplateError &error) {
        outcome = error.what();
      }
      // Taken on the render thread itself, so the time needed for the join is not included.
      ended = Steady::now();
    });
    while (!started)
      std::this_thread::yield();
    // Well into the render, and well before its budget is spent.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Read before the cancel is sent, so the measured delay includes the sending.
    const Steady::time_point cancelled = Steady::now();
    cancel.cancel();
    render.join();
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_LT(ended - cancelled, std::chrono::milliseconds(500));
  }
}

} // namespace
} // namespace lv
