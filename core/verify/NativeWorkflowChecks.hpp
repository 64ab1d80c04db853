// The checks of the native verification mode: workspace, Keychain, legacy import, market and
// simulation, SEC data, paper orders and the local-model research run.
#pragma once

#include "core/verify/VerificationSeams.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace lv {

class NativeMarketDataService;

// Each check drives the real services end to end, keeps its files in the evidence folder, throws
// VerificationError with a fixed text when an assertion fails (service errors pass through unchanged)
// and returns its one-line detail. Every check makes its own service instances; only the market
// service is shared (checks 4 and 7).
class NativeWorkflowChecks {
public:
  NativeWorkflowChecks(const VerificationSeams &seams, std::filesystem::path folder, std::filesystem::path legacyPlaceholder)
      : seams_(seams), folder_(std::move(folder)), placeholder_(std::move(legacyPlaceholder)) {}

  std::string workspacePersistence() const;
  std::string keychainRoundTrip() const;
  // `legacyDatabase` must exist; its bytes must be the same after the import.
  std::string legacyWorkspaceMigration(const std::filesystem::path &legacyDatabase) const;
  std::string marketAndSimulation(NativeMarketDataService &market) const;
  std::string secAndCSVExport() const;
  std::string paperPortfolioAndBrokerRejection() const;
  std::string localModelResearch(NativeMarketDataService &market) const;

  // Runs an attempt to create a live connector: returns when it is refused as an unsupported
  // "Alpaca" broker; throws "Live connector was accepted" when it succeeds, and any other error
  // (another refusal included) unchanged.
  static void requireLiveBrokerRefusal(const std::function<void()> &attempt);
  // Runs `work` and throws "Legacy database changed during import" when the file's SHA-256 after it
  // differs from the one before. What `work` throws passes through.
  static void requireUnchangedFile(const std::filesystem::path &file, const std::function<void()> &work);

private:
  const VerificationSeams &seams_;
  std::filesystem::path folder_;
  std::filesystem::path placeholder_;
};

} // namespace lv
