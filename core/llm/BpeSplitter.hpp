// One Split pre-tokenizer step: a regular expression (or literal) that cuts text into pieces.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::bpe {

class Splitter {
public:
  // Throws TokenizerError when the pattern does not compile.
  Splitter(const std::string &pattern, bool literal, bool removeMatches);
  ~Splitter();
  Splitter(const Splitter &) = delete;
  Splitter &operator=(const Splitter &) = delete;

  // Appends the pieces of `piece` (views into it). The text must already be known to be valid UTF-8.
  // Throws TokenizerError when the regex engine fails (never a silently unsplit rest).
  void split(std::string_view piece, std::vector<std::string_view> &out) const;

private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
  bool removeMatches_ = false;  // "Removed": drop the delimiter instead of isolating it
};

} // namespace lv::bpe
