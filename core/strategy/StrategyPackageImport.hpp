// Decides what a pasted or typed strategy transfer text is: nothing, a bare script or a package.
#pragma once

#include <string>
#include <string_view>

namespace lv {

enum class StrategyImportKind {
  empty,     // nothing but white space
  tooLarge,  // over the import byte limit; nothing is read
  rawScript, // does not begin with "{": the trimmed text is the script
  package,   // a decoded package
  malformed, // begins with "{" but is not a package
};

struct StrategyImportOutcome {
  StrategyImportKind kind = StrategyImportKind::empty;
  std::string script; // rawScript and package only
  std::string name;   // package only

  bool operator==(const StrategyImportOutcome &) const = default;
};

// Never throws. The size is measured on the text as given, before trimming; a raw script is
// accepted whether or not it validates.
StrategyImportOutcome classifyStrategyImport(std::string_view text);

} // namespace lv
