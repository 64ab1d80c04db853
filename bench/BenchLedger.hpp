// The scratch ledgers of the paper-ledger benchmarks: a folder that removes itself and a service over a saved state.
#pragma once

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/portfolio/LedgerJsonWriter.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/NativePortfolioService.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace lv::bench {

// A fresh folder "<stem>-XXXXXX" in the temporary folder, removed with its contents at the end.
class BenchFolder {
public:
  explicit BenchFolder(std::string_view stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BenchFolder(const BenchFolder &) = delete;
  BenchFolder &operator=(const BenchFolder &) = delete;

  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

// The ledger file "portfolio.json" in `folder`, with a legacy database that never exists.
inline LedgerSetup benchLedgerSetup(const std::filesystem::path &folder, const WallClock &clock,
                                    const LedgerFileManager *files = nullptr, PortfolioQuote quote = {}) {
  return LedgerSetup{.fileURL = folder / "portfolio.json",
                     .legacyDatabaseURL = folder / "none.sqlite3",
                     .clock = &clock,
                     .fileManager = files,
                     .quote = std::move(quote)};
}

// A service over a saved copy of `state`, already loaded (the load is the ledger file benchmark's
// business), beside the same state for the plain peer to change.
struct BenchLedger {
  BenchFolder folder;
  ManualClock clock;
  NativePortfolioState plain;
  NativePortfolioService service;

  BenchLedger(std::string_view stem, Date now, NativePortfolioState state, PortfolioQuote quote = {})
      : folder(stem), clock(now), plain(std::move(state)),
        service(benchLedgerSetup(folder.path(), clock, nullptr, std::move(quote))) {
    NativePortfolioPersistence(benchLedgerSetup(folder.path(), clock)).save(plain);
    service.portfolio();
  }

  // The plain peer's save: one encode, one atomic write.
  std::size_t writePlain() {
    const std::string bytes = writeLedgerJson(plain);
    writeFileAtomically(folder.path() / "plain.json", bytes);
    return bytes.size();
  }
};

} // namespace lv::bench
