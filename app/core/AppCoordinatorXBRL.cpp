// The coordinator's SEC refresh: one company's filing figures published into the research store.
#include "app/core/AppCoordinatorXBRL.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Text.hpp"
#include "core/records/SecFactRecords.hpp"

#include <exception>
#include <optional>
#include <utility>

namespace lv {

namespace {

// Fetches one company's filing figures off the GUI thread and publishes the outcome to the
// research store, with the loading flag set around it. The fetch leaves either figures or a
// failure text, and the code after it branches on which is there. Both branches write a status
// under the same key.
constexpr const char *kXBRLUnavailablePrefix = "SEC EDGAR unavailable for ";

} // namespace

Async<void> refreshXBRLFinancials(AppCoordinator &coordinator, std::string ticker, std::string forms, std::int64_t limit) {
  ResearchStore &research = coordinator.researchStore;
  research.isLoadingXBRL.set(true);
  std::optional<XBRLFinancials> financials;
  std::string failure;
  // Named before the co_await because background() rejects temporaries; the strings are captured
  // by copy for use off the thread.
  const auto fetch = [&sec = coordinator.nativeXBRL, ticker, forms, limit](const CancelToken &cancel) {
    return sec.financials(ticker, forms, limit, std::nullopt, &cancel);
  };
  try {
    financials = co_await coordinator.tasks().background(fetch);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // Ticker "abc" is stored under "ABC", so requests in different case share one entry.
  const std::string key = upperCased(ticker);
  if (financials) {
    // The map is copied, changed and set whole, which keeps the other tickers' entries.
    auto stored = research.xbrlFinancials();
    stored[key] = std::move(*financials);
    research.xbrlFinancials.set(std::move(stored));
    auto statuses = research.xbrlDataStatus();
    statuses[key] = {DiagnosticSeverity::success, "SEC EDGAR data refreshed"};
    research.xbrlDataStatus.set(std::move(statuses));
  } else {
    const std::string text = kXBRLUnavailablePrefix + ticker + ": " + failure;
    // The client's sentences mostly end in a full stop already; the status closes the others.
    std::string message = asSentence(text);
    if (research.xbrlFinancials().contains(key))
      message += " Showing last successful filing data.";
    auto statuses = research.xbrlDataStatus();
    statuses[key] = {DiagnosticSeverity::error, std::move(message)};
    research.xbrlDataStatus.set(std::move(statuses));
    coordinator.showToast(text, ToastType::warning);
  }
  research.isLoadingXBRL.set(false);
}

} // namespace lv
