// The self-verification run: the mode and its evidence folder, the check list, the recorder and the report.
#include "core/verify/VerificationHarness.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/verify/NativeFreeVerification.hpp"
#include "core/verify/NativeWorkflowChecks.hpp"
#include "core/verify/VerificationOptions.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace lv {

namespace {

constexpr const char *kNotificationPresentationCheck = "desktop notification presentation";

} // namespace

// Looks for the free option first, so it wins when both options are given. The argument right
// after the chosen option becomes the evidence root.
VerificationPlan chooseVerificationPlan(const std::vector<std::string> &arguments) {
  VerificationPlan plan;
  const bool free = std::find(arguments.begin(), arguments.end(), kVerifyFreeWorkflowsOption) != arguments.end();
  plan.mode = free ? VerificationMode::free : VerificationMode::native;
  plan.flag = free ? kVerifyFreeWorkflowsOption : kVerifyNativeWorkflowsOption;
  const auto flag = std::find(arguments.begin(), arguments.end(), plan.flag);
  // One refusal serves the missing option, the option without a value and the unusable path.
  const VerificationError refusal("Provide an absolute evidence directory after " + plan.flag);
  if (flag == arguments.end() || std::next(flag) == arguments.end())
    throw refusal;
  const std::string &root = *std::next(flag);
  // Requiring a leading "/" also rejects another option standing where the directory belongs. The
  // file system root itself is refused.
  if (!root.starts_with("/") || root == "/")
    throw refusal;
  plan.root = root;
  return plan;
}

VerificationHarness::VerificationHarness(const VerificationSeams &seams, VerificationBuildInfo build, Console console)
    : seams_(seams), build_(std::move(build)), console_(std::move(console)) {}

// Defined here because destroying the service that market_ owns needs its complete type, which
// this file includes.
VerificationHarness::~VerificationHarness() = default;

void VerificationHarness::fatal(const std::string &description) const {
  console_("FAIL: native verification: " + description);
}

// Must succeed before any other step, since it sets the plan, the folder and the report path that
// those use. Failures here reach the console only, as there is no report yet.
bool VerificationHarness::begin(const std::vector<std::string> &arguments) {
  try {
    plan_ = chooseVerificationPlan(arguments);
  } catch (const VerificationError &error) {
    fatal(error.what());
    return false;
  }
  // The fresh UUID gives each run its own folder, so files of an earlier run cannot satisfy a
  // check of this one.
  folder_ = plan_.root / ("native-" + uuidUpper());
  // With the error code, a directory that cannot be created is reported through fatal instead of
  // being thrown.
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    fatal(error.message());
    return false;
  }
  reportFile_ = folder_ / "report.json";
  // This path is only named, not created here. It is given to stores and ledgers that need a
  // legacy location but must not import the user's real data.
  placeholder_ = folder_ / "no-legacy.sqlite3";
  console_("Native workflow evidence: " + folder_.string());
  report_.version = build_.version.value_or("unbundled");
  report_.build = build_.build.value_or("unbundled");
  report_.revision = build_.revision.value_or("unbundled");
  report_.os = build_.os;
  report_.transport = build_.transport;
  report_.createdAt = formatIso8601(seams_.wall.now());
  return true;
}

// Builds the list from the state that begin set. The operations share ownership of their check
// object, so it lives as long as the list does. The free checks must keep their order, because
// later ones may read what earlier ones left in the folder.
std::vector<PlannedCheck> VerificationHarness::checks() {
  const std::filesystem::path folder = folder_;
  if (plan_.mode == VerificationMode::free) {
    const auto sources = std::make_shared<NativeFreeVerification>(seams_, folder);
    return {
        {"free macro asset correlation", true, {}, [sources] { return sources->macro(); }},
        {"sourced SEC exposures", true, {}, [sources] { return sources->exposures(); }},
        {"issuer dividend reconciliation", true, {}, [sources] { return sources->dividend(); }},
        {"persistent risk alerts", true, {}, [sources] { return sources->risk(); }},
    };
  }
  const auto native = std::make_shared<NativeWorkflowChecks>(seams_, folder, placeholder_);
  const std::filesystem::path legacy = seams_.home / ".quillmerek" / "quillmerek.sqlite3";
  market_ = std::make_unique<NativeMarketDataService>(seams_.http, seams_.wall, seams_.steady);
  // This pointer does not own the service: the harness must outlive the list, and a second call in
  // native mode replaces the service and leaves the earlier list unusable.
  NativeMarketDataService *market = market_.get();
  return {
      {"workspace persistence", true, {}, [native] { return native->workspacePersistence(); }},
      {"Keychain round trip", true, {}, [native] { return native->keychainRoundTrip(); }},
      {"legacy workspace migration", true, [legacy] { return std::filesystem::exists(legacy); },
       [native, legacy] { return native->legacyWorkspaceMigration(legacy); }},
      {"live market and historical simulation", true, {}, [native, market] { return native->marketAndSimulation(*market); }},
      {"live SEC and CSV export", true, {}, [native] { return native->secAndCSVExport(); }},
      {"paper portfolio and broker rejection", true, {}, [native] { return native->paperPortfolioAndBrokerRejection(); }},
      {"local MLX research, persistence and exports", true, {}, [native, market] { return native->localModelResearch(*market); }},
  };
}

void VerificationHarness::writeReport() const { writeFileAtomically(reportFile_, encodeVerificationReport(report_)); }

// Rewrites the full report after each check, so a run that breaks off keeps the results so far.
// The result tells whether the report was written, not whether the check passed: a failed check
// still returns true.
bool VerificationHarness::record(const PlannedCheck &check, bool passed, const std::string &detail) {
  const VerificationCheck entry{check.name, passed ? kVerificationPass : kVerificationFail, check.mandatory, detail};
  report_.checks.push_back(entry);
  try {
    writeReport();
  } catch (const std::exception &error) {
    fatal(error.what());
    return false;
  }
  // Printed after the write, so a status line on the console is already backed by the report on
  // disk.
  console_(entry.status + ": " + entry.name + ": " + entry.detail);
  return true;
}

// Adds a closing entry in free mode only. It is marked blocked and not mandatory, because the run
// can read the status stored with an alert but cannot see whether a notification appeared.
bool VerificationHarness::finish() {
  if (plan_.mode != VerificationMode::free)
    return true;
  try {
    LedgerSetup setup;
    setup.fileURL = folder_ / "income.json";
    setup.legacyDatabaseURL = placeholder_;
    setup.clock = &seams_.wall;
    // A missing ledger reads as a new one without hits; it is not created here, so the folder
    // still shows whether a check wrote one.
    std::string status = "unavailable";
    if (std::filesystem::exists(*setup.fileURL)) {
      const NativePortfolioState state = NativePortfolioPersistence(setup).load();
      // The hits may be absent or empty, and both keep "unavailable". Otherwise the last hit in
      // the list supplies the status.
      if (state.riskHits && !state.riskHits->empty())
        status = state.riskHits->back().notificationStatus;
    }
    // Appended directly rather than through record, so this entry shows up in the report but
    // prints no console line.
    report_.checks.push_back({kNotificationPresentationCheck, kVerificationBlocked, false,
                              "API result: " + status +
                                  ". Visible presentation requires authorized notifications and a working UI "
                                  "observation tool."});
    writeReport();
  } catch (const std::exception &error) {
    fatal(error.what());
    return false;
  }
  return true;
}

// Runs the steps in their required order: begin, the checks one by one, finish. A failure of the
// harness itself returns 1 at once; otherwise the harness supplies the exit status.
int runVerification(VerificationHarness &harness, const std::vector<std::string> &arguments) {
  if (!harness.begin(arguments))
    return 1;
  for (const PlannedCheck &check : harness.checks()) {
    // An empty condition means that the check runs unconditionally.
    if (check.present && !check.present())
      continue;
    bool passed = true;
    std::string detail;
    // An exception becomes the detail of a failed entry and the loop goes on, so one failing check
    // does not hide the results of the later ones.
    try {
      detail = check.operation();
    } catch (const std::exception &error) {
      passed = false;
      detail = error.what();
    }
    // Without a writable report there is nothing to keep results in, so the remaining checks are
    // not run.
    if (!harness.record(check, passed, detail))
      return 1;
  }
  if (!harness.finish())
    return 1;
  return harness.exitStatus();
}

} // namespace lv
