// The archive files as the search reads them until each owner's store serves its records itself.
#pragma once

#include "core/search/ArchiveSource.hpp"

#include <filesystem>

namespace lv {

// Each source reads its file afresh on every collect(), checks that the file is well-formed JSON
// of the owner's layout (the top-level keys it requires, the version it accepts) and that every
// record carries the texts the search reads, and hands nothing over until the whole file passed.
// The owners' deeper checks (hashes, engine re-runs, event rules) stay with the owners.

// "<id>.json" files of the selection-runs folder, each an object with `id`, `createdAt` and
// `request.question`; handed over newest `createdAt` first, ties by `id`. Other entries are ignored.
class SelectionRunFolderSource final : public ArchiveSource {
public:
  explicit SelectionRunFolderSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
  void collect(const CancelToken *cancel, const ArchiveVisitor &visit) const override;

private:
  std::filesystem::path folder_;
};

// "market-workspaces.json": an array of workspaces with `id` and `name`, in stored order; two with
// one `id` throw NativeStrategyError invalid "Duplicate workspace IDs.".
class MarketWorkspaceFileSource final : public ArchiveSource {
public:
  explicit MarketWorkspaceFileSource(std::filesystem::path file) : file_(std::move(file)) {}
  void collect(const CancelToken *cancel, const ArchiveVisitor &visit) const override;

private:
  std::filesystem::path file_;
};

} // namespace lv
