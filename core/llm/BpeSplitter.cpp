// One Split pre-tokenizer step over PCRE2, compiled once and matched without rechecking UTF-8.
#include "core/llm/BpeSplitter.hpp"

#include "core/llm/BpeText.hpp"
#include "core/llm/BpeTokenizer.hpp"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>

namespace lv::bpe {

namespace {

// Enough for the backtracking of any published split pattern over a long run of one class.
constexpr std::size_t kJitStackStart = 32u << 10;
// A match that needs more than this 4 MiB gets a negative code from PCRE2, which split() turns
// into a TokenizerError.
constexpr std::size_t kJitStackMax = 4u << 20;

} // namespace

// Owns the PCRE2 handles. The free functions accept null, so a constructor that throws halfway
// still cleans up through compiled_.
struct Splitter::Compiled {
  pcre2_code *code = nullptr;
  pcre2_jit_stack *jitStack = nullptr;
  pcre2_match_context *context = nullptr;

  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(jitStack);
    pcre2_code_free(code);
  }
};

Splitter::Splitter(const std::string &pattern, bool literal, bool removeMatches)
    : compiled_(std::make_unique<Compiled>()), removeMatches_(removeMatches) {
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  // A literal pattern is passed on unchanged, because its backslashes are ordinary characters and
  // must not be rewritten as classes.
  const std::string source = literal ? pattern : currentUnicodePattern(pattern);
  const std::uint32_t options = PCRE2_UTF | PCRE2_UCP | (literal ? PCRE2_LITERAL : 0);
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error, &errorOffset, nullptr);
  if (compiled_->code == nullptr)
    throw TokenizerError("The tokenizer's split pattern does not compile.");
  // Without JIT support the interpreter still matches; JIT only makes it faster.
  if (pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE) == 0) {
    compiled_->jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    compiled_->context = pcre2_match_context_create(nullptr);
    if (compiled_->jitStack != nullptr && compiled_->context != nullptr)
      pcre2_jit_stack_assign(compiled_->context, nullptr, compiled_->jitStack);
  }
}

// Defined here because unique_ptr can destroy Compiled only where the type is complete.
Splitter::~Splitter() = default;

// Sends the gap before a match, then the match itself unless matches are removed, and at the end
// the tail. Splitting "a b" on a literal space gives "a", " ", "b", or just "a", "b" with
// removeMatches_. An empty input sends nothing.
void Splitter::split(std::string_view piece, Sink sink, void *context) const {
  struct MatchData {
    pcre2_match_data *data;
    ~MatchData() { pcre2_match_data_free(data); }
  } match{pcre2_match_data_create_from_pattern(compiled_->code, nullptr)};
  if (match.data == nullptr)
    throw TokenizerError("The tokenizer ran out of memory.");
  const auto *subject = reinterpret_cast<PCRE2_SPTR>(piece.data());
  std::size_t offset = 0;
  std::size_t emitted = 0;
  while (offset <= piece.size()) {
    const int rc = pcre2_match(compiled_->code, subject, piece.size(), offset, PCRE2_NO_UTF_CHECK, match.data, compiled_->context);
    if (rc == PCRE2_ERROR_NOMATCH)
      break;
    if (rc < 0)
      throw TokenizerError("The tokenizer's split pattern failed on the text (PCRE2 error " + std::to_string(rc) + ").");
    const PCRE2_SIZE *range = pcre2_get_ovector_pointer(match.data);
    const std::size_t start = range[0];
    const std::size_t end = range[1];
    if (end == start) {
      // An empty match cuts nothing, so the search moves on by one whole code point; stopping
      // inside one would break PCRE2_NO_UTF_CHECK. At the end of the text the extra 1 ends the
      // loop. As emitted stays put, the skipped text joins the next gap.
      offset = start + (start < piece.size() ? std::max<std::size_t>(1, wellFormedLength(piece, start)) : 1);
      continue;
    }
    if (start > emitted)
      sink(context, piece.substr(emitted, start - emitted));
    if (!removeMatches_)
      sink(context, piece.substr(start, end - start));
    emitted = end;
    offset = end;
  }
  if (emitted < piece.size())
    sink(context, piece.substr(emitted));
}

} // namespace lv::bpe
