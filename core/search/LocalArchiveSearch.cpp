// Free-text search over the archives saved on this machine: selection runs, notebook, workbench, workspaces.
#include "core/search/LocalArchiveSearch.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/search/ArchiveFileSources.hpp"
#include "core/search/ArchiveRecordText.hpp"
#include "core/search/IntelligenceWorkbenchSource.hpp"
#include "core/foundation/JsonTextScanner.hpp"
#include "core/search/ResearchNotebookSource.hpp"
#include "core/search/SearchText.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lv {

namespace {

constexpr const char *kCapWarning = "Showing the first 100 archive matches; refine the search.";

// Which of the query's tokens a record has shown so far.
class TokenMatcher {
public:
  explicit TokenMatcher(const std::vector<std::string> &tokens) : tokens_(tokens), matched_(tokens.size(), 0) {}

  void reset() {
    std::fill(matched_.begin(), matched_.end(), 0);
    remaining_ = tokens_.size();
  }
  bool complete() const { return remaining_ == 0; }

  // Folds one text and marks the tokens it holds; true once every token has been seen. `ascii`:
  // the text is known to be pure ASCII, so it is only lower-cased.
  bool take(std::string_view text, bool ascii) {
    folded_.clear();
    if (ascii)
      appendAsciiLowered(folded_, text);
    else
      appendSearchFolded(folded_, text);
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (matched_[i] || folded_.find(tokens_[i]) == std::string::npos)
        continue;
      matched_[i] = 1;
      --remaining_;
    }
    return remaining_ == 0;
  }

private:
  const std::vector<std::string> &tokens_;
  std::vector<char> matched_;
  std::size_t remaining_ = 0;
  std::string folded_;
};

// Hands every string value of `value` (never a member name) to `take` until it returns true. The
// order is not the text's; a match needs only that each token occurs somewhere.
template <class Take> void walkStringValues(const Json &value, Take &&take) {
  std::vector<const Json *> pending{&value};
  while (!pending.empty()) {
    const Json &next = *pending.back();
    pending.pop_back();
    if (next.is_string()) {
      if (take(next.get_ref<const std::string &>()))
        return;
    } else if (next.is_structured()) {
      for (const Json &item : next)
        pending.push_back(&item);
    }
  }
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A hit before it is laid out: the record text is kept raw and pretty-printed only if it stays
// among the first hundred.
struct Candidate {
  std::string category;
  std::string sortTitle; // the title in canonical composition, compared by code point
  std::string title;
  std::string id;
  std::string json;
  std::function<Json()> encode; // the record's own JSON value, when `json` is as stored
};

bool sortsBefore(const Candidate &a, const Candidate &b) {
  if (a.category != b.category)
    return a.category < b.category;
  return a.sortTitle < b.sortTitle;
}

// The hits in sorted order, holding only the first hundred; a later hit that ties an earlier one
// goes after it, so the order is that of a stable sort of everything collected.
class HitCollector {
public:
  // Whether a hit would be among the first hundred so far; one that is not is only counted.
  bool admits(const Candidate &candidate) const {
    return kept_.size() < kArchiveSearchHitLimit || sortsBefore(candidate, kept_.back());
  }
  void count() { ++total_; }
  void add(Candidate candidate) {
    ++total_;
    const auto at = std::upper_bound(kept_.begin(), kept_.end(), candidate, sortsBefore);
    kept_.insert(at, std::move(candidate));
    if (kept_.size() > kArchiveSearchHitLimit)
      kept_.pop_back();
  }
  std::size_t total() const { return total_; }
  std::vector<Candidate> &kept() { return kept_; }

private:
  std::vector<Candidate> kept_;
  std::size_t total_ = 0;
};

struct Group {
  const ArchiveSource *source;
  const char *warningPrefix;
};

} // namespace

LocalArchiveSearch::LocalArchiveSearch(Sources sources) : sources_(std::move(sources)) {}

LocalArchiveSearch::Sources
LocalArchiveSearch::standardSources(std::shared_ptr<const IntelligenceWorkbenchStore> workbench) {
  const std::filesystem::path folder = applicationSupportDirectory();
  Sources sources;
  sources.selection = std::make_shared<SelectionRunFolderSource>(folder / "selection-runs");
  sources.notebook = std::make_shared<ResearchNotebookSource>(ResearchNotebookStore::shared());
  sources.intelligence = std::make_shared<IntelligenceWorkbenchSource>(std::move(workbench));
  sources.workspaces = std::make_shared<MarketWorkspaceFileSource>(folder / "market-workspaces.json");
  return sources;
}

ArchiveSearchResult LocalArchiveSearch::search(std::string_view query, const CancelToken *cancel) const {
  ArchiveSearchResult result;
  if (graphemeCount(trimmed(query)) < 2)
    return result;
  const std::vector<std::string> tokens = searchTokens(query);
  const auto checkCancel = [cancel] {
    if (cancel && cancel->isCancelled())
      throw ArchiveSearchCancelled();
  };

  TokenMatcher matcher(tokens);
  HitCollector hits;
  const ArchiveVisitor visit = [&](const ArchiveRecord &record) {
    checkCancel();
    const std::string_view category = categoryName(record.category);
    matcher.reset();
    if (!matcher.complete() && !matcher.take(record.title, isAscii(record.title)) && !matcher.take(category, true)) {
      if (record.value) {
        walkStringValues(*record.value, [&](std::string_view value) { return matcher.take(value, false); });
      } else {
        JsonTextScanner scanner(record.json);
        scanner.walkStringValues([&](std::string_view value, bool ascii) { return matcher.take(value, ascii); });
      }
      if (!matcher.complete() && !record.outside.empty())
        matcher.take(record.outside, false);
    }
    if (!matcher.complete())
      return;
    Candidate candidate;
    candidate.category = std::string(category);
    candidate.title = std::string(record.title);
    candidate.sortTitle = isAscii(record.title) ? candidate.title : normalizedNFC(record.title);
    if (!hits.admits(candidate)) {
      hits.count();
      return;
    }
    candidate.id = candidate.category + "|" + std::string(record.identifier);
    candidate.json = std::string(record.json);
    if (record.encode)
      candidate.encode = *record.encode;
    hits.add(std::move(candidate));
  };

  const Group groups[] = {
      {sources_.selection.get(), "Selection index: "},
      {sources_.notebook.get(), "Research index: "},
      {sources_.intelligence.get(), "Intelligence index: "},
      {sources_.workspaces.get(), "Workspace index: "},
  };
  for (const Group &group : groups) {
    checkCancel();
    if (!group.source)
      continue;
    try {
      group.source->collect(cancel, visit);
    } catch (const ArchiveSearchCancelled &) {
      throw;
    } catch (const std::exception &error) {
      result.warnings.push_back(std::string(group.warningPrefix) + error.what());
    }
  }

  for (Candidate &candidate : hits.kept()) {
    checkCancel();
    ArchiveSearchHit hit;
    hit.id = std::move(candidate.id);
    hit.title = std::move(candidate.title);
    hit.category = std::move(candidate.category);
    // Only the hundred kept are encoded; the stored text stands in if that fails.
    bool laidOut = false;
    if (candidate.encode) {
      try {
        hit.json = prettyArchiveValue(candidate.encode());
        laidOut = true;
      } catch (const std::exception &) {
      }
    }
    if (!laidOut) {
      try {
        hit.json = prettyArchiveJson(candidate.json);
      } catch (const std::exception &) {
        // A walk that found every token early saw only part of the record; show it as it came.
        hit.json = std::move(candidate.json);
      }
    }
    result.hits.push_back(std::move(hit));
  }
  if (hits.total() > kArchiveSearchHitLimit)
    result.warnings.emplace_back(kCapWarning);
  return result;
}

std::string_view categoryName(ArchiveCategory category) {
  switch (category) {
  case ArchiveCategory::selectionRuns:
    return "Selection runs";
  case ArchiveCategory::researchDecisions:
    return "Research decisions";
  case ArchiveCategory::factorProtocols:
    return "Factor protocols";
  case ArchiveCategory::prospectiveObservations:
    return "Prospective observations";
  case ArchiveCategory::capturedDocuments:
    return "Captured documents";
  case ArchiveCategory::sourcedStatements:
    return "Sourced statements";
  case ArchiveCategory::intelligenceEvents:
    return "Intelligence events";
  case ArchiveCategory::marketWorkspaces:
    return "Market workspaces";
  }
  return "";
}

} // namespace lv
