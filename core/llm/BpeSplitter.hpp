// One Split pre-tokenizer step: a regular expression (or literal) that cuts text into pieces.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lv::bpe {

class Splitter {
public:
  // Throws TokenizerError when the pattern does not compile.
  Splitter(const std::string &pattern, bool literal, bool removeMatches);
  ~Splitter();
  Splitter(const Splitter &) = delete;
  Splitter &operator=(const Splitter &) = delete;

  using Sink = void (*)(void *context, std::string_view piece);
  // Hands each piece of `piece` (a view into it) to `sink` in order, so a long text is never held
  // as one list of pieces. The text must already be known to be valid UTF-8.
  // Throws TokenizerError when the regex engine fails (never a silently unsplit rest).
  void split(std::string_view piece, Sink sink, void *context) const;

private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
  bool removeMatches_ = false;  // "Removed": drop the delimiter instead of isolating it
};

} // namespace lv::bpe
